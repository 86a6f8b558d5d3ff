# What the benchmarks share, sourced by each: a temporary folder removed at the end with the
# server and relay they started, the HTTP server of the tests on a port of its own, and the
# arithmetic of their reports. The sourcing script sets SERVIDOR and calls
# bench_temporario NAME first.

bench_temporario() {  # name of the benchmark
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/bench-$1-XXXXXX")
  pid_servidor=""
  pid_relay=""
  trap bench_limpar EXIT
}
bench_limpar() {
  if [ -n "$pid_relay" ]; then kill "$pid_relay" 2>/dev/null || true; wait "$pid_relay" 2>/dev/null || true; fi
  if [ -n "$pid_servidor" ]; then kill "$pid_servidor" 2>/dev/null || true; wait "$pid_servidor" 2>/dev/null || true; fi
  rm -rf "$tmp"
}

# Starts the server on the root directory; sets porta and URL once it listens.
iniciar_servidor() {  # root directory, further server options...
  local raiz=$1; shift
  rm -f "$tmp/porta"
  python3 "$SERVIDOR" --raiz "$raiz" --arquivo-porta "$tmp/porta" "$@" &
  pid_servidor=$!
  while [ ! -s "$tmp/porta" ]; do
    kill -0 "$pid_servidor" 2>/dev/null || { echo "bench: o servidor HTTP terminou antes de ouvir" >&2; exit 1; }
    sleep 0.05
  done
  porta=$(cat "$tmp/porta")
  URL="http://127.0.0.1:$porta/"
}
parar_servidor() {
  kill "$pid_servidor"; wait "$pid_servidor" 2>/dev/null || true; pid_servidor=""
}

agora() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
menor() { awk "BEGIN { exit !($1 < $2) }"; }
