"""Waiting for a server or proxy that a test started: by what it does, never by a fixed time.

The test servers (servidor_http.py, proxy_teste.py, mysql_falso.py) write their port to a file
once they are ready for what the tests ask of them. esperar_porta waits for that file while the
process lives; the limit is only a backstop for a process that hangs, and running out of it fails
with a message that names the server.
"""

import os
import time

LIMITE = 180  # seconds; a busy machine is slow, not this slow


def esperar_porta(arquivo, processo, nome, limite=LIMITE):
    """The port that `processo` wrote to `arquivo`, as text; RuntimeError when it ended first or
    never wrote it."""
    fim = time.monotonic() + limite
    while time.monotonic() < fim:
        if os.path.exists(arquivo):
            with open(arquivo) as f:
                porta = f.read().strip()
            if porta:
                return porta
        if processo.poll() is not None:
            raise RuntimeError("%s terminou antes de ficar pronto (código %s)"
                               % (nome, processo.returncode))
        time.sleep(0.05)
    raise RuntimeError("%s não ficou pronto em %d s" % (nome, limite))
