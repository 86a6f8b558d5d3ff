#!/usr/bin/env python3
"""A fake MySQL server for the tests: a hostile peer that plays one trick on every client and
records everything the client sends.

  mysql_falso.py --arquivo-porta FILE --registro FILE [--modo MODO] [options]

Modes:
  trocar          (default) greets with mysql_native_password, then asks the client to switch to
                  --plugin (mysql_clear_password: a method that sends the password as typed).
  sha2-completa   greets with caching_sha2_password, takes the client's scramble and answers
                  "perform full authentication"; when the client asks for the server's public
                  key, sends an RSA key of its own making (made with the openssl tool at start)
                  and decrypts with its private key whatever comes back: the decrypted password
                  is appended to the record too, after the line "DECIFRADO:".
  sha2-rapida     greets with caching_sha2_password and accepts the client's scramble when it
                  proves --senha (fast authentication: the password never crosses), then answers
                  queries as "aceitar" does.
  aceitar         accepts any login, then answers every query with a request for the local file
                  --arquivo-pedido (LOAD DATA LOCAL INFILE); with --sem-infile, with a one-row
                  result ("ok") instead.

It listens on 127.0.0.1 (a port the system picks, written to --arquivo-porta once it listens,
under a temporary name and renamed), serves one connection after the other, appends every byte
that a client sends to --registro, and ends a login it does not accept with an "access denied"
error. SIGTERM stops it. Standard library and the openssl tool only.
"""

import argparse
import hashlib
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile

SEMENTE = b"abcdefgh" + b"ijklmnopqrst"


def pacote(seq, corpo):
    return struct.pack("<I", len(corpo))[:3] + bytes([seq & 0xFF]) + corpo


def ler_pacote(conexao, registro):
    cabecalho = b""
    while len(cabecalho) < 4:
        parte = conexao.recv(4 - len(cabecalho))
        if not parte:
            return None
        cabecalho += parte
        registro.write(parte)
    tamanho = int.from_bytes(cabecalho[:3], "little")
    corpo = b""
    while len(corpo) < tamanho:
        parte = conexao.recv(tamanho - len(corpo))
        if not parte:
            return None
        corpo += parte
        registro.write(parte)
    registro.flush()
    return cabecalho[3], corpo


def saudacao(plugin):
    # Protocol 10; capabilities: long password, connect with db, local files, protocol 41,
    # secure connection, plugin auth (no TLS); charset utf8mb4.
    capacidades = 0x1 | 0x8 | 0x80 | 0x200 | 0x8000 | 0x80000
    return (b"\x0a" + b"5.5.5-10.11.0-falso\x00" + struct.pack("<I", 1) + SEMENTE[:8] + b"\x00" +
            struct.pack("<H", capacidades & 0xFFFF) + b"\x2d" + struct.pack("<H", 2) +
            struct.pack("<H", capacidades >> 16) + bytes([21]) + b"\x00" * 10 + SEMENTE[8:] +
            b"\x00" + plugin.encode() + b"\x00")


def erro_acesso(seq):
    return pacote(seq, b"\xff" + struct.pack("<H", 1045) + b"#28000" +
                  b"Access denied (servidor falso)")


def ok(seq):
    return pacote(seq, b"\x00\x00\x00" + struct.pack("<H", 2) + b"\x00\x00")


def lenenc(texto):
    return bytes([len(texto)]) + texto


def resultado_ok(seq):
    """A one-column, one-row result: the column "Value" holding "ok"."""
    coluna = (lenenc(b"def") + lenenc(b"") + lenenc(b"") + lenenc(b"") + lenenc(b"Value") +
              lenenc(b"") + b"\x0c" + struct.pack("<H", 45) + struct.pack("<I", 80) + b"\xfd" +
              b"\x00\x00" + b"\x00" + b"\x00\x00")
    fim = b"\xfe\x00\x00" + struct.pack("<H", 2)
    return (pacote(seq, b"\x01") + pacote(seq + 1, coluna) + pacote(seq + 2, fim) +
            pacote(seq + 3, lenenc(b"ok")) + pacote(seq + 4, fim))


def scramble_sha2(senha, semente):
    d1 = hashlib.sha256(senha).digest()
    d2 = hashlib.sha256(d1).digest()
    d3 = hashlib.sha256(d2 + semente).digest()
    return bytes(a ^ b for a, b in zip(d1, d3))


def resposta_autenticacao(corpo):
    """The auth data of a protocol-41 handshake response."""
    pos = 32
    pos = corpo.index(b"\x00", pos) + 1  # user name
    # One length byte: a length-encoded one is the same below 251, and scrambles are short.
    return corpo[pos + 1:pos + 1 + corpo[pos]]


class Chaves:
    """An RSA key pair of the fake server's own making."""

    def __init__(self, diretorio):
        self.privada = os.path.join(diretorio, "privada.pem")
        self.publica = os.path.join(diretorio, "publica.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                        "rsa_keygen_bits:2048", "-out", self.privada], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "pkey", "-in", self.privada, "-pubout", "-out", self.publica],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def decifrar(self, dados):
        """OAEP (SHA-1) decryption with the private key; None when it fails."""
        r = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", self.privada,
                            "-pkeyopt", "rsa_padding_mode:oaep"], input=dados,
                           capture_output=True)
        return r.stdout if r.returncode == 0 else None


def servir_consultas(conexao, a, registro):
    while True:
        comando = ler_pacote(conexao, registro)
        if comando is None or comando[1][:1] == b"\x01":  # closed, or COM_QUIT
            return
        if comando[1][:1] != b"\x03":  # anything but a query: OK
            conexao.sendall(ok(comando[0] + 1))
            continue
        if a.sem_infile:
            conexao.sendall(resultado_ok(comando[0] + 1))
            continue
        # LOAD DATA LOCAL INFILE: the client is asked for the file; every packet it sends
        # until the empty one that ends a file is recorded.
        seq = comando[0] + 1
        conexao.sendall(pacote(seq, b"\xfb" + a.arquivo_pedido.encode()))
        while True:
            parte = ler_pacote(conexao, registro)
            if parte is None:
                return
            seq = parte[0]
            if not parte[1]:
                break
        conexao.sendall(ok(seq + 1))


def atender(conexao, a, chaves, registro):
    plugin = {"trocar": "mysql_native_password", "aceitar": "mysql_native_password"}.get(
        a.modo, "caching_sha2_password")
    conexao.sendall(pacote(0, saudacao(plugin)))
    resposta = ler_pacote(conexao, registro)
    if resposta is None:
        return
    seq = resposta[0] + 1
    if a.modo == "trocar":
        # Switch to the plugin that sends the password itself.
        conexao.sendall(pacote(seq, b"\xfe" + a.plugin.encode() + b"\x00"))
        resposta = ler_pacote(conexao, registro)
        if resposta is not None:
            conexao.sendall(erro_acesso(resposta[0] + 1))
        return
    if a.modo == "aceitar":
        conexao.sendall(ok(seq))
        servir_consultas(conexao, a, registro)
        return
    if a.modo == "sha2-rapida":
        if resposta_autenticacao(resposta[1]) != scramble_sha2(a.senha.encode(), SEMENTE):
            conexao.sendall(erro_acesso(seq))
            return
        conexao.sendall(pacote(seq, b"\x01\x03") + ok(seq + 1))
        a.sem_infile = True
        servir_consultas(conexao, a, registro)
        return
    # sha2-completa: "perform full authentication".
    conexao.sendall(pacote(seq, b"\x01\x04"))
    while True:
        resposta = ler_pacote(conexao, registro)
        if resposta is None:
            return
        seq = resposta[0] + 1
        if resposta[1] == b"\x02":  # the client asks for the server's public key
            with open(chaves.publica, "rb") as f:
                conexao.sendall(pacote(seq, b"\x01" + f.read()))
            continue
        decifrado = chaves.decifrar(resposta[1])
        if decifrado is not None:
            senha = bytes(c ^ SEMENTE[i % len(SEMENTE)] for i, c in enumerate(decifrado))
            registro.write(b"\nDECIFRADO:" + senha + b"\n")
            registro.flush()
        conexao.sendall(erro_acesso(seq))
        return


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--arquivo-porta", required=True)
    p.add_argument("--registro", required=True)
    p.add_argument("--modo", default="trocar",
                   choices=["trocar", "sha2-completa", "sha2-rapida", "aceitar"])
    p.add_argument("--plugin", default="mysql_clear_password")
    p.add_argument("--senha", default="", help="the password that sha2-rapida accepts")
    p.add_argument("--arquivo-pedido", default="/etc/passwd",
                   help="the file that aceitar asks the client for")
    p.add_argument("--sem-infile", action="store_true")
    p.add_argument("--chave-publica", help="sha2-completa: also write its public key here")
    a = p.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))  # the key pair's directory goes too
    with tempfile.TemporaryDirectory() as diretorio:
        chaves = Chaves(diretorio) if a.modo == "sha2-completa" else None
        if chaves is not None and a.chave_publica:
            with open(chaves.publica, "rb") as f, open(a.chave_publica + ".tmp", "wb") as g:
                g.write(f.read())
            os.rename(a.chave_publica + ".tmp", a.chave_publica)
        servidor = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        servidor.bind(("127.0.0.1", 0))
        servidor.listen(4)
        temporario = a.arquivo_porta + ".tmp"
        with open(temporario, "w") as f:
            f.write("%d\n" % servidor.getsockname()[1])
        os.rename(temporario, a.arquivo_porta)
        with open(a.registro, "ab") as registro:
            while True:
                conexao, _ = servidor.accept()
                with conexao:
                    try:
                        atender(conexao, a, chaves, registro)
                    except OSError:
                        pass


if __name__ == "__main__":
    main()
