#!/usr/bin/env python3
"""A fake MySQL server for the tests: it greets like a real one, then asks the client to switch
to an authentication method that sends the password as typed, and records what it receives.

  mysql_falso.py --arquivo-porta FILE --registro FILE [--plugin mysql_clear_password]

It listens on 127.0.0.1 (a port the system picks, written to --arquivo-porta once it listens,
under a temporary name and renamed), serves one connection after the other, appends every byte
that a client sends to --registro, and ends each connection with an "access denied" error.
SIGTERM stops it. Standard library only.
"""

import argparse
import os
import socket
import struct


def pacote(seq, corpo):
    return struct.pack("<I", len(corpo))[:3] + bytes([seq]) + corpo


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


def saudacao():
    # Protocol 10; capabilities: long password, connect with db, protocol 41, secure connection,
    # plugin auth (no TLS); charset utf8mb4; the first method offered is the harmless one.
    capacidades = 0x1 | 0x8 | 0x200 | 0x8000 | 0x80000
    semente = b"abcdefgh" + b"ijklmnopqrst"
    return (b"\x0a" + b"5.5.5-10.11.0-falso\x00" + struct.pack("<I", 1) + semente[:8] + b"\x00" +
            struct.pack("<H", capacidades & 0xFFFF) + b"\x2d" + struct.pack("<H", 2) +
            struct.pack("<H", capacidades >> 16) + bytes([21]) + b"\x00" * 10 + semente[8:] +
            b"\x00" + b"mysql_native_password\x00")


def atender(conexao, plugin, registro):
    conexao.sendall(pacote(0, saudacao()))
    resposta = ler_pacote(conexao, registro)
    if resposta is None:
        return
    # Switch to the plugin that sends the password itself.
    conexao.sendall(pacote(resposta[0] + 1, b"\xfe" + plugin.encode() + b"\x00"))
    resposta = ler_pacote(conexao, registro)
    if resposta is None:
        return
    erro = b"\xff" + struct.pack("<H", 1045) + b"#28000" + b"Access denied (servidor falso)"
    conexao.sendall(pacote(resposta[0] + 1, erro))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--arquivo-porta", required=True)
    p.add_argument("--registro", required=True)
    p.add_argument("--plugin", default="mysql_clear_password")
    a = p.parse_args()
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
                    atender(conexao, a.plugin, registro)
                except OSError:
                    pass


if __name__ == "__main__":
    main()
