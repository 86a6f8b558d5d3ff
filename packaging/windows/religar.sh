#!/bin/sh
# Links atualizador.exe and atualizador-cli.exe again from the objects in this folder and the
# libgcrypt.a and libgpg-error.a given (LEIA-ME.txt): the relinking that the LGPL 2.1 allows.
set -eu
if [ $# -ne 2 ]; then
  echo "uso: sh religar.sh CAMINHO/libgcrypt.a CAMINHO/libgpg-error.a" >&2
  exit 2
fi
cd "$(dirname "$0")"
gxx=${CXX:-x86_64-w64-mingw32-g++-posix}
comum="-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp -municode -s"
set -x
$gxx $comum -mwindows atualizador/*.obj atualizador/*.res -Wl,--start-group \
  bibliotecas/libjanelas_comum.a bibliotecas/libupdate.a bibliotecas/libupdate_http.a \
  bibliotecas/libupdate_publicacao.a bibliotecas/libupdate_atalhos.a bibliotecas/libparams.a \
  bibliotecas/libcompress.a bibliotecas/libcommon.a bibliotecas/libversao.a bibliotecas/libzstd.a \
  "$1" "$2" \
  -Wl,--end-group -lcomctl32 -lgdi32 -lmsimg32 -lole32 -lshell32 -luser32 -luuid -lwinhttp \
  -lws2_32 -ladvapi32 -o atualizador.exe
$gxx $comum atualizador-cli/*.obj atualizador-cli/*.res -Wl,--start-group \
  bibliotecas/libcli_comandos.a bibliotecas/libparams.a bibliotecas/libcompress.a \
  bibliotecas/libupdate.a bibliotecas/libupdate_http.a bibliotecas/libupdate_publicacao.a \
  bibliotecas/libupdate_atalhos.a bibliotecas/libcommon.a bibliotecas/libversao.a bibliotecas/libzstd.a \
  "$1" "$2" \
  -Wl,--end-group -lole32 -loleaut32 -ltaskschd -luuid -lshell32 -lwinhttp -lws2_32 -ladvapi32 \
  -o atualizador-cli.exe
