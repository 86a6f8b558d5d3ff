#!/usr/bin/env python3
"""Earlier releases of atualizador-cli against what this tree publishes: for each commit of
ANTIGOS, its atualizador-cli is built from the commit's files (git archive, plain cmake, the one
target) and scripts/verificar-deltas-antigo is run with it and this tree's atualizador-cli.

  programas_antigos.py --novo ATUALIZADOR_CLI --cache DIR [--commit COMMIT]
  programas_antigos.py --listar

--commit checks that one commit of ANTIGOS alone; --listar prints their commits, one a line (the
CTest test of each, tests/release/CMakeLists.txt).

Each old program is built once per commit into DIR/<full hash>/atualizador-cli; a later run
uses it as it is. JOBS (default: the number of processors) is the build's parallelism. A commit
this clone lacks (a shallow clone) is skipped, saying so; when no commit could run the exit code
is 77, which CTest reports as skipped.
"""

import argparse
import fcntl
import os
import shutil
import subprocess
import sys
import time

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERIFICAR = os.path.join(RAIZ, "scripts", "verificar-deltas-antigo")
PULADO = 77

# The earlier releases checked: the commit, what it is, and how it must install a file the
# manifest lists deltas for ("inteiro": whole; "delta": built from the delta).
ANTIGOS = [
    ("c0a5ed3", "antes dos deltas", "inteiro"),
    ("1880b12", "a última versão antes de uma segunda forma de delta", "delta"),
]


def hash_completo(commit):
    """The commit's full hash, or None when this clone does not hold it."""
    r = subprocess.run(["git", "-C", RAIZ, "rev-parse", "--verify", "--quiet",
                        commit + "^{commit}"], capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def executar(argumentos, registro):
    with open(registro, "a", encoding="utf-8") as saida:
        saida.write("$ %s\n" % " ".join(argumentos))
        saida.flush()
        r = subprocess.run(argumentos, stdout=saida, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        with open(registro, encoding="utf-8", errors="replace") as f:
            sys.stdout.write("".join(f.readlines()[-40:]))
        raise RuntimeError("%s terminou com o código %d (registro: %s)"
                           % (argumentos[0], r.returncode, registro))


def construir(commit, completo, cache):
    """The commit's atualizador-cli, built unless the cache already holds it."""
    pasta = os.path.join(cache, completo)
    cli = os.path.join(pasta, "atualizador-cli")
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(cache, completo + ".trava"), "w") as trava:
        fcntl.flock(trava, fcntl.LOCK_EX)  # another run building the same commit
        if os.path.exists(cli):
            print("%s: atualizador-cli já construído (%s)" % (commit, cli), flush=True)
            return cli
        shutil.rmtree(pasta, ignore_errors=True)  # what an interrupted build left
        fonte = os.path.join(pasta, "fonte")
        construcao = os.path.join(pasta, "construcao")
        registro = os.path.join(pasta, "construcao.log")
        os.makedirs(fonte)
        inicio = time.monotonic()
        pacote = os.path.join(pasta, "fonte.tar")
        executar(["git", "-C", RAIZ, "archive", "-o", pacote, completo], registro)
        executar(["tar", "-x", "-f", pacote, "-C", fonte], registro)
        executar(["cmake", "-S", fonte, "-B", construcao, "-DCMAKE_BUILD_TYPE=Release",
                  "-DATUALIZADOR_TESTS=OFF", "-DATUALIZADOR_GUI=OFF"], registro)
        jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
        executar(["cmake", "--build", construcao, "--target", "atualizador-cli", "-j", jobs],
                 registro)
        shutil.copy2(os.path.join(construcao, "app", "cli", "atualizador-cli"), cli + ".tmp")
        os.replace(cli + ".tmp", cli)
        # Only the program is kept.
        shutil.rmtree(fonte)
        shutil.rmtree(construcao)
        os.remove(pacote)
        print("%s: atualizador-cli construído em %.0f s (-j%s)"
              % (commit, time.monotonic() - inicio, jobs), flush=True)
        return cli


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--novo", help="this tree's atualizador-cli")
    parser.add_argument("--cache", help="folder of the built old programs")
    parser.add_argument("--commit", choices=[c for c, _, _ in ANTIGOS], help="only this one")
    parser.add_argument("--listar", action="store_true", help="print the commits checked")
    args = parser.parse_args()
    if args.listar:
        print("\n".join(c for c, _, _ in ANTIGOS))
        return 0
    if not args.novo or not args.cache:
        parser.error("--novo e --cache são necessários")
    rodados, falhas = 0, []
    for commit, descricao, modo in ANTIGOS:
        if args.commit and commit != args.commit:
            continue
        print("== %s (%s)" % (commit, descricao), flush=True)
        completo = hash_completo(commit)
        if completo is None:
            print("%s: o commit não está neste clone (um clone raso?); pulado" % commit, flush=True)
            continue
        try:
            cli = construir(commit, completo, os.path.abspath(args.cache))
        except (RuntimeError, OSError) as e:
            print("%s: a construção falhou: %s" % (commit, e), flush=True)
            falhas.append(commit)
            continue
        opcoes = ["--antigo-por-delta"] if modo == "delta" else []
        r = subprocess.run([VERIFICAR] + opcoes + [cli, args.novo])
        rodados += 1
        if r.returncode != 0:
            falhas.append(commit)
    if falhas:
        print("programas_antigos: falharam %s" % ", ".join(falhas), flush=True)
        return 1
    if rodados == 0:
        print("programas_antigos: nada a verificar neste clone; teste pulado", flush=True)
        return PULADO
    return 0


if __name__ == "__main__":
    sys.exit(main())
