#!/usr/bin/env python3
"""A real HTTP proxy on loopback for the tests: Debian's tinyproxy, open or with Basic
authentication, or Debian's squid asking for NTLM (its fake helper, which takes any user name
and password and lets the handshake itself be tested).

  proxy_teste.py --arquivo-porta FILE --dir DIR [--usuario U --senha P | --squid-ntlm]
                 [--sair-com-o-pai]

Listens on 127.0.0.2, not on the test server's 127.0.0.1: Wine's WinHTTP sends a proxy the
path alone, as to the server itself, when the proxy's host name is the server's (it compares the
names, not the ports). Picks a free port there, writes the proxy's configuration in DIR, starts it
in the foreground and, once it is ready for what the tests ask of it, writes the port number and a
newline to --arquivo-porta (under a temporary name, then renamed).

Ready means that a request through the proxy, to a small origin server of this script on
127.0.0.1, came back 200 with the proxy's own authentication: for squid a whole NTLM handshake
(its helpers start with it and may answer seconds after the port opens on a busy machine), for
tinyproxy with a password, Basic. A proxy not ready within ESPERA seconds fails the script with a
message that says what it lacked.

DIR/proxy.log names each request the proxy handled (tinyproxy's log; squid's access log, a line
per request with its result, such as TCP_DENIED/407 or TCP_MISS/200, and the user name), the
readiness request included: readers take what was added after a point of their own. SIGTERM or
SIGINT stop it; with --sair-com-o-pai it also stops once the process that started it has ended.
"""

import argparse
import http.server
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


ENDERECO = "127.0.0.2"
ESPERA = 90  # seconds a proxy gets to become ready, however busy the machine is


def porta_livre():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((ENDERECO, 0))
        return s.getsockname()[1]


def escutando(porta):
    try:
        with socket.create_connection((ENDERECO, porta), timeout=0.2):
            return True
    except OSError:
        return False


def tinyproxy(args, porta):
    binario = shutil.which("tinyproxy") or "/usr/bin/tinyproxy"
    if not os.path.exists(binario):
        sys.exit("proxy_teste: tinyproxy não está instalado (scripts/install-deps instala)")
    # Without a User line tinyproxy keeps the user that started it (root in the tests, with a
    # warning in its log).
    linhas = [
        f"Port {porta}",
        f"Listen {ENDERECO}",
        "Timeout 60",
        "MaxClients 50",
        "LogLevel Connect",
        f'LogFile "{os.path.join(args.dir, "proxy.log")}"',
        "Allow 127.0.0.0/8",
    ]
    if args.usuario is not None:
        linhas.append(f"BasicAuth {args.usuario} {args.senha}")
    conf = os.path.join(args.dir, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write("\n".join(linhas) + "\n")
    return [binario, "-d", "-c", conf], None


def squid(args, porta):
    binario = shutil.which("squid") or "/usr/sbin/squid"
    if not os.path.exists(binario):
        sys.exit("proxy_teste: squid não está instalado (scripts/install-deps instala)")
    # squid drops to the user "proxy": its logs go in a directory of its own, reachable from
    # DIR through a link.
    trabalho = tempfile.mkdtemp(prefix="atualizador-squid-")
    os.chmod(trabalho, 0o755)
    if os.getuid() == 0:
        conta = pwd.getpwnam("proxy")
        os.chown(trabalho, conta.pw_uid, conta.pw_gid)
    log = os.path.join(trabalho, "access.log")
    ligacao = os.path.join(args.dir, "proxy.log")
    if os.path.lexists(ligacao):
        os.remove(ligacao)
    os.symlink(log, ligacao)
    linhas = [
        f"http_port {ENDERECO}:{porta}",
        "auth_param ntlm program /usr/lib/squid/ntlm_fake_auth",
        "auth_param ntlm children 2 startup=2 idle=1",
        "acl autenticado proxy_auth REQUIRED",
        "http_access allow autenticado",
        "http_access deny all",
        "cache deny all",
        f"access_log stdio:{log}",
        "buffered_logs off",
        f"cache_log {os.path.join(trabalho, 'cache.log')}",
        "pid_filename none",
        f"coredump_dir {trabalho}",
        "shutdown_lifetime 1 seconds",
        "logfile_rotate 0",
    ]
    if os.getuid() == 0:
        linhas.append("cache_effective_user proxy")
    conf = os.path.join(args.dir, "squid.conf")
    with open(conf, "w") as f:
        f.write("\n".join(linhas) + "\n")
    return [binario, "-N", "-f", conf], trabalho


class Origem(http.server.BaseHTTPRequestHandler):
    """The origin the readiness request reaches through the proxy."""

    def do_GET(self):
        corpo = b"pronto\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(corpo)))
        self.end_headers()
        self.wfile.write(corpo)

    def log_message(self, *_):
        pass


def sonda(args, porta, origem):
    """One request through the proxy with its own authentication; True when it came back 200."""
    comando = ["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
               "-x", f"http://{ENDERECO}:{porta}"]
    if args.squid_ntlm:
        comando += ["--proxy-ntlm", "--proxy-user", "SONDA\\pronto:qualquer"]
    elif args.usuario is not None:
        comando += ["--proxy-basic", "--proxy-user", f"{args.usuario}:{args.senha}"]
    comando.append(f"http://127.0.0.1:{origem}/pronto")
    ambiente = {k: v for k, v in os.environ.items()
                if k.lower() not in ("no_proxy", "http_proxy", "https_proxy", "all_proxy")}
    r = subprocess.run(comando, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ambiente)
    return r.stdout.decode(errors="replace").strip() == "200", (
        f"HTTP {r.stdout.decode(errors='replace').strip() or '-'}; "
        f"{r.stderr.decode(errors='replace').strip()}")


def esperar_pronto(args, proxy, porta, origem, limite):
    """Until the proxy answers the readiness request, dies or the time is up: (ready, why not)."""
    ultimo = "a porta não abriu"
    while time.monotonic() < limite and proxy.poll() is None:
        if escutando(porta):
            ok, ultimo = sonda(args, porta, origem)
            if ok:
                return True, ""
        time.sleep(0.1)
    if proxy.poll() is not None:
        return False, f"o proxy terminou (código {proxy.returncode}); último: {ultimo}"
    return False, f"não ficou pronto em {ESPERA} s; último: {ultimo}"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--arquivo-porta", required=True)
    p.add_argument("--dir", required=True)
    p.add_argument("--usuario")
    p.add_argument("--senha")
    p.add_argument("--squid-ntlm", action="store_true")
    p.add_argument("--sair-com-o-pai", action="store_true")
    args = p.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    pai = os.getppid()
    trabalho = None
    origem = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Origem)
    threading.Thread(target=origem.serve_forever, daemon=True).start()
    limite = time.monotonic() + ESPERA
    motivo = ""
    # Another tries again only when the proxy ended before it was ready (its port was taken
    # between the choice and its start, say); one that runs but never gets ready is the failure.
    for _ in range(20):
        porta = porta_livre()
        comando, trabalho = (squid if args.squid_ntlm else tinyproxy)(args, porta)
        proxy = subprocess.Popen(comando, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pronto, motivo = esperar_pronto(args, proxy, porta, origem.server_address[1], limite)
        if pronto:
            break
        vivo = proxy.poll() is None
        proxy.kill()
        proxy.wait()
        if trabalho:
            cache = os.path.join(trabalho, "cache.log")
            if os.path.exists(cache):
                with open(cache, errors="replace") as f:
                    motivo += "\n" + "".join(f.readlines()[-20:])
            shutil.rmtree(trabalho, ignore_errors=True)
        if vivo or time.monotonic() >= limite:
            break
    else:
        pronto = False
    origem.shutdown()
    origem.server_close()
    if not pronto:
        nome = "o squid (NTLM)" if args.squid_ntlm else "o tinyproxy"
        sys.exit(f"proxy_teste: {nome} não ficou pronto: {motivo}")

    def parar(_sinal=None, _quadro=None):
        proxy.terminate()
        try:
            proxy.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proxy.kill()
            proxy.wait()
        if trabalho:
            shutil.rmtree(trabalho, ignore_errors=True)
        sys.exit(0)

    signal.signal(signal.SIGTERM, parar)
    signal.signal(signal.SIGINT, parar)
    temporario = args.arquivo_porta + ".tmp"
    with open(temporario, "w") as f:
        f.write(f"{porta}\n")
    os.replace(temporario, args.arquivo_porta)
    while proxy.poll() is None:
        if args.sair_com_o_pai and os.getppid() != pai:
            parar()
        time.sleep(0.2)
    if trabalho:
        shutil.rmtree(trabalho, ignore_errors=True)
    sys.exit("proxy_teste: o proxy parou")


if __name__ == "__main__":
    main()
