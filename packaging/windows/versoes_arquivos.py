#!/usr/bin/env python3
"""The File table's versions, as SQL for msibuild:

  versoes_arquivos.py PASTA

prints, for atualizador.exe, atualizador-cli.exe and libmariadb.dll of PASTA, the update that
gives the File row its file version (from the VS_FIXEDFILEINFO of its version resource), so that
Windows Installer compares them as versioned files, and the removal of its hash row (a versioned
file has none)."""
import os
import struct
import sys

pasta = sys.argv[1]
# The file name and the File row's key (atualizador.wxs).
for nome, chave in (("atualizador.exe", "atualizador.exe"),
                    ("atualizador-cli.exe", "atualizador_cli.exe"),
                    ("libmariadb.dll", "libmariadb.dll")):
    with open(os.path.join(pasta, nome), "rb") as f:
        dados = f.read()
    i = dados.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
    if i < 0:
        sys.exit(f"versoes_arquivos: {nome} não tem informação de versão")
    ms, ls = struct.unpack_from("<II", dados, i + 8)
    versao = f"{ms >> 16}.{ms & 0xffff}.{ls >> 16}.{ls & 0xffff}"
    print(f"UPDATE `File` SET `Version` = '{versao}' WHERE `File` = '{chave}'")
    print(f"DELETE FROM `MsiFileHash` WHERE `File_` = '{chave}'")
