#!/usr/bin/env python3
"""A small HTTP/1.1 file server for the tests, the demo and the benchmark of the update run.

Standard library only. It serves the files under --raiz: a request path is stripped of its
leading slashes and of any query, so both "/download/dll/x" and "//download/dll/x" name
<raiz>/download/dll/x. Paths that leave the root are answered 404.

Start-up:
  servidor_http.py --raiz DIR --arquivo-porta FILE [--log FILE] [--controle FILE]
                   [--host 127.0.0.1] [--porta 0] [--cert CERT.pem --key KEY.pem]
                   [--validadores] [--bytes FILE] [--sair-com-o-pai]
It binds --host:--porta (port 0: the system picks one) and, once it listens, writes the port
number and a newline to --arquivo-porta (written under a temporary name and renamed, so a reader
never sees half of it). SIGTERM or SIGINT stop it; with --sair-com-o-pai it also stops once the
process that started it has ended (a test program that crashed). With --cert and --key it speaks https.

Request log (--log): one JSON object per line and request, written as the request arrives:
  {"conexao": 3, "linha": "GET //download/x HTTP/1.1", "metodo": "GET",
   "caminho": "//download/x", "cabecalhos": [["Host", "127.0.0.1:4321"], ...]}
A request in absolute form ("GET http://host/x", as sent to a proxy) for the server's own address
is served and logged by its path, so the server is also its own proxy ("linha" keeps the URL as
sent); one for another address is answered 404.
"conexao" numbers the TCP connections from 1, so requests that share one connection share it.
Body bytes sent (--bytes): one line per GET once its answer ends, "PATH BYTES", for benchmarks.

Behaviours (--controle): a JSON object read again on every request, mapping a request path
exactly as sent (e.g. "//download/dll/dbxmys.dll"), or "*" for every path, to one of:
  {"acao": "status", "codigo": 404}            answer with that status and a short body
  {"acao": "redirecionar", "para": URL, "codigo": 302}
                                               answer with Location: URL (any scheme)
  {"acao": "cortar", "bytes": N}               announce the file's full Content-Length, send N
                                               bytes of it and close the connection
  {"acao": "travar"}                           read the request, never answer; wait until the
                                               client goes away or the server stops
  {"acao": "lento", "bytes_por_segundo": N}    send the file at about N bytes a second (even
                                               1 or 2: one byte at a time, evenly spaced)
  {"acao": "lento", "bytes_por_segundo": N, "segundos": S}
                                               the same, but after S seconds the connection is
                                               closed with whatever is left unsent: a drip that
                                               ends by itself, however long the file
  {"acao": "status", "codigo": N, "corpo": TEXT, "tipo": TYPE, "cabecalhos": {NAME: VALUE}}
                                               the optional members replace the short body, its
                                               Content-Type, and add headers (204 and 304 never
                                               carry a body)
  {"acao": "sem_fim", "anunciar": N}           200 with an endless body of zeros; with "anunciar"
                                               a Content-Length of N is announced
  {"acao": "sem_tamanho"}                      the file (or the part asked for by a range) with
                                               neither Content-Length nor chunked coding: the
                                               body ends when the connection closes
  {"acao": "fragmentado"}                      the file (or the part) with Transfer-Encoding:
                                               chunked
  {"acao": "ignorar_if_range", "etag": E, "ultima": D}
                                               a range is answered 206 whatever If-Range says,
                                               with ETag E and Last-Modified D instead of the
                                               file's own (a member left out: no such header)
  {"acao": "senha", "usuario": U, "senha": P}  serve normally a request whose Authorization is
                                               Basic for U:P; answer any other 401 with
                                               WWW-Authenticate: Basic realm="atualizacao"
With "so_com_faixa": true any behaviour applies only to a request with "Range: bytes=N-"; the
others are served normally.
"cortar" and "lento" also apply to the part of a file sent for a range. A range that starts at
or past the end of the file is answered 416 with "Content-Range: bytes */SIZE".
A path that is not in the file, or "*", is served normally. A missing control file means no
behaviours.

Validators (--validadores): files are sent with Last-Modified (the file's modification time)
and an ETag (from its modification time and size); If-Modified-Since not older than the file is
answered 304 without a body; "Range: bytes=N-" is answered 206 with the rest of the file, unless
an If-Range names another validator (then 200 with the whole file). Without the option none of
these headers is sent nor honoured.
"""

import argparse
import base64
import email.utils
import http.server
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, endereco, args):
        super().__init__(endereco, Manipulador)
        self.args = args
        self.raiz = os.path.realpath(args.raiz)
        self.trava_log = threading.Lock()
        self.trava_conexoes = threading.Lock()
        self.conexoes = 0
        self.log = open(args.log, "a", encoding="utf-8") if args.log else None
        self.contagem = open(args.bytes, "a", encoding="utf-8") if args.bytes else None
        self.contexto_tls = None
        if args.cert:
            self.contexto_tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.contexto_tls.load_cert_chain(args.cert, args.key)
        self.parar = threading.Event()

    def finish_request(self, request, client_address):
        # Runs on the connection's own thread, so a slow TLS handshake holds up no one else.
        if self.contexto_tls is not None:
            try:
                request = self.contexto_tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer is what many tests do on purpose.
        if isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            return
        super().handle_error(request, client_address)

    def nova_conexao(self):
        with self.trava_conexoes:
            self.conexoes += 1
            return self.conexoes

    def registrar(self, registro):
        if self.log is None:
            return
        linha = json.dumps(registro, ensure_ascii=True)
        with self.trava_log:
            self.log.write(linha + "\n")
            self.log.flush()

    def contar(self, caminho, enviados):
        if self.contagem is None:
            return
        with self.trava_log:
            self.contagem.write("%s %d\n" % (caminho, enviados))
            self.contagem.flush()

    def comportamento(self, caminho):
        if not self.args.controle:
            return None
        try:
            with open(self.args.controle, encoding="utf-8") as f:
                tabela = json.load(f)
        except (OSError, ValueError):
            return None
        return tabela.get(caminho) or tabela.get("*")


class Manipulador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "servidor_http"
    sys_version = ""

    def setup(self):
        super().setup()
        self.conexao = self.server.nova_conexao()

    def log_message(self, formato, *args):
        pass

    def do_HEAD(self):
        self.responder(corpo=False)

    def do_GET(self):
        self.enviados = 0
        try:
            self.responder(corpo=True)
        finally:
            self.server.contar(self.path, self.enviados)

    def enviar(self, dados):
        self.wfile.write(dados)
        self.enviados += len(dados)

    def caminho_bruto(self):
        # The path exactly as sent: the library collapses a leading "//" in self.path. A request
        # sent to a proxy names the whole URL: one for this server's own address is taken by its
        # path, so the server is its own proxy; any other stays as sent (and is not found).
        partes = self.requestline.split(" ")
        caminho = partes[1] if len(partes) >= 2 else self.path
        if caminho.startswith(("http://", "https://")):
            autoridade_inicio = caminho.find("://") + 3
            inicio = caminho.find("/", autoridade_inicio)
            autoridade = caminho[autoridade_inicio:inicio if inicio >= 0 else len(caminho)]
            host, porta = self.server.server_address[:2]
            if autoridade.rsplit("@", 1)[-1] == "%s:%d" % (host, porta):
                caminho = caminho[inicio:] if inicio >= 0 else "/"
        return caminho

    def responder(self, corpo):
        self.path = self.caminho_bruto()
        self.server.registrar({
            "conexao": self.conexao,
            "linha": self.requestline,
            "metodo": self.command,
            "caminho": self.path,
            "cabecalhos": [[k, v] for k, v in self.headers.items()],
        })
        acao = self.server.comportamento(self.path) or {}
        if acao.get("so_com_faixa") and self.faixa() is None:
            acao = {}
        if acao.get("acao") == "senha":
            esperado = "Basic " + base64.b64encode(
                f"{acao['usuario']}:{acao['senha']}".encode("utf-8")).decode("ascii")
            if self.headers.get("Authorization") == esperado:
                acao = {}
            else:
                acao = {"acao": "status", "codigo": 401, "corpo": "senha\n",
                        "cabecalhos": {"WWW-Authenticate": 'Basic realm="atualizacao"'}}
        tipo = acao.get("acao")
        if tipo == "status":
            codigo = int(acao.get("codigo", 404))
            dados = acao.get("corpo", "comportamento de teste\n").encode("utf-8")
            self.send_response(codigo)
            if codigo not in (204, 304):
                self.send_header("Content-Type", acao.get("tipo", "text/plain; charset=utf-8"))
                self.send_header("Content-Length", str(len(dados)))
            for nome, valor in acao.get("cabecalhos", {}).items():
                self.send_header(nome, valor)
            self.end_headers()
            if corpo and codigo not in (204, 304):
                self.enviar(dados)
            return
        if tipo == "redirecionar":
            self.send_response(int(acao.get("codigo", 302)))
            self.send_header("Location", acao["para"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if tipo == "travar":
            self.close_connection = True
            self.connection.settimeout(1.0)
            while not self.server.parar.is_set():
                try:
                    if not self.connection.recv(1):
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break
            return
        if tipo == "sem_fim":
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if "anunciar" in acao:
                self.send_header("Content-Length", str(int(acao["anunciar"])))
            self.end_headers()
            bloco = bytes(64 * 1024)
            try:
                while corpo and not self.server.parar.is_set():
                    self.enviar(bloco)
            except OSError:
                pass
            return
        arquivo = self.arquivo_local()
        if arquivo is None:
            self.texto(404, "arquivo inexistente\n", corpo)
            return
        estado = os.stat(arquivo)
        tamanho = estado.st_size
        inicio = 0
        codigo = 200
        extras = []
        if self.server.args.validadores:
            ultima = email.utils.formatdate(estado.st_mtime, usegmt=True)
            etag = '"%x-%x"' % (estado.st_mtime_ns, tamanho)
            extras = [("Last-Modified", ultima), ("ETag", etag)]
            desde = self.headers.get("If-Modified-Since")
            if desde and self.faixa() is None:
                try:
                    quando = email.utils.parsedate_to_datetime(desde).timestamp()
                except (TypeError, ValueError):
                    quando = None
                if quando is not None and int(estado.st_mtime) <= quando:
                    self.send_response(304)
                    for nome, valor in extras:
                        self.send_header(nome, valor)
                    self.end_headers()
                    return
            faixa = self.faixa()
            se_faixa = self.headers.get("If-Range")
            if tipo == "ignorar_if_range":
                se_faixa = None
                extras = [(nome, acao[chave]) for nome, chave in
                          (("Last-Modified", "ultima"), ("ETag", "etag")) if chave in acao]
            if faixa is not None and (se_faixa is None or se_faixa in (etag, ultima)):
                if faixa >= tamanho:
                    self.texto(416, "faixa fora do arquivo\n", corpo,
                               [("Content-Range", "bytes */%d" % tamanho)])
                    return
                inicio = faixa
                codigo = 206
                extras.append(("Content-Range", "bytes %d-%d/%d" % (faixa, tamanho - 1, tamanho)))
        self.send_response(codigo)
        self.send_header("Content-Type", "application/octet-stream")
        if tipo == "fragmentado":
            self.send_header("Transfer-Encoding", "chunked")
        elif tipo == "sem_tamanho":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(tamanho - inicio))
        for nome, valor in extras:
            self.send_header(nome, valor)
        self.end_headers()
        if not corpo:
            return
        with open(arquivo, "rb") as f:
            f.seek(inicio)
            if tipo in ("fragmentado", "sem_tamanho"):
                resto = f.read()
                if tipo == "fragmentado":
                    for i in range(0, len(resto), 1000):
                        pedaco = resto[i:i + 1000]
                        self.enviar(b"%x\r\n" % len(pedaco) + pedaco + b"\r\n")
                    self.enviar(b"0\r\n\r\n")
                else:
                    self.enviar(resto)
                self.wfile.flush()
                return
            if tipo == "cortar":
                self.enviar(f.read(int(acao.get("bytes", 0))))
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if tipo == "lento":
                taxa = max(1, int(acao.get("bytes_por_segundo", 1024)))
                passo = max(1, taxa // 10)
                fim = None
                if "segundos" in acao:
                    fim = time.monotonic() + float(acao["segundos"])
                while not self.server.parar.is_set():
                    if fim is not None and time.monotonic() >= fim:
                        self.close_connection = True
                        try:
                            self.connection.shutdown(socket.SHUT_RDWR)
                        except OSError:
                            pass  # the client went away first
                        return
                    bloco = f.read(passo)
                    if not bloco:
                        break
                    self.enviar(bloco)
                    self.wfile.flush()
                    time.sleep(len(bloco) / taxa)
                return
            self.wfile.flush()
            # Counted bytes go through the loop, so a transfer cut short counts what was sent.
            if self.server.contexto_tls is None and self.server.contagem is None:
                self.enviados += self.connection.sendfile(f, inicio)
            else:
                while True:
                    bloco = f.read(1 << 20)
                    if not bloco:
                        break
                    self.enviar(bloco)

    def faixa(self):
        """The N of "Range: bytes=N-", or None."""
        valor = self.headers.get("Range", "")
        if not valor.startswith("bytes=") or not valor.endswith("-"):
            return None
        try:
            return int(valor[len("bytes="):-1])
        except ValueError:
            return None

    def arquivo_local(self):
        relativo = urllib.parse.unquote(self.path.split("?", 1)[0]).lstrip("/")
        caminho = os.path.realpath(os.path.join(self.server.raiz, relativo))
        if caminho != self.server.raiz and not caminho.startswith(self.server.raiz + os.sep):
            return None
        return caminho if os.path.isfile(caminho) else None

    def texto(self, codigo, mensagem, corpo, extras=()):
        dados = mensagem.encode("utf-8")
        self.send_response(codigo)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(dados)))
        for nome, valor in extras:
            self.send_header(nome, valor)
        self.end_headers()
        if corpo:
            self.enviar(dados)


def main():
    p = argparse.ArgumentParser(
        description="HTTP/1.1 file server for the update run's tests, demo and benchmark.",
        epilog="Behaviours and the log format are described at the top of this script.")
    p.add_argument("--raiz", required=True, help="directory whose files are served")
    p.add_argument("--arquivo-porta", required=True,
                   help="file that receives the listening port once the server is ready")
    p.add_argument("--log", help="request log, one JSON line per request (appended)")
    p.add_argument("--bytes", help="body bytes sent, one line per GET: PATH BYTES (appended)")
    p.add_argument("--controle", help="JSON file of test behaviours per request path")
    p.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    p.add_argument("--porta", type=int, default=0, help="port to bind (default 0: any free one)")
    p.add_argument("--cert", help="PEM certificate chain: serve https")
    p.add_argument("--key", help="PEM private key of --cert")
    p.add_argument("--validadores", action="store_true",
                   help="send Last-Modified and ETag; honour If-Modified-Since, Range, If-Range")
    p.add_argument("--sair-com-o-pai", action="store_true",
                   help="stop when the process that started the server ends (for test programs)")
    args = p.parse_args()
    if bool(args.cert) != bool(args.key):
        p.error("--cert and --key go together")

    servidor = Servidor((args.host, args.porta), args)
    porta = servidor.server_address[1]
    temporario = args.arquivo_porta + ".tmp"
    with open(temporario, "w", encoding="ascii") as f:
        f.write("%d\n" % porta)
    os.replace(temporario, args.arquivo_porta)

    def parar(_sinal, _quadro):
        servidor.parar.set()
        threading.Thread(target=servidor.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, parar)
    signal.signal(signal.SIGINT, parar)
    if args.sair_com_o_pai:
        pai = os.getppid()

        def vigiar():
            while not servidor.parar.wait(0.5):
                if os.getppid() != pai:
                    parar(None, None)

        threading.Thread(target=vigiar, daemon=True).start()
    try:
        servidor.serve_forever(poll_interval=0.2)
    finally:
        servidor.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
