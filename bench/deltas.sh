#!/usr/bin/env bash
# Deltas benchmark, one run over the same files: three pairs of consecutive versions, published
# by "atualizador-cli manifesto --anteriores" and installed by a signed run of atualizador-cli.
#
#   the executable  ANTES_EXE -> DEPOIS_EXE (two builds of atualizador.exe from different
#                   commits; default: the atualizador-cli of CLI_ANTES and of CLI, the Linux
#                   builds, when ANTES_EXE is not given)
#   the library     ANTES_DLL -> DEPOIS_DLL (two builds of libmariadb.dll); skipped when not given
#   a large file    TAMANHO_GRANDE_MB (default 150) MB of random bytes with 1% of its 4 KiB blocks
#                   rewritten
#
# For each pair: the smallest delta listed (the one a run takes) and its form, bsdiff's and
# xdelta3's (-9) on the same pair, the share of the whole file sent, the time our run took to
# apply it (from the run's log, with and without flushing it to the disk) against bspatch's. Then the whole signed run from the
# earlier versions to the later ones through tests/support/http/relay_latencia.py at 10 Mbit/s
# (RITMO_BYTES, default 1250000 bytes a second) and 10 ms each way, with the deltas listed and
# without; the bytes received and the times.
#
# Goals: for the large file, the bytes sent at most 5% of the whole file; each delta at most 1.1x
# the smaller of bsdiff's and xdelta3's; applying at least 10x faster than bspatch; the run with
# deltas at least 10x faster than without. Also says the memory applying the largest delta needs.
# Needs build/bench/app/cli/atualizador-cli (make bench), python3, minisign, bsdiff, xdelta3,
# /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${CLI:-build/bench/app/cli/atualizador-cli}
SERVIDOR=tests/support/http/servidor_http.py
RELAY=tests/support/http/relay_latencia.py
TAMANHO_GRANDE_MB=${TAMANHO_GRANDE_MB:-150}
RITMO_BYTES=${RITMO_BYTES:-1250000}
[ -x "$CLI" ] || { echo "deltas.sh: $CLI não existe (make bench)" >&2; exit 1; }
for programa in minisign bsdiff bspatch xdelta3; do
  command -v "$programa" >/dev/null || { echo "deltas.sh: falta $programa (scripts/install-deps)" >&2; exit 1; }
done

. bench/comum.sh
bench_temporario deltas

# --- The two releases. The plan with --dlls: the executable, the driver files; the library in
# place of libmysql.dll, the large file in place of dbxmys.dll; the rest the same in both.
ANTES_EXE=${ANTES_EXE:-${CLI_ANTES:-}}
DEPOIS_EXE=${DEPOIS_EXE:-$CLI}
[ -n "$ANTES_EXE" ] || { echo "deltas.sh: sem ANTES_EXE (ou CLI_ANTES), nada a comparar; ignorado"; exit 0; }
for v in antes depois; do
  mkdir -p "$tmp/$v/download/vadadi" "$tmp/$v/download/dll"
  for n in dbxdrivers.ini dbxconnections.ini; do echo "igual $n" >"$tmp/$v/download/dll/$n"; done
  echo "MZ igual" >"$tmp/$v/download/amcap.exe"
  echo "MZ igual" >"$tmp/$v/download/dll/libeay32.dll"
done
# The run installs only executables and libraries that start with "MZ": a Linux build stands in
# with those two bytes in front (the same in both versions).
copiar_mz() {  # from, to
  if [ "$(head -c 2 "$1")" = MZ ]; then cp "$1" "$2"; else { printf MZ; cat "$1"; } >"$2"; fi
}
copiar_mz "$ANTES_EXE" "$tmp/antes/download/vadadi/REZERODuzozi.exe"
copiar_mz "$DEPOIS_EXE" "$tmp/depois/download/vadadi/REZERODuzozi.exe"
pares=("executável|download/vadadi/REZERODuzozi.exe")
if [ -n "${ANTES_DLL:-}" ] && [ -n "${DEPOIS_DLL:-}" ]; then
  copiar_mz "$ANTES_DLL" "$tmp/antes/download/dll/libmysql.dll"
  copiar_mz "$DEPOIS_DLL" "$tmp/depois/download/dll/libmysql.dll"
  pares+=("biblioteca|download/dll/libmysql.dll")
else
  echo "deltas.sh: ANTES_DLL/DEPOIS_DLL não informados; a biblioteca fica igual nas duas versões"
  for v in antes depois; do echo "MZ igual" >"$tmp/$v/download/dll/libmysql.dll"; done
fi
python3 - "$tmp/antes/download/dll/dbxmys.dll" "$tmp/depois/download/dll/dbxmys.dll" \
  "$TAMANHO_GRANDE_MB" <<'EOF'
import random, sys
antes, depois, mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
g = random.Random(35)
dados = bytearray(g.randbytes(mb << 20))
open(antes, "wb").write(b"MZ" + dados)
blocos = len(dados) // 4096
for b in g.sample(range(blocos), blocos // 100):  # 1% of the blocks
    dados[b * 4096:(b + 1) * 4096] = g.randbytes(4096)
open(depois, "wb").write(b"MZ" + dados)
EOF
pares+=("arquivo grande, 1% dos blocos|download/dll/dbxmys.dll")

minisign -G -W -p "$tmp/chave.pub" -s "$tmp/chave.key" >/dev/null
CHAVE=$(tail -1 "$tmp/chave.pub")
assinar() { minisign -S -W -s "$tmp/chave.key" -m "$1" >/dev/null; }
"$CLI" manifesto "$tmp/antes" --versao 1 --validade 3 >"$tmp/antes/manifesto.txt" 2>/dev/null
assinar "$tmp/antes/manifesto.txt"
cp -r "$tmp/depois" "$tmp/depois-inteiro"
"$CLI" manifesto "$tmp/depois-inteiro" --versao 2 --validade 3 >"$tmp/depois-inteiro/manifesto.txt" 2>/dev/null
assinar "$tmp/depois-inteiro/manifesto.txt"
inicio=$(agora)
"$CLI" manifesto "$tmp/depois" --versao 2 --validade 3 --anteriores "$tmp/antes" \
  >"$tmp/depois/manifesto.txt" 2>"$tmp/publicacao.txt"
echo "publicação com deltas: $(calc "$(agora) - $inicio")s; $(tail -1 "$tmp/publicacao.txt")"
assinar "$tmp/depois/manifesto.txt"

parar() {
  [ -n "$pid_relay" ] && { kill "$pid_relay" 2>/dev/null || true; wait "$pid_relay" 2>/dev/null || true; pid_relay=""; }
  kill "$pid_servidor"; wait "$pid_servidor" 2>/dev/null || true; pid_servidor=""
}
atualizar() {  # install directory, URL
  ATUALIZADOR_URL_SERVIDOR=$2 ATUALIZADOR_CHAVE_PUBLICA=$CHAVE /usr/bin/time -f %M -o "$tmp/rss" \
    "$CLI" atualizar --dlls --sem-icones --diretorio "$1" 2>&1 | tail -1
}

# Two installs of the earlier release, one for each run.
iniciar_servidor "$tmp/antes"
for d in com sem; do atualizar "$tmp/inst-$d" "http://127.0.0.1:$porta/" >/dev/null; done
parar

# --- Each pair: our delta, bsdiff's, xdelta3's; applying.
printf '\n%-32s %12s %12s %8s %12s %12s %8s %8s\n' "par" "inteiro" "nosso" "forma" "bsdiff" "xdelta3" "razão" "enviado"
for par in "${pares[@]}"; do
  nome=${par%%|*}; caminho=${par#*|}
  a=$tmp/antes/$caminho; b=$tmp/depois/$caminho
  # The smallest delta listed for the pair: the one a run takes.
  read -r nosso forma < <(awk -v c="$caminho." 'index($3, c) == 1 {
      f = substr($3, length(c) + 1, 5) == "somas" ? "somas" : "prefixo"
      if (t == "" || $2 + 0 < t + 0) { t = $2; m = f } }
    END { if (t != "") print t, m }' "$tmp/depois/manifesto.txt") || true
  bsdiff "$a" "$b" "$tmp/p.bsdiff"
  xdelta3 -e -9 -f -s "$a" "$b" "$tmp/p.xdelta3"
  tb=$(stat -c %s "$tmp/p.bsdiff"); tx=$(stat -c %s "$tmp/p.xdelta3")
  menor=$((tb < tx ? tb : tx))
  inicio=$(agora); bspatch "$a" "$tmp/p.saida" "$tmp/p.bsdiff"; fim=$(agora)
  echo "$caminho $(calc "$fim - $inicio")" >>"$tmp/bspatch.txt"
  printf '%-32s %12s %12s %8s %12s %12s %8s %8s\n' "$nome" "$(stat -c %s "$b")" "${nosso:-nenhum}" \
    "${forma:--}" "$tb" "$tx" "$( [ -n "$nosso" ] && calc "$nosso / $menor" || echo -)" \
    "$( [ -n "$nosso" ] && calc "100 * $nosso / $(stat -c %s "$b")" || echo -)%"
done

# --- The whole run at the link's rate, with deltas and without.
rodar() {  # directory served, install directory
  iniciar_servidor "$1"
  rm -f "$tmp/porta-relay"
  python3 "$RELAY" --destino "$porta" --atraso-ms 10 --bits-por-segundo "$((RITMO_BYTES * 8))" \
    --arquivo-porta "$tmp/porta-relay" --duracao-maxima 1800 &
  pid_relay=$!
  for _ in $(seq 200); do [ -s "$tmp/porta-relay" ] && break; sleep 0.05; done
  local inicio; inicio=$(agora)
  resumo=$(atualizar "$2" "http://127.0.0.1:$(cat "$tmp/porta-relay")/")
  tempo=$(calc "$(agora) - $inicio")
  parar
}
rodar "$tmp/depois" "$tmp/inst-com"; tempo_com=$tempo; resumo_com=$resumo; rss_com=$(cat "$tmp/rss")
rodar "$tmp/depois-inteiro" "$tmp/inst-sem"; tempo_sem=$tempo; resumo_sem=$resumo
for d in com sem; do
  for arquivo in REZERODuzozi.exe libmysql.dll dbxmys.dll; do
    cmp -s "$tmp/inst-$d/$arquivo" "$tmp/depois/download/$( [ "$arquivo" = REZERODuzozi.exe ] && echo vadadi || echo dll)/$arquivo" ||
      { echo "deltas.sh: $arquivo instalado difere da versão nova ($d deltas)" >&2; exit 1; }
  done
done
echo
echo "aplicação (registro da execução) contra bspatch: montar (ler a base, aplicar, gravar o"
echo "resultado, o que bspatch faz), conferir (o SHA-256 da base e do resultado, em linhas de"
echo "execução próprias, o que sobrar depois de montado) e pôr no disco (fsync); bspatch não"
echo "confere nem faz fsync:"
sed -n 's/.*arquivo \([^ ]*\) montado por delta: .*aplicado em \([0-9.]*\)s (\([0-9.]*\)s para montar, \([0-9.]*\)s para as conferências, \([0-9.]*\)s para o disco).*/\1 \2 \3 \4 \5/p' \
  "$tmp/inst-com/.atualizador/atualizador.log" |
  while read -r arquivo total montar conferir disco; do
    caminho=$(awk -v n="/$arquivo" 'substr($1, length($1) - length(n) + 1) == n { print $1 }' "$tmp/bspatch.txt")
    b=$(awk -v c="$caminho" '$1 == c { print $2 }' "$tmp/bspatch.txt")
    echo "  $arquivo: montar $montar s, conferir +$conferir s, disco +$disco s (total $total s);" \
      "bspatch $b s; montar $(calc "$b / ($montar > 0 ? $montar : 0.000001)")x mais rápido (meta: >= 10)," \
      "com as conferências $(calc "$b / ($montar + $conferir > 0 ? $montar + $conferir : 0.000001)")x," \
      "com o disco $(calc "$b / ($total > 0 ? $total : 0.000001)")x"
  done
echo
echo "execução inteira a $RITMO_BYTES bytes/s, 10 ms por sentido:"
echo "  com deltas: ${tempo_com}s; $resumo_com"
echo "  sem deltas: ${tempo_sem}s; $resumo_sem"
echo "  razão: $(calc "$tempo_sem / $tempo_com")x (meta: >= 10)"
grande=$(stat -c %s "$tmp/depois/download/dll/dbxmys.dll")
janela=$((1 << 23)); [ "$grande" -lt "$janela" ] && janela=$grande
echo "memória para aplicar o delta do maior arquivo ($grande bytes, base do mesmo tamanho):" \
  "forma Somas $((grande + janela + 8 * 1048576)) bytes (a base e a janela de 8 MiB, mais 8 MiB);" \
  "forma Prefixo $((2 * grande + 8 * 1048576)) bytes (a base e o arquivo novo, mais 8 MiB);" \
  "pico medido da execução com deltas: $((rss_com * 1024)) bytes"
