#!/usr/bin/env bash
# Update run benchmark: a full run of "atualizador-cli atualizar --dlls --whatsapp --sem-icones"
# (85 files, about 300 MB, the largest about 150 MB) against the same 85 files fetched one after
# another by the curl command-line tool, one process and connection each, from the same local
# server in the same run. Then the same for one file of 1 GiB. Reports the time ratio, our CPU
# time against wall time and our peak resident memory (/usr/bin/time -v).
#
# Goals: ratio at most 1.10; peak RSS under 64 MB, for the full run and for the 1 GiB file.
# Then re-runs against a server that sends validators: a second run with nothing changed, one
# file changed, and the 1 GiB file killed halfway and resumed (goals with each scenario below).
# SO_REEXECUCAO=1 runs only these. With CLI_ANTES (another build of atualizador-cli), first
# the signed first run and no-change re-run of both builds side by side (goal: within 5%);
# SO_VERSOES=1 runs only that. Then the full run with the signed manifest (ChavePublica set:
# manifest verified, every file hashed as it arrives) against the same run without; goal: ratio
# under 1.05. SO_MANIFESTO=1 runs only that. Then the first run and a re-run with nothing
# changed, without and with the signed manifest, directly and through a relay that adds 50 ms
# each way (a 100 ms round trip), then 100 ms each way (200 ms); the signed first run also with
# DownloadsSimultaneos=1 (one file after another, as a run without a key). Goals: the signed
# first run at 100 ms under 3 s, the re-run with the manifest at 100 ms under 0.25 s, the
# hashing of every installed file included. SO_LATENCIA=1 runs only that (ATRASOS, the delays each
# way in ms, default "0 50 100", picks the links). Then a link held to
# 10 Mbit/s (the relay's --bits-por-segundo, no added delay; --dlls only, 36 MB): the signed
# first run side by side against one file at a time, REPETICOES each, alternating; goal: side by
# side no slower than one at a time within 5%. SO_LINHA=1 runs only that.
# Each side runs REPETICOES times (default 3), alternating, after a sync; the best time counts.
# Note that atualizador-cli makes every file durable (fsync) before it replaces the installed
# one, which curl does not do.
# Needs build/bench/app/cli/atualizador-cli (make bench builds it), python3, curl, /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${CLI:-build/bench/app/cli/atualizador-cli}
SERVIDOR=tests/support/http/servidor_http.py
RELAY=tests/support/http/relay_latencia.py
REPETICOES=${REPETICOES:-3}
[ -x "$CLI" ] || { echo "atualizacao.sh: $CLI não existe (make bench)" >&2; exit 1; }
command -v curl >/dev/null || { echo "atualizacao.sh: falta o curl" >&2; exit 1; }
command -v minisign >/dev/null || { echo "atualizacao.sh: falta o minisign" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "atualizacao.sh: falta /usr/bin/time (pacote time)" >&2; exit 1; }

. bench/comum.sh
bench_temporario atualizacao

KB=1024
MB=$((1024 * 1024))

# remote directory | name | local subdirectory | size in bytes; in the order of the run. The
# files come from the program itself (atualizador-cli plano); the sizes are those of a real
# installation, 500 KB for the rest (the locale files).
declare -A TAMANHOS=(
  [REZERODuzozi.exe]=$((30 * MB)) [ZODEZEVavodEze.exe]=$((10 * MB)) [amcap.exe]=$((200 * KB))
  [dbxdrivers.ini]=$((12 * KB)) [dbxconnections.ini]=$((8 * KB)) [dbxmys.dll]=$((220 * KB))
  [libmysql.dll]=$((4 * MB)) [libeay32.dll]=$((1300 * KB))
  [cef_sandbox.lib]=$((19 * MB)) [chrome_elf.dll]=$((1 * MB)) [d3dcompiler_47.dll]=$((4500 * KB))
  [libcef.dll]=$((150 * MB)) [libcef.lib]=$((1 * MB)) [libEGL.dll]=$((480 * KB))
  [libGLESv2.dll]=$((7 * MB)) [snapshot_blob.bin]=$((300 * KB))
  [v8_context_snapshot.bin]=$((640 * KB)) [vk_swiftshader.dll]=$((5 * MB))
  [vk_swiftshader_icd.json]=106 [vulkan-1.dll]=$((900 * KB))
  [chrome_100_percent.pak]=$((700 * KB)) [chrome_200_percent.pak]=$((1 * MB))
  [icudtl.dat]=$((10 * MB)) [Resiurces.txt]=64 [resources.pak]=$((9 * MB))
)
plano() {
  local remoto nome sub
  "$CLI" plano --dlls --whatsapp | while IFS='|' read -r remoto nome sub; do
    echo "$remoto|$nome|$sub|${TAMANHOS[$nome]:-$((500 * KB))}"
  done
}




# Runs our CLI under /usr/bin/time -v; sets NOSSO_WALL, NOSSO_CPU, NOSSO_RSS_KB.
rodar_nosso() {  # install directory, options...
  local dir=$1; shift
  rm -rf "$dir"; mkdir -p "$dir"
  sync  # no writeback of an earlier run left to slow this one down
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

# The same downloads with one curl process each; sets CURL_WALL. With a third argument "sync",
# each file is also flushed to the disk (coreutils sync FILE), the durability that
# atualizador-cli gives.
rodar_curl() {  # install directory, plan file [sync]
  local dir=$1 plano=$2 duravel=${3:-} remoto nome sub tamanho inicio
  rm -rf "$dir"; mkdir -p "$dir"
  cut -d'|' -f3 "$plano" | sort -u | while read -r sub; do mkdir -p "$dir/$sub"; done
  sync
  inicio=$(agora)
  while IFS='|' read -r remoto nome sub tamanho; do
    curl -s -f --http1.1 -o "$dir/${sub:+$sub/}$nome" "$URL$remoto/$nome"
    [ -z "$duravel" ] || sync "$dir/${sub:+$sub/}$nome"
  done <"$plano"
  CURL_WALL=$(calc "$(agora) - $inicio")
}

comparar() {  # title, plan file, options...
  local titulo=$1 plano=$2; shift 2
  local melhor_nosso="" melhor_curl="" melhor_curl_sync="" cpu="" rss_max=0 r
  for r in $(seq "$REPETICOES"); do
    rodar_curl "$tmp/curl" "$plano" sync
    if [ -z "$melhor_curl_sync" ] || menor "$CURL_WALL" "$melhor_curl_sync"; then
      melhor_curl_sync=$CURL_WALL
    fi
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
  printf '  curl e sync de cada arquivo: %.2f s\n' "$melhor_curl_sync"
  printf '  razão atualizador-cli / curl: %.3f (meta <= 1.10); / curl+sync: %.3f; RSS meta < 64 MB\n' \
    "$(calc "$melhor_nosso / $melhor_curl")" "$(calc "$melhor_nosso / $melhor_curl_sync")"
  rm -rf "$tmp/curl" "$tmp/nosso"
}

# Executables and libraries start with the signature that the run checks.
assinar() {  # file
  case $1 in *.exe | *.dll) printf 'MZ' | dd of="$1" conv=notrunc status=none ;; esac
}

# --- Re-runs and resumed transfers: the server sends Last-Modified/ETag and counts the body
# bytes it sends (servidor_http.py --validadores --bytes). ---

# One run of our CLI into an install directory that is kept; sets RODADA_WALL and RODADA_BYTES
# (body bytes the server sent during the run).
rodada() {  # install directory, options...
  local dir=$1 inicio; shift
  : >"$tmp/bytes.txt"
  sync
  inicio=$(agora)
  ATUALIZADOR_URL_SERVIDOR=$URL "$CLI" atualizar --diretorio "$dir" "$@" 2>"$tmp/cli.txt" >/dev/null ||
    { cat "$tmp/cli.txt" >&2; echo "atualizacao.sh: a atualização falhou" >&2; exit 1; }
  RODADA_WALL=$(calc "$(agora) - $inicio")
  RODADA_BYTES=$(awk '{ s += $2 } END { print s + 0 }' "$tmp/bytes.txt")
}

# A second run with nothing changed, then one file changed on the server, each connection
# paced at RITMO bytes a second (default 10 MB/s, a small office's link) as a real server is.
# Goals: second run under 5% of the first's wall time and 1% of its bytes; after the change,
# only that file's bytes.
cenario_reexecucao() {  # server root, options...
  local raiz=$1 dir=$tmp/reexecucao; shift
  printf '{"*": {"acao": "lento", "bytes_por_segundo": %d}}\n' "${RITMO:-$((10 * MB))}" \
    >"$tmp/ritmo.json"
  iniciar_servidor "$raiz" --validadores --bytes "$tmp/bytes.txt" --controle "$tmp/ritmo.json"
  rm -rf "$dir"; mkdir -p "$dir"
  rodada "$dir" "$@"
  local w1=$RODADA_WALL b1=$RODADA_BYTES
  rodada "$dir" "$@"
  local w2=$RODADA_WALL b2=$RODADA_BYTES
  local mudado=$raiz/download/zapruntime/Release/libEGL.dll tamanho
  tamanho=$(stat -c %s "$mudado")
  head -c "$tamanho" /dev/urandom >"$mudado"; assinar "$mudado"
  touch -d '+1 minute' "$mudado"
  rodada "$dir" "$@"
  local b3=$RODADA_BYTES
  parar_servidor
  printf 'Reexecução (%s), %d bytes/s por conexão: primeira %.2f s, %d bytes\n' "$*" \
    "${RITMO:-$((10 * MB))}" "$w1" "$b1"
  printf '  sem mudanças: %.3f s (%.2f%%, meta < 5%%), %d bytes (%.3f%%, meta < 1%%)\n' \
    "$w2" "$(calc "100 * $w2 / $w1")" "$b2" "$(calc "100 * $b2 / $b1")"
  printf '  um arquivo mudado (%d bytes): %d bytes recebidos (meta: só os dele)\n' "$tamanho" "$b3"
  rm -rf "$dir"
}

# A run killed halfway through one big file, then run again.
# Goal: bytes received for the file in both runs together at most 1.05 times its size.
cenario_retomada() {  # server root, remote directory, name, options...
  local raiz=$1 remoto=$2 nome=$3 dir=$tmp/retomada pid parcial tamanho b1; shift 3
  iniciar_servidor "$raiz" --validadores --bytes "$tmp/bytes.txt"
  tamanho=$(stat -c %s "$raiz$remoto/$nome")
  rm -rf "$dir"; mkdir -p "$dir"
  : >"$tmp/bytes.txt"
  parcial="$dir/.atualizador/$nome.parcial"
  ATUALIZADOR_URL_SERVIDOR=$URL "$CLI" atualizar --diretorio "$dir" "$@" 2>/dev/null >/dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    [ "$(stat -c %s "$parcial" 2>/dev/null || echo 0)" -ge $((tamanho / 2)) ] && break
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true
  sleep 0.5  # the server notices the closed connection and logs what it sent
  b1=$(awk '{ s += $2 } END { print s + 0 }' "$tmp/bytes.txt")
  local guardado
  guardado=$(stat -c %s "$parcial" 2>/dev/null || echo 0)
  rodada "$dir" "$@"
  parar_servidor
  cmp -s "$dir/$nome" "$raiz$remoto/$nome" || { echo "atualizacao.sh: retomada diferente" >&2; exit 1; }
  printf 'Retomada de %s (%d bytes): morto com %d bytes guardados (%d enviados), depois %d bytes\n' \
    "$nome" "$tamanho" "$guardado" "$b1" "$RODADA_BYTES"
  printf '  total recebido / tamanho: %.3f (meta <= 1.05)\n' "$(calc "($b1 + $RODADA_BYTES) / $tamanho")"
  rm -rf "$dir"
}

# The full run with ChavePublica set against the same run without, from the same server; the
# publisher's manifest made by the program and signed by minisign. Each side REPETICOES times,
# alternating; the best time counts.
comparar_manifesto() {  # server root, options...
  local raiz=$1 sem="" com="" cpu_sem="" cpu_com="" rss_com=0 r chave; shift
  minisign -G -W -p "$tmp/chave.pub" -s "$tmp/chave.key" >/dev/null
  chave=$(sed -n 2p "$tmp/chave.pub")
  "$CLI" manifesto "$raiz" --versao 1 --validade 1 >"$raiz/manifesto.txt" 2>/dev/null
  minisign -S -s "$tmp/chave.key" -m "$raiz/manifesto.txt" >/dev/null
  iniciar_servidor "$raiz"
  for r in $(seq "$REPETICOES"); do
    rodar_nosso "$tmp/nosso" "$@"
    if [ -z "$sem" ] || menor "$NOSSO_WALL" "$sem"; then sem=$NOSSO_WALL; cpu_sem=$NOSSO_CPU; fi
    ATUALIZADOR_CHAVE_PUBLICA=$chave rodar_nosso "$tmp/nosso" "$@"
    grep -q "manifesto assinado verificado" "$tmp/nosso/.atualizador/atualizador.log" ||
      { echo "atualizacao.sh: o manifesto não foi verificado" >&2; exit 1; }
    if [ -z "$com" ] || menor "$NOSSO_WALL" "$com"; then com=$NOSSO_WALL; cpu_com=$NOSSO_CPU; fi
    [ "$NOSSO_RSS_KB" -gt "$rss_com" ] && rss_com=$NOSSO_RSS_KB
  done
  parar_servidor
  rm -f "$raiz/manifesto.txt" "$raiz/manifesto.txt.minisig" "$tmp/chave.pub" "$tmp/chave.key"
  rm -rf "$tmp/nosso"
  printf 'Manifesto assinado (%s): sem chave %.2f s (CPU %.2f s), com chave %.2f s (CPU %.2f s)\n' \
    "$*" "$sem" "$cpu_sem" "$com" "$cpu_com"
  printf '  razão verificada / sem verificação: %.3f (meta < 1.05); com chave, arquivos lado a lado: pico de RSS %.1f MB (meta < 64 MB)\n' \
    "$(calc "$com / $sem")" "$(calc "$rss_com / 1024")"
}

# The first run and a re-run with nothing changed, without a key (conditional requests) and
# with the signed manifest (installed files hashed, only what differs requested), straight to
# the server and through the latency relay. One pass each: the link's delay dominates.
cenario_latencia() {  # server root, options...
  local raiz=$1 dir=$tmp/latencia chave porta_servidor ligacao atraso com; shift
  minisign -G -W -p "$tmp/chave.pub" -s "$tmp/chave.key" >/dev/null
  chave=$(sed -n 2p "$tmp/chave.pub")
  "$CLI" manifesto "$raiz" --versao 1 --validade 1 >"$raiz/manifesto.txt" 2>/dev/null
  minisign -S -s "$tmp/chave.key" -m "$raiz/manifesto.txt" >/dev/null
  iniciar_servidor "$raiz" --validadores --bytes "$tmp/bytes.txt" --log "$tmp/pedidos.txt"
  porta_servidor=$porta
  for atraso in ${ATRASOS:-0 50 100}; do
    pid_relay=""
    ligacao="direto"
    if [ "$atraso" -gt 0 ]; then
      rm -f "$tmp/porta-relay"
      python3 "$RELAY" --destino "$porta_servidor" --atraso-ms "$atraso" \
        --arquivo-porta "$tmp/porta-relay" --duracao-maxima 900 &
      pid_relay=$!
      for _ in $(seq 200); do [ -s "$tmp/porta-relay" ] && break; sleep 0.05; done
      URL="http://127.0.0.1:$(cat "$tmp/porta-relay")/"
      ligacao="ida e volta de $((2 * atraso)) ms"
    fi
    for com in "" "$chave"; do
      rm -rf "$dir"; mkdir -p "$dir"
      ATUALIZADOR_CHAVE_PUBLICA=$com rodada "$dir" "$@"
      local w1=$RODADA_WALL b1=$RODADA_BYTES
      : >"$tmp/pedidos.txt"
      ATUALIZADOR_CHAVE_PUBLICA=$com rodada "$dir" "$@"
      local pedidos conferencia=""
      pedidos=$(wc -l <"$tmp/pedidos.txt")
      if [ -n "$com" ]; then
        conferencia=$(grep -o '[0-9]* bytes conferidos em [0-9.]*s' "$dir/.atualizador/atualizador.log" | tail -1)
        conferencia=", $conferencia"
      fi
      printf 'Latência (%s, %s, %s): primeira %.2f s, %d bytes\n' "$*" "$ligacao" \
        "$([ -n "$com" ] && echo "manifesto assinado" || echo "sem chave")" "$w1" "$b1"
      printf '  sem mudanças: %.3f s, %d bytes, %d pedido(s)%s%s\n' "$RODADA_WALL" \
        "$RODADA_BYTES" "$pedidos" "$conferencia" \
        "$([ -n "$com" ] && [ "$atraso" -eq 50 ] && echo " (meta < 0.25 s)")"
      if [ -n "$com" ]; then
        # The same signed first run, one file after another.
        rm -rf "$dir"; mkdir -p "$dir"
        ATUALIZADOR_DOWNLOADS_SIMULTANEOS=1 ATUALIZADOR_CHAVE_PUBLICA=$com rodada "$dir" "$@"
        printf '  primeira, um arquivo de cada vez: %.2f s; lado a lado: %.2f s%s\n' \
          "$RODADA_WALL" "$w1" "$([ "$atraso" -eq 50 ] && echo " (meta < 3 s)")"
      fi
    done
    if [ -n "$pid_relay" ]; then kill "$pid_relay"; wait "$pid_relay" 2>/dev/null || true; fi
    URL="http://127.0.0.1:$porta_servidor/"
  done
  parar_servidor
  rm -f "$raiz/manifesto.txt" "$raiz/manifesto.txt.minisig" "$tmp/chave.pub" "$tmp/chave.key"
  rm -rf "$dir"
}

# The signed first run through a link held to 10 Mbit/s, side by side (the default
# DownloadsSimultaneos) against one file at a time; REPETICOES each, alternating, the best time
# counts; with the peak RSS of the side-by-side runs.
cenario_linha() {  # server root, options...
  local raiz=$1 dir=$tmp/linha chave porta_servidor r lado lado_a_lado="" um="" rss=0; shift
  minisign -G -W -p "$tmp/chave.pub" -s "$tmp/chave.key" >/dev/null
  chave=$(sed -n 2p "$tmp/chave.pub")
  "$CLI" manifesto "$raiz" --versao 1 --validade 1 >"$raiz/manifesto.txt" 2>/dev/null
  minisign -S -s "$tmp/chave.key" -m "$raiz/manifesto.txt" >/dev/null
  iniciar_servidor "$raiz" --validadores
  porta_servidor=$porta
  rm -f "$tmp/porta-relay"
  python3 "$RELAY" --destino "$porta_servidor" --atraso-ms 0 --bits-por-segundo 10000000 \
    --arquivo-porta "$tmp/porta-relay" --duracao-maxima 1800 &
  pid_relay=$!
  for _ in $(seq 200); do [ -s "$tmp/porta-relay" ] && break; sleep 0.05; done
  URL="http://127.0.0.1:$(cat "$tmp/porta-relay")/"
  for r in $(seq "$REPETICOES"); do
    for lado in 1 padrao; do
      if [ "$lado" = 1 ]; then
        ATUALIZADOR_DOWNLOADS_SIMULTANEOS=1 ATUALIZADOR_CHAVE_PUBLICA=$chave rodar_nosso "$dir" "$@"
        if [ -z "$um" ] || menor "$NOSSO_WALL" "$um"; then um=$NOSSO_WALL; fi
      else
        ATUALIZADOR_CHAVE_PUBLICA=$chave rodar_nosso "$dir" "$@"
        if [ -z "$lado_a_lado" ] || menor "$NOSSO_WALL" "$lado_a_lado"; then lado_a_lado=$NOSSO_WALL; fi
        [ "$NOSSO_RSS_KB" -gt "$rss" ] && rss=$NOSSO_RSS_KB
      fi
    done
  done
  kill "$pid_relay"; wait "$pid_relay" 2>/dev/null || true; pid_relay=""
  parar_servidor
  rm -f "$raiz/manifesto.txt" "$raiz/manifesto.txt.minisig" "$tmp/chave.pub" "$tmp/chave.key"
  rm -rf "$dir"
  printf 'Linha de 10 Mbit/s (%s, manifesto assinado): um arquivo de cada vez %.2f s, lado a lado %.2f s\n' \
    "$*" "$um" "$lado_a_lado"
  printf '  razão lado a lado / um de cada vez: %.3f (meta <= 1.05); pico de RSS %.1f MB\n' \
    "$(calc "$lado_a_lado / $um")" "$(calc "$rss / 1024")"
}

# Another build of atualizador-cli (CLI_ANTES, an earlier version) against this one, side by
# side: the first run and the re-run with nothing changed, both with the signed manifest, each
# side REPETICOES times, alternating; the best time counts. Goal: this one within 5% of the
# earlier one in both. SO_VERSOES=1 with CLI_ANTES runs only this.
comparar_versoes() {  # server root, options...
  local raiz=$1 chave lado cli r s; shift
  declare -A primeira=() reexecucao=() troca=()
  minisign -G -W -p "$tmp/chave.pub" -s "$tmp/chave.key" >/dev/null
  chave=$(sed -n 2p "$tmp/chave.pub")
  "$CLI" manifesto "$raiz" --versao 1 --validade 1 >"$raiz/manifesto.txt" 2>/dev/null
  minisign -S -s "$tmp/chave.key" -m "$raiz/manifesto.txt" >/dev/null
  iniciar_servidor "$raiz" --validadores
  for r in $(seq "$REPETICOES"); do
    for lado in antes agora; do
      cli=$CLI
      [ "$lado" = antes ] && cli=$CLI_ANTES
      rm -rf "$tmp/versoes"; mkdir -p "$tmp/versoes"
      CLI=$cli ATUALIZADOR_CHAVE_PUBLICA=$chave rodada "$tmp/versoes" "$@"
      if [ -z "${primeira[$lado]:-}" ] || menor "$RODADA_WALL" "${primeira[$lado]}"; then
        primeira[$lado]=$RODADA_WALL
      fi
      # The switch of the staged files, as the log times it (builds that stage files).
      s=$(sed -n 's/.*troca: \([0-9]*\) arquivo(s) preparado(s) postos no lugar de uma vez em \([0-9.]*\)s.*/\1 \2/p' \
        "$tmp/versoes/.atualizador/atualizador.log" | tail -n1)
      if [ -n "$s" ] && { [ -z "${troca[$lado]:-}" ] || menor "${s#* }" "${troca[$lado]#* }"; }; then
        troca[$lado]=$s
      fi
      CLI=$cli ATUALIZADOR_CHAVE_PUBLICA=$chave rodada "$tmp/versoes" "$@"
      if [ -z "${reexecucao[$lado]:-}" ] || menor "$RODADA_WALL" "${reexecucao[$lado]}"; then
        reexecucao[$lado]=$RODADA_WALL
      fi
    done
  done
  parar_servidor
  rm -f "$raiz/manifesto.txt" "$raiz/manifesto.txt.minisig" "$tmp/chave.pub" "$tmp/chave.key"
  rm -rf "$tmp/versoes"
  printf 'Versões (%s, manifesto assinado): %s contra %s\n' "$*" "$CLI" "$CLI_ANTES"
  printf '  primeira: antes %.3f s, agora %.3f s, razão %.3f (meta <= 1.05)\n' "${primeira[antes]}" \
    "${primeira[agora]}" "$(calc "${primeira[agora]} / ${primeira[antes]}")"
  printf '  sem mudanças: antes %.3f s, agora %.3f s, razão %.3f (meta <= 1.05)\n' \
    "${reexecucao[antes]}" "${reexecucao[agora]}" "$(calc "${reexecucao[agora]} / ${reexecucao[antes]}")"
  for lado in antes agora; do
    [ -z "${troca[$lado]:-}" ] ||
      printf '  troca (%s): %s arquivos postos no lugar em %s s\n' "$lado" "${troca[$lado]% *}" "${troca[$lado]#* }"
  done
}

# 85 files.
raiz="$tmp/raiz"
plano >"$tmp/plano.txt"
while IFS='|' read -r remoto nome sub tamanho; do
  mkdir -p "$raiz$remoto"
  [ -f "$raiz$remoto/$nome" ] || { head -c "$tamanho" /dev/urandom >"$raiz$remoto/$nome"; assinar "$raiz$remoto/$nome"; }
done <"$tmp/plano.txt"
if [ -n "${CLI_ANTES:-}" ]; then
  comparar_versoes "$raiz" --dlls --whatsapp --sem-icones
  [ -z "${SO_VERSOES:-}" ] || exit 0
fi
if [ -n "${SO_LINHA:-}" ]; then
  cenario_linha "$raiz" --dlls --sem-icones
  exit 0
fi
if [ -n "${SO_LATENCIA:-}" ]; then
  cenario_latencia "$raiz" --dlls --whatsapp --sem-icones
  exit 0
fi
if [ -n "${SO_MANIFESTO:-}" ]; then
  comparar_manifesto "$raiz" --dlls --whatsapp --sem-icones
  exit 0
fi
if [ -z "${SO_REEXECUCAO:-}" ]; then
  iniciar_servidor "$raiz"
  comparar "Atualização completa (--dlls --whatsapp)" "$tmp/plano.txt" --dlls --whatsapp --sem-icones
  parar_servidor
  comparar_manifesto "$raiz" --dlls --whatsapp --sem-icones
fi
cenario_reexecucao "$raiz" --dlls --whatsapp --sem-icones
cenario_latencia "$raiz" --dlls --whatsapp --sem-icones
cenario_linha "$raiz" --dlls --sem-icones
rm -rf "$raiz"

# One file of 1 GiB.
raiz="$tmp/raiz1g"
mkdir -p "$raiz/download/vadadi"
head -c $((1024 * MB)) /dev/urandom >"$raiz/download/vadadi/REZERODuzozi.exe"
assinar "$raiz/download/vadadi/REZERODuzozi.exe"
echo "/download/vadadi|REZERODuzozi.exe||$((1024 * MB))" >"$tmp/plano1g.txt"
if [ -z "${SO_REEXECUCAO:-}" ]; then
  iniciar_servidor "$raiz"
  comparar "Um arquivo de 1 GiB" "$tmp/plano1g.txt" --sem-icones
  parar_servidor
fi
cenario_retomada "$raiz" /download/vadadi REZERODuzozi.exe --sem-icones
