#!/usr/bin/env python3
"""A time-stamp authority (RFC 3161) on loopback, for the release's tests: each POST of a
time-stamp query is answered by `openssl ts -reply` with a throwaway TSA certificate.

  servidor_carimbo.py --pasta DIR --arquivo-porta ARQ

makes in DIR a CA (tsa-ca.pem) and the TSA's certificate it issued, listens on 127.0.0.1 on a
free port, writes the port into ARQ once it accepts connections, and serves until killed (or
until its parent ends)."""

import argparse
import http.server
import os
import subprocess
import sys
import threading
import time

CONFIGURACAO = """
[ tsa ]
default_tsa = tsa_teste
[ tsa_teste ]
dir = {pasta}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
certs = $dir/tsa-ca.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
[ ext ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
"""


def preparar(pasta):
    with open(os.path.join(pasta, "tsa.cnf"), "w") as f:
        f.write(CONFIGURACAO.format(pasta=pasta))
    with open(os.path.join(pasta, "serial"), "w") as f:
        f.write("01\n")
    for c in (
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=CA de carimbo de teste", "-keyout", "tsa-ca.key", "-out", "tsa-ca.pem",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
        ["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Carimbo de teste",
         "-keyout", "tsa.key", "-out", "tsa.csr"],
        ["openssl", "x509", "-req", "-in", "tsa.csr", "-CA", "tsa-ca.pem", "-CAkey",
         "tsa-ca.key", "-CAcreateserial", "-days", "2", "-extfile", "tsa.cnf",
         "-extensions", "ext", "-out", "tsa.pem"],
    ):
        subprocess.run(c, cwd=pasta, check=True, capture_output=True)


class Carimbo(http.server.BaseHTTPRequestHandler):
    pasta = None
    trava = threading.Lock()

    def do_POST(self):
        pedido = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with self.trava:  # the serial file is shared
            consulta = os.path.join(self.pasta, "consulta.tsq")
            with open(consulta, "wb") as f:
                f.write(pedido)
            r = subprocess.run(["openssl", "ts", "-reply", "-config",
                                os.path.join(self.pasta, "tsa.cnf"), "-queryfile", consulta],
                               capture_output=True)
        if r.returncode != 0:
            self.send_error(500, r.stderr.decode("utf-8", "replace")[:200])
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(r.stdout)))
        self.end_headers()
        self.wfile.write(r.stdout)
        with open(os.path.join(self.pasta, "pedidos"), "a") as f:
            f.write("1\n")

    def log_message(self, *args):
        pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--pasta", required=True)
    p.add_argument("--arquivo-porta", required=True)
    a = p.parse_args()
    pasta = os.path.abspath(a.pasta)
    preparar(pasta)
    Carimbo.pasta = pasta
    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Carimbo)
    pai = os.getppid()

    def vigiar():
        while os.getppid() == pai:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=vigiar, daemon=True).start()
    temporario = a.arquivo_porta + ".tmp"
    with open(temporario, "w") as f:
        f.write(str(servidor.server_address[1]))
    os.replace(temporario, a.arquivo_porta)
    servidor.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
