#!/usr/bin/env python3
"""A TCP relay on loopback that adds a fixed delay each way, for benchmarks of slow links.

  relay_latencia.py --destino PORT --atraso-ms MS --arquivo-porta FILE [--porta 0]
                    [--max-conexoes N] [--duracao-maxima S] [--bits-por-segundo N]

It listens on 127.0.0.1 (--porta; 0: the system picks one), writes the port number and a newline
to --arquivo-porta once it listens (under a temporary name, then renamed), and relays every
connection to 127.0.0.1:--destino. Each piece of data is passed on --atraso-ms after it arrived,
in both directions, in order, so a request and its answer take a round trip of twice the delay.
A new connection's first bytes also wait for the TCP handshake that a real link of that delay
would cost (one round trip), so that a connection costs what it costs on such a link.

With --bits-por-segundo, the link is held to that rate in each direction, shared by all the
connections at once, as one office's line is: each piece leaves no sooner than the pieces before
it (of any connection, in that direction) have had their time on the line.

Bounded: only loopback addresses, at most --max-conexoes connections at a time (others are
closed at once), at most 4 MiB waiting in each direction of a connection (reading pauses beyond),
and the relay ends by itself after --duracao-maxima seconds. SIGTERM or SIGINT stop it.
"""

import argparse
import asyncio
import os
import signal
import time

PEDACO = 64 * 1024
MAX_EM_ESPERA = 4 * 1024 * 1024 // PEDACO  # pieces waiting in each direction


class Linha:
    """The line of one direction held to a rate: when the next piece may leave it."""

    def __init__(self, bytes_por_segundo):
        self.bytes_por_segundo = bytes_por_segundo
        self.livre = 0.0  # monotonic time at which the line is free again

    async def passar(self, tamanho):
        if not self.bytes_por_segundo:
            return
        agora = time.monotonic()
        inicio = max(agora, self.livre)
        self.livre = inicio + tamanho / self.bytes_por_segundo
        espera = self.livre - agora
        if espera > 0:
            await asyncio.sleep(espera)


async def passar(leitor, escritor, atraso, inicio_minimo, linha):
    """Copies leitor to escritor, each piece atraso seconds after it was read, never before
    inicio_minimo (a monotonic time), at the pace of linha."""
    fila = asyncio.Queue(MAX_EM_ESPERA)

    async def ler():
        try:
            while True:
                dados = await leitor.read(PEDACO)
                await fila.put((time.monotonic() + atraso, dados))
                if not dados:
                    return
        except (ConnectionError, OSError):
            await fila.put((time.monotonic() + atraso, b""))

    async def escrever():
        try:
            while True:
                quando, dados = await fila.get()
                espera = max(quando, inicio_minimo) - time.monotonic()
                if espera > 0:
                    await asyncio.sleep(espera)
                if dados:
                    await linha.passar(len(dados))
                if not dados:
                    if escritor.can_write_eof():
                        escritor.write_eof()
                    return
                escritor.write(dados)
                await escritor.drain()
        except (ConnectionError, OSError):
            pass

    await asyncio.gather(ler(), escrever())


async def principal(args):
    atraso = args.atraso_ms / 1000.0
    abertas = 0
    ida = Linha(args.bits_por_segundo / 8.0)
    volta = Linha(args.bits_por_segundo / 8.0)

    async def atender(leitor_cliente, escritor_cliente):
        nonlocal abertas
        if abertas >= args.max_conexoes:
            escritor_cliente.close()
            return
        abertas += 1
        # The client's first bytes reach the server after a handshake (one round trip) and the
        # way there (one delay).
        inicio = time.monotonic() + 3 * atraso
        escritor_servidor = None
        try:
            leitor_servidor, escritor_servidor = await asyncio.open_connection(
                "127.0.0.1", args.destino)
            await asyncio.gather(
                passar(leitor_cliente, escritor_servidor, atraso, inicio, ida),
                passar(leitor_servidor, escritor_cliente, atraso, 0.0, volta))
        except (ConnectionError, OSError, asyncio.CancelledError):
            pass  # a peer went away, or the relay is stopping
        finally:
            abertas -= 1
            for e in (escritor_cliente, escritor_servidor):
                if e is not None:
                    e.close()

    servidor = await asyncio.start_server(atender, "127.0.0.1", args.porta)
    porta = servidor.sockets[0].getsockname()[1]
    temporario = args.arquivo_porta + ".tmp"
    with open(temporario, "w") as f:
        f.write("%d\n" % porta)
    os.replace(temporario, args.arquivo_porta)

    fim = asyncio.Event()
    laco = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        laco.add_signal_handler(s, fim.set)
    laco.call_later(args.duracao_maxima, fim.set)
    async with servidor:
        await fim.wait()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--destino", type=int, required=True, help="port on 127.0.0.1 to relay to")
    p.add_argument("--atraso-ms", type=float, required=True, help="delay each way")
    p.add_argument("--arquivo-porta", required=True)
    p.add_argument("--porta", type=int, default=0)
    p.add_argument("--max-conexoes", type=int, default=64)
    p.add_argument("--duracao-maxima", type=float, default=1800.0)
    p.add_argument("--bits-por-segundo", type=float, default=0.0,
                   help="the link's rate in each direction; 0: unlimited")
    args = p.parse_args()
    if args.bits_por_segundo < 0:
        p.error("--bits-por-segundo não pode ser negativo")
    if not 0 <= args.atraso_ms <= 10000:
        p.error("--atraso-ms entre 0 e 10000")
    asyncio.run(principal(args))


if __name__ == "__main__":
    main()
