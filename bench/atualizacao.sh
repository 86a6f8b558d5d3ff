#!/usr/bin/env bash
# Update run benchmark: a full run of "atualizador-cli atualizar --dlls --whatsapp --sem-icones"
# (85 files, about 300 MB, the largest about 150 MB) against the same 85 files fetched one after
# another by the curl command-line tool, one process and connection each, from the same local
# server in the same run. Then the same for one file of 1 GiB. Reports the time ratio, our CPU
# time against wall time and our peak resident memory (/usr/bin/time -v).
#
# Goals: ratio at most 1.10; peak RSS under 64 MB, for the full run and for the 1 GiB file.
# Needs build/bench/app/cli/atualizador-cli (make bench builds it), python3, curl, /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${CLI:-build/bench/app/cli/atualizador-cli}
SERVIDOR=tests/support/http/servidor_http.py
REPETICOES=${REPETICOES:-2}
[ -x "$CLI" ] || { echo "atualizacao.sh: $CLI não existe (make bench)" >&2; exit 1; }
command -v curl >/dev/null || { echo "atualizacao.sh: falta o curl" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "atualizacao.sh: falta /usr/bin/time (pacote time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench-atualizacao-XXXXXX")
pid_servidor=""
limpar() {
  if [ -n "$pid_servidor" ]; then kill "$pid_servidor" 2>/dev/null || true; wait "$pid_servidor" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap limpar EXIT

KB=1024
MB=$((1024 * 1024))

# remote directory | name | local subdirectory | size in bytes; in the order of the run.
plano() {
  local dll=("dbxdrivers.ini:$((12 * KB))" "dbxconnections.ini:$((8 * KB))" "dbxmys.dll:$((220 * KB))"
             "libmysql.dll:$((4 * MB))" "libeay32.dll:$((1300 * KB))")
  local release=("cef_sandbox.lib:$((19 * MB))" "chrome_elf.dll:$((1 * MB))" "d3dcompiler_47.dll:$((4500 * KB))"
                 "libcef.dll:$((150 * MB))" "libcef.lib:$((1 * MB))" "libEGL.dll:$((480 * KB))"
                 "libGLESv2.dll:$((7 * MB))" "snapshot_blob.bin:$((300 * KB))"
                 "v8_context_snapshot.bin:$((640 * KB))" "vk_swiftshader.dll:$((5 * MB))"
                 "vk_swiftshader_icd.json:106" "vulkan-1.dll:$((900 * KB))")
  local resources=("chrome_100_percent.pak:$((700 * KB))" "chrome_200_percent.pak:$((1 * MB))"
                   "icudtl.dat:$((10 * MB))" "Resiurces.txt:64" "resources.pak:$((9 * MB))")
  local locales=(af am ar bg bn ca cs da de el en-GB en-US es-419 es et fa fi fil fr gu he hi hr hu id
                 it ja kn ko lt lv ml mr ms nb nl pl pt-BR pt-PT ro ru sk sl sr sv sw ta te th tr uk
                 ur vi zh-CN zh-TW)
  local e
  echo "/download/vadadi|REZERODuzozi.exe||$((30 * MB))"
  for e in "${dll[@]}"; do echo "/download/dll|${e%%:*}||${e##*:}"; done
  echo "/download|amcap.exe||$((200 * KB))"
  echo "/download/vadadi|ZODEZEVavodEze.exe|WhatsApp|$((10 * MB))"
  for e in "${dll[@]}"; do echo "/download/dll|${e%%:*}|WhatsApp|${e##*:}"; done
  for e in "${release[@]}"; do echo "/download/zapruntime/Release|${e%%:*}|WhatsApp|${e##*:}"; done
  for e in "${resources[@]}"; do echo "/download/zapruntime/Resources|${e%%:*}|WhatsApp|${e##*:}"; done
  for e in "${locales[@]}"; do
    echo "/download/zapruntime/Resources/locales|$e.pak|WhatsApp/locales|$((500 * KB))"
  done
}

iniciar_servidor() {  # root directory
  rm -f "$tmp/porta"
  python3 "$SERVIDOR" --raiz "$1" --arquivo-porta "$tmp/porta" &
  pid_servidor=$!
  for _ in $(seq 200); do [ -s "$tmp/porta" ] && break; sleep 0.05; done
  porta=$(cat "$tmp/porta")
  URL="http://127.0.0.1:$porta/"
}

parar_servidor() {
  kill "$pid_servidor"; wait "$pid_servidor" 2>/dev/null || true; pid_servidor=""
}

agora() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
menor() { awk "BEGIN { exit !($1 < $2) }"; }

# Runs our CLI under /usr/bin/time -v; sets NOSSO_WALL, NOSSO_CPU, NOSSO_RSS_KB.
rodar_nosso() {  # install directory, options...
  local dir=$1; shift
  rm -rf "$dir"; mkdir -p "$dir"
  ATUALIZADOR_URL_SERVIDOR=$URL /usr/bin/time -v -o "$tmp/time.txt" \
    "$CLI" atualizar --diretorio "$dir" "$@" 2>"$tmp/cli.txt" >/dev/null ||
    { cat "$tmp/cli.txt" >&2; echo "atualizacao.sh: a atualização falhou" >&2; exit 1; }
  local usr sys wall
  usr=$(awk -F': ' '/User time/ {print $2}' "$tmp/time.txt")
  sys=$(awk -F': ' '/System time/ {print $2}' "$tmp/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$tmp/time.txt" |
         awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
  NOSSO_WALL=$wall
  NOSSO_CPU=$(calc "$usr + $sys")
  NOSSO_RSS_KB=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")
}

# The same downloads with one curl process each; sets CURL_WALL.
rodar_curl() {  # install directory, plan file
  local dir=$1 plano=$2 remoto nome sub tamanho inicio
  rm -rf "$dir"; mkdir -p "$dir"
  cut -d'|' -f3 "$plano" | sort -u | while read -r sub; do mkdir -p "$dir/$sub"; done
  inicio=$(agora)
  while IFS='|' read -r remoto nome sub tamanho; do
    curl -s -f --http1.1 -o "$dir/${sub:+$sub/}$nome" "$URL$remoto/$nome"
  done <"$plano"
  CURL_WALL=$(calc "$(agora) - $inicio")
}

comparar() {  # title, plan file, options...
  local titulo=$1 plano=$2; shift 2
  local melhor_nosso="" melhor_curl="" cpu="" rss_max=0 r
  for r in $(seq "$REPETICOES"); do
    rodar_curl "$tmp/curl" "$plano"
    rodar_nosso "$tmp/nosso" "$@"
    if [ -z "$melhor_nosso" ] || menor "$NOSSO_WALL" "$melhor_nosso"; then
      melhor_nosso=$NOSSO_WALL; cpu=$NOSSO_CPU
    fi
    if [ -z "$melhor_curl" ] || menor "$CURL_WALL" "$melhor_curl"; then
      melhor_curl=$CURL_WALL
    fi
    [ "$NOSSO_RSS_KB" -gt "$rss_max" ] && rss_max=$NOSSO_RSS_KB
  done
  # Same bytes on both sides.
  diff -r "$tmp/curl" "$tmp/nosso" >/dev/null || { echo "atualizacao.sh: arquivos diferentes" >&2; exit 1; }
  local total
  total=$(du -sb "$tmp/nosso" | cut -f1)
  printf '%s: %d MB em %d arquivo(s)\n' "$titulo" $((total / MB)) "$(wc -l <"$plano")"
  printf '  atualizador-cli: %.2f s (CPU %.2f s, %.0f%% do tempo real), pico de RSS %.1f MB\n' \
    "$melhor_nosso" "$cpu" "$(calc "100 * $cpu / $melhor_nosso")" "$(calc "$rss_max / 1024")"
  printf '  curl, um processo por arquivo: %.2f s\n' "$melhor_curl"
  printf '  razão atualizador-cli / curl: %.3f (meta <= 1.10); RSS meta < 64 MB\n' \
    "$(calc "$melhor_nosso / $melhor_curl")"
  rm -rf "$tmp/curl" "$tmp/nosso"
}

# 85 files.
raiz="$tmp/raiz"
plano >"$tmp/plano.txt"
while IFS='|' read -r remoto nome sub tamanho; do
  mkdir -p "$raiz$remoto"
  [ -f "$raiz$remoto/$nome" ] || head -c "$tamanho" /dev/urandom >"$raiz$remoto/$nome"
done <"$tmp/plano.txt"
iniciar_servidor "$raiz"
comparar "Atualização completa (--dlls --whatsapp)" "$tmp/plano.txt" --dlls --whatsapp --sem-icones
parar_servidor
rm -rf "$raiz"

# One file of 1 GiB.
raiz="$tmp/raiz1g"
mkdir -p "$raiz/download/vadadi"
head -c $((1024 * MB)) /dev/urandom >"$raiz/download/vadadi/REZERODuzozi.exe"
echo "/download/vadadi|REZERODuzozi.exe||$((1024 * MB))" >"$tmp/plano1g.txt"
iniciar_servidor "$raiz"
comparar "Um arquivo de 1 GiB" "$tmp/plano1g.txt" --sem-icones
parar_servidor
