#!/usr/bin/env python3
"""The Group Policy template is well-formed XML, and every text, presentation and category it
refers to exists: each string and presentation in both languages' ADML, each presentation's
boxes bound to an element of its own policy, each parent category defined."""
import re
import sys
import xml.etree.ElementTree as ET

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
pasta = sys.argv[1]
erros = []

admx = ET.parse(f"{pasta}/atualizador.admx").getroot()
texto = open(f"{pasta}/atualizador.admx", encoding="utf-8").read()
strings = set(re.findall(r"\$\(string\.([A-Za-z0-9_]+)\)", texto))
apresentacoes = set(re.findall(r"\$\(presentation\.([A-Za-z0-9_]+)\)", texto))
categorias = {c.get("name") for c in admx.iterfind("p:categories/p:category", NS)}
for ref in admx.iterfind(".//p:parentCategory", NS):
    if ref.get("ref") not in categorias:
        erros.append(f"categoria inexistente: {ref.get('ref')}")
elementos = {}
for politica in admx.iterfind("p:policies/p:policy", NS):
    ids = {e.get("id") for e in politica.iterfind("p:elements/*", NS)}
    apresentacao = re.fullmatch(r"\$\(presentation\.(\w+)\)", politica.get("presentation", ""))
    if apresentacao:
        elementos[apresentacao.group(1)] = ids
    elif ids:
        erros.append(f"política {politica.get('name')} tem campos e nenhuma apresentação")

for idioma in ("pt-BR", "en-US"):
    adml = ET.parse(f"{pasta}/{idioma}/atualizador.adml").getroot()
    definidas = {s.get("id") for s in adml.iterfind("p:resources/p:stringTable/p:string", NS)}
    for s in sorted(strings - definidas):
        erros.append(f"{idioma}: falta o texto {s}")
    painel = {p.get("id"): p for p in adml.iterfind("p:resources/p:presentationTable/p:presentation", NS)}
    for a in sorted(apresentacoes):
        if a not in painel:
            erros.append(f"{idioma}: falta a apresentação {a}")
            continue
        for caixa in painel[a]:
            if caixa.get("refId") not in elementos.get(a, set()):
                erros.append(f"{idioma}: {a} refere-se a um campo que a política não tem: {caixa.get('refId')}")

for e in erros:
    print(e)
print(f"{len(strings)} textos, {len(apresentacoes)} apresentações, {len(erros)} erros")
sys.exit(1 if erros else 0)
