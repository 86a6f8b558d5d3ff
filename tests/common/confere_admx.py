#!/usr/bin/env python3
"""The Group Policy templates are well-formed XML, and every text, presentation and category
they refer to exists (the vendor's category in a template of its own, referred to by namespace);
every explain text says what each state does; each string and presentation in both languages'
ADML, each presentation's boxes bound to an element of its own policy, each parent category
defined."""
import re
import sys
import xml.etree.ElementTree as ET

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
pasta = sys.argv[1]
erros = []

# The vendor's template (zelmor.admx) holds the category that the product's refers to by its
# namespace (using): a "prefixo:nome" reference is looked up in the template of that namespace.
modelos = {}
for nome in ("zelmor", "atualizador"):
    raiz = ET.parse(f"{pasta}/{nome}.admx").getroot()
    alvo = raiz.find("p:policyNamespaces/p:target", NS)
    modelos[alvo.get("namespace")] = (nome, raiz)
admx = ET.parse(f"{pasta}/atualizador.admx").getroot()
texto = open(f"{pasta}/atualizador.admx", encoding="utf-8").read()
strings = set(re.findall(r"\$\(string\.([A-Za-z0-9_]+)\)", texto))
apresentacoes = set(re.findall(r"\$\(presentation\.([A-Za-z0-9_]+)\)", texto))
categorias = {c.get("name") for c in admx.iterfind("p:categories/p:category", NS)}
usados = {u.get("prefix"): u.get("namespace")
          for u in admx.iterfind("p:policyNamespaces/p:using", NS)}
for ref in admx.iterfind(".//p:parentCategory", NS):
    prefixo, _, nome = ref.get("ref").rpartition(":")
    if prefixo:
        if usados.get(prefixo) not in modelos:
            erros.append(f"modelo inexistente para o prefixo {prefixo}")
            continue
        externas = {c.get("name") for c in
                    modelos[usados[prefixo]][1].iterfind("p:categories/p:category", NS)}
        if nome not in externas:
            erros.append(f"categoria inexistente: {ref.get('ref')}")
    elif nome not in categorias:
        erros.append(f"categoria inexistente: {ref.get('ref')}")
if "ZELMOR" in categorias:
    erros.append("a categoria do fabricante (ZELMOR) fica em zelmor.admx, não no modelo do produto")
# Each template's own texts in both languages.
for nome, raiz in modelos.values():
    if nome == "atualizador":
        continue
    proprios = set(re.findall(r"\$\(string\.([A-Za-z0-9_]+)\)",
                              open(f"{pasta}/{nome}.admx", encoding="utf-8").read()))
    for idioma in ("pt-BR", "en-US"):
        adml = ET.parse(f"{pasta}/{idioma}/{nome}.adml").getroot()
        definidas = {s.get("id") for s in adml.iterfind("p:resources/p:stringTable/p:string", NS)}
        for s in sorted(proprios - definidas):
            erros.append(f"{idioma}/{nome}.adml: falta o texto {s}")
elementos = {}
for politica in admx.iterfind("p:policies/p:policy", NS):
    ids = {e.get("id") for e in politica.iterfind("p:elements/*", NS)}
    apresentacao = re.fullmatch(r"\$\(presentation\.(\w+)\)", politica.get("presentation", ""))
    if apresentacao:
        elementos[apresentacao.group(1)] = ids
    elif ids:
        erros.append(f"política {politica.get('name')} tem campos e nenhuma apresentação")

# Every explain text says what Enabled, Disabled and Not Configured do.
ESTADOS = {"pt-BR": ("Habilitada", "Desabilitada", "Não configurada"),
           "en-US": ("Enabled", "Disabled", "Not Configured")}
for idioma in ("pt-BR", "en-US"):
    adml = ET.parse(f"{pasta}/{idioma}/atualizador.adml").getroot()
    for s in adml.iterfind("p:resources/p:stringTable/p:string", NS):
        if s.get("id").endswith("_Explicacao"):
            for estado in ESTADOS[idioma]:
                if estado not in (s.text or ""):
                    erros.append(f"{idioma}: {s.get('id')} não diz o que faz \"{estado}\"")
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
