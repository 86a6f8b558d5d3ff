#!/usr/bin/env python3
"""The WiX includes of the MSI's public properties, from packaging/windows/propriedades:

  gerar_propriedades.py TABELA PASTA

writes into PASTA propriedades.wxi (the properties, each kept across an upgrade), valores.wxi
(one component a registry value), componentes.wxi (their references) and condicoes.sql (what
wixl cannot express, applied by scripts/msi-windows with msibuild: each value's component is
installed only when its property is not empty, and where the older version is removed)."""
import sys
import uuid

tabela, destino = sys.argv[1], sys.argv[2]
linhas = [l.split() for l in open(tabela, encoding="utf-8")
          if l.strip() and not l.lstrip().startswith("#")]
# AGENDAMENTO (the nightly task's schedule and options) is kept as the settings are, though the
# program reads it from nowhere: so that an upgrade registers the same task again.
linhas.append(["AGENDAMENTO", "Agendamento"])
# The installer's own key; Group Policy owns Software\Policies.
chave = r"Software\ZELMOR\Atualizador"
# Where the releases up to 1.0 wrote the properties.
antiga = r"Software\Policies\ZELMOR\Atualizador"
base = uuid.UUID("6F0C2D4E-3B7A-4C1E-9A55-2E8D4B7C1A90")
props, valores, refs, sql = [], [], [], []
props.append(f'''  <Property Id="INSTALADO_1_0">
    <RegistrySearch Id="BuscaInstalado10" Root="HKLM" Key="{chave}" Name="Instalado" Type="raw" Win64="yes" />
  </Property>''')
nomes = [p for p, _ in linhas]
for prop, nome in linhas:
    # What the installer was given (command line or transform) is kept in PROP_DADA before
    # AppSearch reads the value installed before; given, it wins again after AppSearch. So an
    # upgrade without properties keeps the values in place. Over a release up to 1.0, which
    # wrote them into the policy key (and is told by the "Instalado" value it kept in the
    # installer's key; later ones keep "VersaoInstalada"), a value found there and nowhere else
    # is taken over (PROP_ANTIGA); that release's removal deletes it from the policy key. Over
    # a later release the policy key is Group Policy's alone and nothing is taken from it.
    props.append(f'''  <Property Id="{prop}">
    <RegistrySearch Id="Busca{prop}" Root="HKLM" Key="{chave}" Name="{nome}" Type="raw" Win64="yes" />
  </Property>
  <Property Id="{prop}_ANTIGA">
    <RegistrySearch Id="Antiga{prop}" Root="HKLM" Key="{antiga}" Name="{nome}" Type="raw" Win64="yes" />
  </Property>
  <CustomAction Id="Guardar{prop}" Property="{prop}_DADA" Value="[{prop}]" />
  <CustomAction Id="Restaurar{prop}" Property="{prop}" Value="[{prop}_DADA]" />
  <CustomAction Id="Migrar{prop}" Property="{prop}" Value="[{prop}_ANTIGA]" />''')
    # One component a value, installed only when its property is not empty: only what was given
    # is written, and an uninstall removes only that.
    guid = str(uuid.uuid5(base, "valor " + nome)).upper()
    valores.append(f'''    <Component Id="Valor{prop}" Guid="{guid}" Win64="yes">
      <RegistryValue Root="HKLM" Key="{chave}" Name="{nome}" Type="string" Value="[{prop}]" KeyPath="yes" />
    </Component>''')
    refs.append(f'    <ComponentRef Id="Valor{prop}" />')
    sql.append(f"UPDATE `Component` SET `Condition` = '{prop}' WHERE `Component` = 'Valor{prop}'")
# In both sequences, by number: wixl places actions given Before/After loosely. FindRelatedProducts
# is at 25, AppSearch at 50, LaunchConditions at 100 in both.
assert len(nomes) < 24
for sequencia in ("InstallExecuteSequence", "InstallUISequence"):
    props.append(f"  <{sequencia}>")
    for i, prop in enumerate(nomes):
        props.append(f'    <Custom Action="Guardar{prop}" Sequence="{26 + i}" />')
        props.append(f'    <Custom Action="Restaurar{prop}" Sequence="{51 + i}">{prop}_DADA</Custom>')
        props.append(f'    <Custom Action="Migrar{prop}" Sequence="{75 + i}">'
                     f'INSTALADO_1_0 AND {prop}_ANTIGA AND NOT {prop}</Custom>')
    props.append(f"  </{sequencia}>")
cabeca = '<?xml version="1.0" encoding="utf-8"?>\n<Include xmlns="http://schemas.microsoft.com/wix/2006/wi">\n'
with open(f"{destino}/propriedades.wxi", "w", encoding="utf-8") as f:
    f.write(cabeca + "\n".join(props) + "\n</Include>\n")
with open(f"{destino}/valores.wxi", "w", encoding="utf-8") as f:
    f.write(cabeca + '  <DirectoryRef Id="TARGETDIR">\n' + "\n".join(valores) +
            "\n  </DirectoryRef>\n</Include>\n")
with open(f"{destino}/componentes.wxi", "w", encoding="utf-8") as f:
    f.write(cabeca + "\n".join(refs) + "\n</Include>\n")
# The older version is removed before this one installs (right after InstallInitialize), not
# after it (wixl's place, after InstallFinalize): its removal then takes its task and values
# away first, and this version registers and writes them again from what AppSearch read,
# whatever the older version's removal does (Wine runs its task removal even in an upgrade).
sql.append("UPDATE `InstallExecuteSequence` SET `Sequence` = 1501 "
           "WHERE `Action` = 'RemoveExistingProducts'")
with open(f"{destino}/condicoes.sql", "w", encoding="utf-8") as f:
    f.write("\n".join(sql) + "\n")
