#!/usr/bin/env python3
"""atualizador-cli.exe parametros under Wine with the libmariadb.dll that ships with it, against
the throwaway MariaDB (and the fake server of the test support), both started here on the Linux
side on 127.0.0.1. Run by CTest with:
  parametros_mariadb.py --cli atualizador-cli.exe --libmariadb libmariadb.dll
      --cli-linux atualizador-cli --wine wine-teste --mariadb mariadb-temporario
      --falso mysql_falso.py
and ATUALIZADOR_WINEPREFIX naming the prefix that wine-teste uses.
"""

import argparse
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "http"))
from prontidao import esperar_porta  # noqa: E402

ARGS = None

SEMENTE = """
INSERT INTO AppEmpresa VALUES (12, 'loja.example:3306', 'loja_ção', 'vadadi', 'segredo Ç#1');
INSERT INTO AppEmpresa VALUES (12, 'segunda.example', 'segunda', 'x', 'y');
INSERT INTO AppEmpresa VALUES (-5, 'negativa.example', 'neg', 'n', 'pn');
"""

PROGRAMA = "Programa MariaDB"  # folder under drive_c holding atualizador-cli.exe and the DLL


def prefixo():
    return os.environ["ATUALIZADOR_WINEPREFIX"]


def windows(caminho_unix):
    """The Windows name of a Linux path (Wine's Z: drive is the Linux root)."""
    return "Z:" + caminho_unix.replace("/", "\\")


def ler_texto(caminho):
    with open(caminho, encoding="utf-8") as f:
        return f.read().strip()


def ler_bytes(caminho):
    with open(caminho, "rb") as f:
        return f.read()


class Servidores:
    """The throwaway MariaDB (with TLS) for the whole file."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="atualizador-wine-mariadb-")
        semente = os.path.join(self.dir, "semente.sql")
        with open(semente, "w", encoding="utf-8") as f:
            f.write(SEMENTE)
        self.banco = os.path.join(self.dir, "banco")
        os.makedirs(self.banco)
        subprocess.run([ARGS.mariadb, "start", "--tls", self.banco, semente], check=True,
                       stdout=subprocess.DEVNULL, timeout=180)
        self.porta = ler_texto(os.path.join(self.banco, "porta"))
        self.senha = ler_texto(os.path.join(self.banco, "senha"))
        self.senha_ed25519 = "ed25519 senha Ç"
        self.admin("INSTALL SONAME 'auth_ed25519'; "
                   "CREATE USER 'assinado'@'127.0.0.1' IDENTIFIED VIA ed25519 USING "
                   "PASSWORD('%s'); GRANT SELECT ON central.* TO 'assinado'@'127.0.0.1';"
                   % self.senha_ed25519)

    def admin(self, sql):
        subprocess.run(["mariadb", "--no-defaults", "-S",
                        os.path.join(self.banco, "mariadbd.sock"), "-u",
                        subprocess.run(["id", "-un"], capture_output=True, text=True,
                                       check=True).stdout.strip(), "central", "-e", sql],
                       check=True, timeout=60)

    def parar(self):
        subprocess.run([ARGS.mariadb, "stop", self.banco], timeout=120)
        shutil.rmtree(self.dir, ignore_errors=True)


SERVIDORES = None


class BaseParametros(unittest.TestCase):
    """A program folder with atualizador-cli.exe and the DLL; old files made by the Linux build."""

    @classmethod
    def setUpClass(cls):
        cls.programa = os.path.join(prefixo(), "drive_c", PROGRAMA)
        shutil.rmtree(cls.programa, ignore_errors=True)
        os.makedirs(cls.programa)
        shutil.copy(ARGS.cli, os.path.join(cls.programa, "atualizador-cli.exe"))
        shutil.copy(ARGS.libmariadb, os.path.join(cls.programa, "libmariadb.dll"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.programa, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="atualizador-wine-parametros-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def conta(self, **mudancas):
        c = {"ATUALIZADOR_CENTRAL_HOSTNAME": "127.0.0.1:" + SERVIDORES.porta,
             "ATUALIZADOR_CENTRAL_DATABASE": "central",
             "ATUALIZADOR_CENTRAL_USER_NAME": "atualizador",
             "ATUALIZADOR_CENTRAL_PASSWORD": SERVIDORES.senha}
        c.update(mudancas)
        return c

    def antigo(self, nome, linhas):
        """An old parameters file in a folder of its own; its path."""
        pasta = os.path.join(self.dir, nome)
        os.makedirs(pasta)
        arquivo = os.path.join(pasta, "Parametros.DAT")
        r = subprocess.run([ARGS.cli_linux, "gravar", arquivo], input=linhas.encode("utf-8"),
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return arquivo

    def windows_parametros(self, arquivo, ambiente):
        env = dict(os.environ)
        env.update(ambiente)
        return subprocess.run(
            [ARGS.wine, "C:\\%s\\atualizador-cli.exe" % PROGRAMA, "parametros",
             windows(arquivo), "--sim"], capture_output=True, env=env, timeout=120)

    def linux_parametros(self, arquivo, ambiente):
        env = dict(os.environ)
        env.update(ambiente)
        return subprocess.run([ARGS.cli_linux, "parametros", arquivo, "--sim"],
                              capture_output=True, env=env, timeout=120)

    def ler(self, arquivo):
        r = subprocess.run([ARGS.cli_linux, "ler", "--mostrar-senha", arquivo],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode("utf-8")


class ParametrosNoWine(BaseParametros):
    def test_reescreve_como_o_linux(self):
        """The company's first row, accented and with a unit, byte for byte as on Linux; and an
        ed25519 account connects."""
        casos = [
            ("senha", "IDEmpresa=12\nIDUnidade=3\n", self.conta()),
            ("ed25519", "IDEmpresa=-5\n",
             self.conta(ATUALIZADOR_CENTRAL_USER_NAME="assinado",
                        ATUALIZADOR_CENTRAL_PASSWORD=SERVIDORES.senha_ed25519)),
        ]
        for descricao, linhas, conta in casos:
            with self.subTest(descricao):
                no_windows = self.antigo(descricao + "-windows", linhas)
                no_linux = self.antigo(descricao + "-linux", linhas)
                r = self.windows_parametros(no_windows, conta)
                erro = r.stderr.decode("utf-8", "replace")
                self.assertEqual(r.returncode, 0, erro)
                self.assertIn("OK!  Arquivo de Parâmetros criado com Sucesso!", erro)
                r = self.linux_parametros(no_linux, conta)
                self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
                self.assertEqual(ler_bytes(no_windows), ler_bytes(no_linux))
                self.assertEqual(sorted(os.listdir(os.path.dirname(no_windows))),
                                 ["Parametros.DAT"])
        self.assertEqual(self.ler(os.path.join(self.dir, "senha-windows", "Parametros.DAT")),
                         "IDEmpresa=12\nIDUnidade=3\nDriverName=MySQL\n"
                         "HostName=loja.example:3306\nDatabase=loja_ção\nUser_Name=vadadi\n"
                         "Password=segredo Ç#1\nBlobSize=-1\nLocaleCode=0000\n"
                         "Compressed=False\nEncrypted=False\n\n")

    def test_arquivo_temporario_nao_e_de_mais_ninguem(self):
        """While the program waits for the server, its temporary file already exists, for its
        owner alone: under Wine a file's DACL is its Unix mode, and Everyone is the "other"
        bits, so none of those, although the old file and the directory's default let others
        read. (Wine adds the Unix group's bits of its own accord.)"""
        mudo = ServidorMudo()
        try:
            arquivo = self.antigo("temporario", "IDEmpresa=12\n")
            os.chmod(arquivo, 0o644)
            antes = ler_bytes(arquivo)
            env = dict(os.environ)
            env.update(self.conta(ATUALIZADOR_CENTRAL_HOSTNAME="127.0.0.1:" + mudo.porta))
            processo = subprocess.Popen(
                [ARGS.wine, "C:\\%s\\atualizador-cli.exe" % PROGRAMA, "parametros",
                 windows(arquivo), "--sim"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, env=env)
            try:
                pasta = os.path.dirname(arquivo)
                temporarios = []
                # Until it shows or the program ends: Wine may take long to start it.
                for _ in range(3600):
                    temporarios = [n for n in os.listdir(pasta) if n.endswith(".parcial")]
                    if temporarios or processo.poll() is not None:
                        break
                    time.sleep(0.05)
                self.assertEqual(len(temporarios), 1, "o arquivo temporário não apareceu")
                modo = stat.S_IMODE(os.stat(os.path.join(pasta, temporarios[0])).st_mode)
                self.assertEqual(modo & 0o007, 0, oct(modo))
            finally:
                processo.kill()
                processo.wait(timeout=30)
            self.assertEqual(ler_bytes(arquivo), antes)
        finally:
            mudo.parar()

    def test_falha_deixa_o_arquivo_antigo(self):
        casos = [
            ("senha errada", "IDEmpresa=12\n",
             self.conta(ATUALIZADOR_CENTRAL_PASSWORD="QZsenhaErrada7"), "Access denied for user"),
            ("empresa sem linha", "IDEmpresa=4242\n", self.conta(),
             "Empresa 4242 não encontrada no banco central."),
        ]
        for descricao, linhas, conta, texto in casos:
            with self.subTest(descricao):
                arquivo = self.antigo(descricao.replace(" ", "-"), linhas)
                antes = ler_bytes(arquivo)
                r = self.windows_parametros(arquivo, conta)
                erro = r.stderr.decode("utf-8", "replace")
                self.assertEqual(r.returncode, 1, erro)
                self.assertIn(texto, erro)
                self.assertNotIn("QZsenhaErrada7", erro)
                self.assertEqual(ler_bytes(arquivo), antes)
                self.assertEqual(os.listdir(os.path.dirname(arquivo)), ["Parametros.DAT"])


class ServidorMudo:
    """Accepts connections on 127.0.0.1 and never answers: the program waits in its connect
    while the test looks at the directory."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(4)
        self.porta = str(self.socket.getsockname()[1])

    def parar(self):
        self.socket.close()


class ServidorFalso:
    """mysql_falso.py on 127.0.0.1: it asks for a method that sends the password as typed and
    records every byte it receives."""

    def __init__(self, dir_trabalho, plugin, *opcoes):
        nome = "-".join((plugin,) + opcoes).replace("/", "_")
        self.registro = os.path.join(dir_trabalho, "registro-" + nome)
        porta = os.path.join(dir_trabalho, "porta-" + nome)
        self.processo = subprocess.Popen(
            [sys.executable, ARGS.falso, "--arquivo-porta", porta, "--registro", self.registro,
             "--plugin", plugin, *opcoes])
        self.porta = esperar_porta(porta, self.processo, "o servidor MySQL falso")

    def recebido(self):
        return ler_bytes(self.registro) if os.path.exists(self.registro) else b""

    def pacotes(self):
        """The bodies of the packets the clients sent, in order."""
        dados, corpos = self.recebido(), []
        while len(dados) >= 4:
            tamanho = int.from_bytes(dados[:3], "little")
            corpos.append(dados[4:4 + tamanho])
            dados = dados[4 + tamanho:]
        return corpos

    def parar(self):
        self.processo.terminate()
        self.processo.wait(timeout=10)


class SenhaProtegidaNoWine(BaseParametros):
    """The library's own protections, as the program sets them, hold with this DLL under Wine."""

    SENHA = "QZsenhaCentral9"

    def test_metodo_que_envia_a_senha_e_recusado(self):
        """A switch to a method that sends the password as typed, and caching_sha2_password's
        full authentication without TLS (the password encrypted with a key the server sends,
        which the fake server decrypts into its record when it gets it)."""
        casos = [
            ("mysql_clear_password",),
            ("dialog",),
            ("mysql_clear_password", "--modo", "sha2-completa"),
        ]
        for caso in casos:
            with self.subTest(" ".join(caso)):
                falso = ServidorFalso(self.dir, *caso)
                try:
                    arquivo = self.antigo("-".join(caso), "IDEmpresa=12\n")
                    antes = ler_bytes(arquivo)
                    r = self.windows_parametros(arquivo, self.conta(
                        ATUALIZADOR_CENTRAL_HOSTNAME="127.0.0.1:" + falso.porta,
                        ATUALIZADOR_CENTRAL_PASSWORD=self.SENHA))
                    erro = r.stderr.decode("utf-8", "replace")
                    recebido = falso.recebido()
                    self.assertTrue(recebido, "o programa nem conectou ao servidor falso")
                    self.assertNotIn(self.SENHA.encode(), recebido)
                    # Not even asked for: the server's own key (caching_sha2_password's
                    # request, one byte 2), which the password would then be encrypted with.
                    self.assertNotIn(b"\x02", falso.pacotes(), erro)
                    self.assertEqual(r.returncode, 1, erro)
                    self.assertIn("A senha não foi enviada", erro)
                    self.assertEqual(ler_bytes(arquivo), antes)
                finally:
                    falso.parar()

    def test_pedido_de_arquivo_local_nao_recebe_nada(self):
        """A server that accepts any login and answers the query with a request for a local
        file (LOAD DATA LOCAL INFILE) gets no byte of it."""
        segredo = os.path.join(self.dir, "segredo.txt")
        with open(segredo, "w", encoding="utf-8") as f:
            f.write("QZconteudoSecreto\n")
        falso = ServidorFalso(self.dir, "mysql_native_password", "--modo", "aceitar",
                              "--arquivo-pedido", windows(segredo))
        try:
            arquivo = self.antigo("infile", "IDEmpresa=12\n")
            antes = ler_bytes(arquivo)
            r = self.windows_parametros(arquivo, self.conta(
                ATUALIZADOR_CENTRAL_HOSTNAME="127.0.0.1:" + falso.porta))
            self.assertEqual(r.returncode, 1, r.stderr.decode("utf-8", "replace"))
            recebido = falso.recebido()
            self.assertIn(b"SELECT HostName", recebido, "a consulta não chegou ao servidor falso")
            self.assertNotIn(b"QZconteudoSecreto", recebido)
            self.assertEqual(ler_bytes(arquivo), antes)
        finally:
            falso.parar()

    def tls(self, descricao, host, ca=None):
        """parametros with CentralTLS=1 (and CentralCA when given); the result, the old file
        checked to be unchanged on a failure."""
        arquivo = self.antigo(descricao.replace(" ", "-"), "IDEmpresa=12\n")
        antes = ler_bytes(arquivo)
        conta = self.conta(ATUALIZADOR_CENTRAL_HOSTNAME=host, ATUALIZADOR_CENTRAL_TLS="1")
        if ca:
            conta["ATUALIZADOR_CENTRAL_CA"] = windows(ca)
        r = self.windows_parametros(arquivo, conta)
        if r.returncode != 0:
            self.assertEqual(ler_bytes(arquivo), antes)
        return r

    def test_tls_verificado(self):
        """Verification against the system's store, where Wine keeps the test CA as Windows
        would: refused while the store lacks the CA, and by a server without TLS; connected
        once the CA is a trusted root. By the name localhost: Wine's check of the server's name
        does not look at the certificate's IP address."""
        mariadb = "localhost:" + SERVIDORES.porta
        ca = os.path.join(SERVIDORES.banco, "tls", "ca.pem")
        falso = ServidorFalso(self.dir, "mysql_native_password")
        try:
            r = self.tls("CA fora do repositório", mariadb)
            erro = r.stderr.decode("utf-8", "replace")
            self.assertEqual(r.returncode, 1, erro)
            self.assertIn("TLS/SSL error", erro)
            self.assertEqual(self.ca_raiz("--instalar", ca), 0)
            try:
                r = self.tls("CA no repositório", mariadb)
                self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
                r = self.tls("servidor sem TLS", "127.0.0.1:" + falso.porta)
                self.assertEqual(r.returncode, 1, r.stderr.decode("utf-8", "replace"))
            finally:
                self.ca_raiz("--remover", ca)
            self.assertNotIn(SERVIDORES.senha.encode(), falso.recebido())
        finally:
            falso.parar()

    def test_tls_com_arquivo_de_ca(self):
        """CentralCA: the server's CA connects, another CA is refused. Wine's crypt32 cannot
        build the chain engine that Connector/C makes for a CA file (an exclusive root:
        CertCreateCertificateChainEngine fails with E_INVALIDARG), so under Wine every
        connection with CentralCA fails alike and this test is skipped; the verification itself
        is shown through the system store above."""
        mariadb = "127.0.0.1:" + SERVIDORES.porta
        r = self.tls("CA do servidor", mariadb, os.path.join(SERVIDORES.banco, "tls", "ca.pem"))
        erro = r.stderr.decode("utf-8", "replace")
        if "CertCreateCertificateChainEngine" in erro:
            self.skipTest("Wine não verifica com um arquivo de CA: " + erro.strip().splitlines()[-1])
        self.assertEqual(r.returncode, 0, erro)
        outra = os.path.join(self.dir, "outra-ca.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        os.path.join(self.dir, "outra-chave.pem"), "-out", outra, "-days", "2",
                        "-subj", "/CN=CA de teste do atualizador"],
                       check=True, capture_output=True, timeout=60)
        r = self.tls("outra CA", mariadb, outra)
        self.assertEqual(r.returncode, 1, r.stderr.decode("utf-8", "replace"))

    def ca_raiz(self, acao, ca):
        return subprocess.run([ARGS.wine, windows(os.path.abspath(ARGS.ca_raiz)), acao,
                               windows(ca)], capture_output=True, timeout=60).returncode


def main():
    global ARGS, SERVIDORES
    p = argparse.ArgumentParser()
    for opcao in ("--cli", "--libmariadb", "--cli-linux", "--wine", "--mariadb", "--falso",
                  "--ca-raiz"):
        p.add_argument(opcao, required=True)
    ARGS, resto = p.parse_known_args()
    for arquivo in (ARGS.cli, ARGS.libmariadb, ARGS.cli_linux):
        if not os.path.isfile(arquivo):
            print("parametros_mariadb: falta %s (make windows e o build default o constroem)"
                  % arquivo, file=sys.stderr)
            return 1
    ARGS.wine = os.path.abspath(ARGS.wine)
    SERVIDORES = Servidores()
    try:
        programa = unittest.main(argv=[sys.argv[0]] + resto, exit=False, verbosity=2)
    finally:
        SERVIDORES.parar()
    return 0 if programa.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
