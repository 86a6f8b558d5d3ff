#!/usr/bin/env python3
"""atualizador-cli.exe end to end under Wine, against the test HTTP server on loopback.

The server runs on the Linux side (Wine's programs reach it on 127.0.0.1); the files of the
install directory are read back through the prefix's drive_c. Run by CTest with:
  ponta_a_ponta.py --cli atualizador-cli.exe --cli-linux atualizador-cli --wine wine-teste
                   --servidor servidor_http.py --marcadora biblioteca_marcadora.dll
and ATUALIZADOR_WINEPREFIX naming the prefix that wine-teste uses.
"""

import argparse
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "http"))
from prontidao import esperar_porta  # noqa: E402

ARGS = None

DLLS = ["dbxdrivers.ini", "dbxconnections.ini", "dbxmys.dll", "libmysql.dll", "libeay32.dll"]
RELEASE = ["cef_sandbox.lib", "chrome_elf.dll", "d3dcompiler_47.dll", "libcef.dll", "libcef.lib",
           "libEGL.dll", "libGLESv2.dll", "snapshot_blob.bin", "v8_context_snapshot.bin",
           "vk_swiftshader.dll", "vk_swiftshader_icd.json", "vulkan-1.dll"]
RESOURCES = ["chrome_100_percent.pak", "chrome_200_percent.pak", "icudtl.dat", "Resiurces.txt",
             "resources.pak"]
LOCALES = ["af", "am", "ar", "bg", "bn", "ca", "cs", "da", "de", "el", "en-GB", "en-US", "es-419",
           "es", "et", "fa", "fi", "fil", "fr", "gu", "he", "hi", "hr", "hu", "id", "it", "ja",
           "kn", "ko", "lt", "lv", "ml", "mr", "ms", "nb", "nl", "pl", "pt-BR", "pt-PT", "ro",
           "ru", "sk", "sl", "sr", "sv", "sw", "ta", "te", "th", "tr", "uk", "ur", "vi", "zh-CN",
           "zh-TW"]

# (remote directory, name, local directory relative to the install directory)
PLANO = (
    [("download/vadadi", "REZERODuzozi.exe", "")]
    + [("download/dll", n, "") for n in DLLS]
    + [("download", "amcap.exe", "")]
    + [("download/vadadi", "ZODEZEVavodEze.exe", "WhatsApp")]
    + [("download/dll", n, "WhatsApp") for n in DLLS]
    + [("download/zapruntime/Release", n, "WhatsApp") for n in RELEASE]
    + [("download/zapruntime/Resources", n, "WhatsApp") for n in RESOURCES]
    + [("download/zapruntime/Resources/locales", n + ".pak", "WhatsApp/locales")
       for n in LOCALES]
)

# Not in the ANSI code page's reach when damaged: the run must get it through wmain.
INSTALACAO = "ZELMOR Vadadi ção"


def prefixo():
    return os.environ["ATUALIZADOR_WINEPREFIX"]


def wine(argumentos, entrada=None, ambiente=None, timeout=240):
    env = dict(os.environ)
    env.update(ambiente or {})
    return subprocess.run([ARGS.wine] + argumentos, input=entrada, capture_output=True, env=env,
                          timeout=timeout)


def linux(argumentos, entrada=None):
    return subprocess.run([ARGS.cli_linux] + argumentos, input=entrada, capture_output=True,
                          timeout=60)


def windows(caminho_unix):
    """The Windows name of a Linux path (Wine's Z: drive is the Linux root)."""
    return "Z:" + caminho_unix.replace("/", "\\")


def ler_texto(caminho):
    with open(caminho, encoding="utf-8") as f:
        return f.read().strip()


class ServidorHttp:
    def __init__(self, raiz, dir_trabalho, extras=()):
        self.log = os.path.join(dir_trabalho, "http.log")
        self.controle = os.path.join(dir_trabalho, "controle.json")
        porta = os.path.join(dir_trabalho, "http.porta")
        self.processo = subprocess.Popen(
            [sys.executable, ARGS.servidor, "--raiz", raiz, "--arquivo-porta", porta,
             "--log", self.log, "--controle", self.controle, "--sair-com-o-pai", *extras])
        self.url = "http://127.0.0.1:%s/" % esperar_porta(porta, self.processo,
                                                          "o servidor HTTP de teste")

    def requisicoes(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]

    def comportamentos(self, tabela):
        with open(self.controle + ".tmp", "w", encoding="utf-8") as f:
            json.dump(tabela, f)
        os.replace(self.controle + ".tmp", self.controle)

    def limpar_log(self):
        open(self.log, "w").close()

    def parar(self):
        self.processo.terminate()
        self.processo.wait(timeout=10)


class AtualizacaoNoWine(unittest.TestCase):
    """One run with every option; the tests look at what it left."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="atualizador-wine-")
        raiz = os.path.join(cls.dir, "raiz")
        aleatorio = random.Random(85)
        cls.conteudos = {}
        for i, (remoto, nome, local) in enumerate(PLANO):
            # Mostly small files, one of a few megabytes, all bytes values present.
            tamanho = 3 * 1024 * 1024 + 7 if i == 3 else aleatorio.randrange(2, 70000)
            dados = bytes(aleatorio.getrandbits(8) for _ in range(min(tamanho, 4096)))
            dados = (dados * (tamanho // max(len(dados), 1) + 1))[:tamanho]
            if nome.endswith((".exe", ".dll")):
                dados = b"MZ" + dados[2:]  # executables and libraries carry their signature
            os.makedirs(os.path.join(raiz, remoto), exist_ok=True)
            with open(os.path.join(raiz, remoto, nome), "wb") as f:
                f.write(dados)
            cls.conteudos[(remoto, nome)] = dados
        cls.servidor = ServidorHttp(raiz, cls.dir)
        cls.instalacao = os.path.join(prefixo(), "drive_c", INSTALACAO)
        shutil.rmtree(cls.instalacao, ignore_errors=True)
        cls.desktops = glob.glob(os.path.join(prefixo(), "drive_c", "users", "*", "Desktop"))
        for d in cls.desktops:
            for lnk in glob.glob(os.path.join(d, "*.lnk")):
                os.remove(lnk)
        cls.inicio = time.monotonic()
        cls.r = wine([ARGS.cli, "atualizar", "--dlls", "--whatsapp", "--diretorio",
                      "C:\\" + INSTALACAO],
                     ambiente={"ATUALIZADOR_URL_SERVIDOR": cls.servidor.url})
        cls.duracao = time.monotonic() - cls.inicio

    @classmethod
    def tearDownClass(cls):
        cls.servidor.parar()
        shutil.rmtree(cls.dir, ignore_errors=True)
        shutil.rmtree(cls.instalacao, ignore_errors=True)
        for d in cls.desktops:
            for lnk in glob.glob(os.path.join(d, "*.lnk")):
                os.remove(lnk)

    def test_termina_com_sucesso(self):
        self.assertEqual(self.r.returncode, 0, self.r.stderr.decode("utf-8", "replace"))
        self.assertIn("Download realizado com sucesso!", self.r.stderr.decode("utf-8"))

    def test_os_85_arquivos_chegam_iguais_no_diretorio_acentuado(self):
        self.assertEqual(len(PLANO), 85)
        for remoto, nome, local in PLANO:
            with self.subTest(arquivo=remoto + "/" + nome, local=local):
                caminho = os.path.join(self.instalacao, local, nome)
                self.assertTrue(os.path.isfile(caminho), caminho)
                with open(caminho, "rb") as f:
                    self.assertEqual(f.read(), self.conteudos[(remoto, nome)])
        sobras = [n for _, _, ns in os.walk(self.instalacao) for n in ns if n.endswith(".parcial")]
        self.assertEqual(sobras, [])

    def test_pastas_do_aplicativo_so_com_o_aplicativo(self):
        # The updater's own files (log, lock, notes) are all in .atualizador.
        achados = set()
        for raiz, pastas, nomes in os.walk(self.instalacao):
            relativo = os.path.relpath(raiz, self.instalacao)
            if relativo == ".":
                self.assertIn(".atualizador", pastas)
                pastas.remove(".atualizador")
                relativo = ""
            for n in nomes:
                achados.add(os.path.join(relativo, n))
        esperados = {os.path.join(local.replace("\\", "/"), nome) for _, nome, local in PLANO}
        self.assertEqual(achados, esperados)
        proprios = set(os.listdir(os.path.join(self.instalacao, ".atualizador")))
        self.assertLessEqual({"atualizacao.trava", "atualizador.log"}, proprios)

    def test_pedidos_http_como_no_linux(self):
        requisicoes = self.servidor.requisicoes()
        self.assertEqual(len(requisicoes), 85)
        esperados = sorted("//%s/%s" % (remoto, nome) for remoto, nome, _ in PLANO)
        self.assertEqual(sorted(q["caminho"] for q in requisicoes), esperados)
        conexoes = set()
        for q in requisicoes:
            cab = {k.lower(): v for k, v in q["cabecalhos"]}
            self.assertTrue(q["linha"].endswith(" HTTP/1.1"), q["linha"])
            self.assertEqual(cab.get("user-agent"), "Mozilla/3.0 (compatible; Indy Library)")
            self.assertEqual(cab.get("accept"), "text/html, */*")
            conexoes.add(q["conexao"])
        self.assertEqual(len(conexoes), 85, "uma conexão por arquivo")

    def test_escreve_os_tres_atalhos(self):
        # Their targets are read back through IShellLinkW by test_plataforma_windows.
        atalhos = sorted(os.path.basename(p) for d in self.desktops
                         for p in glob.glob(os.path.join(d, "*.lnk")))
        self.assertEqual(atalhos, ["Vídeo AMCap.lnk", "ZELMOR Vadadi.lnk", "ZELMOR WhatsApp.lnk"])
        for d in self.desktops:
            for p in glob.glob(os.path.join(d, "*.lnk")):
                with open(p, "rb") as f:
                    conteudo = f.read()
                self.assertIn(INSTALACAO.encode("utf-16-le"), conteudo, p)


class ReexecucaoNoWine(unittest.TestCase):
    """Through WinHTTP: a transfer cut mid-body is resumed by the next run, and the files that
    did not change are answered 304, the executable included."""

    def test_retoma_e_pergunta_so_o_que_mudou(self):
        d = tempfile.mkdtemp(prefix="atualizador-wine-")
        instalacao = os.path.join(prefixo(), "drive_c", "ZELMOR Reexecução")
        shutil.rmtree(instalacao, ignore_errors=True)
        servidor = None
        try:
            raiz = os.path.join(d, "raiz")
            conteudos = {}
            for remoto, nome, local in PLANO:
                if local:
                    continue  # the install directory's own files: --dlls
                dados = b"MZ" + bytes(range(256)) * (600 if nome == "libmysql.dll" else 3)
                os.makedirs(os.path.join(raiz, remoto), exist_ok=True)
                with open(os.path.join(raiz, remoto, nome), "wb") as f:
                    f.write(dados)
                conteudos[nome] = dados
            servidor = ServidorHttp(raiz, d, ["--validadores"])
            servidor.comportamentos({"//download/dll/libmysql.dll": {"acao": "cortar", "bytes": 50000}})
            argumentos = [ARGS.cli, "atualizar", "--dlls", "--sem-icones", "--diretorio",
                          "C:\\ZELMOR Reexecução"]
            ambiente = {"ATUALIZADOR_URL_SERVIDOR": servidor.url}
            r = wine(argumentos, ambiente=ambiente)
            self.assertEqual(r.returncode, 1, r.stderr.decode("utf-8", "replace"))
            self.assertTrue(os.path.isfile(os.path.join(instalacao, ".atualizador",
                                                        "libmysql.dll.parcial")))
            self.assertEqual(sorted(n for n in os.listdir(instalacao) if n.startswith(".")),
                             [".atualizador"])

            servidor.comportamentos({})
            servidor.limpar_log()
            r = wine(argumentos, ambiente=ambiente)
            erro = r.stderr.decode("utf-8", "replace")
            self.assertEqual(r.returncode, 0, erro)
            self.assertIn("Resumo: 1 baixado(s), 1 retomado(s), 5 inalterado(s), 0 com falha", erro)
            pedidos = {q["caminho"]: {k.lower(): v for k, v in q["cabecalhos"]}
                       for q in servidor.requisicoes()}
            self.assertTrue(pedidos["//download/dll/libmysql.dll"].get("range", "").startswith("bytes="))
            self.assertTrue(pedidos["//download/dll/libmysql.dll"].get("if-range"))
            for caminho in ("//download/vadadi/REZERODuzozi.exe", "//download/dll/dbxdrivers.ini",
                            "//download/amcap.exe"):
                self.assertTrue(pedidos[caminho].get("if-modified-since"), caminho)
            for nome, dados in conteudos.items():
                with open(os.path.join(instalacao, nome), "rb") as f:
                    self.assertEqual(f.read(), dados, nome)

            # A part file whose server copy has changed since: the resume gets the whole new
            # file (200), the part is emptied while open and written again.
            remoto_mysql = os.path.join(raiz, "download", "dll", "libmysql.dll")
            for versao, cortar in ((b"v2", True), (b"v3", False)):
                dados = b"MZ" + versao + bytes(range(256)) * 600
                with open(remoto_mysql, "wb") as f:
                    f.write(dados)
                time.sleep(1.1)  # a Last-Modified of its own, newer than the installed one
                momento = time.time()
                os.utime(remoto_mysql, (momento, momento))
                servidor.comportamentos(
                    {"//download/dll/libmysql.dll": {"acao": "cortar", "bytes": 50000}}
                    if cortar else {})
                servidor.limpar_log()
                r = wine(argumentos, ambiente=ambiente)
                self.assertEqual(r.returncode, 1 if cortar else 0,
                                 r.stderr.decode("utf-8", "replace"))
            pedidos = {q["caminho"]: {k.lower(): v for k, v in q["cabecalhos"]}
                       for q in servidor.requisicoes()}
            self.assertTrue(pedidos["//download/dll/libmysql.dll"].get("if-range"))
            with open(os.path.join(instalacao, "libmysql.dll"), "rb") as f:
                self.assertEqual(f.read(), dados)
            self.assertFalse(os.path.exists(os.path.join(instalacao, ".atualizador",
                                                         "libmysql.dll.parcial")))
        finally:
            if servidor:
                servidor.parar()
            shutil.rmtree(d, ignore_errors=True)
            shutil.rmtree(instalacao, ignore_errors=True)


class ProxyComSenhaNoWine(unittest.TestCase):
    """Behind a proxy that asks for Basic authentication (tinyproxy, proxy_teste.py): a wrong
    password fails the run with the proxy's refusal, the right one gets the files through
    WinHTTP; neither password is on any file afterwards nor in what the program printed."""

    SENHA = "S3nha-do.Proxy_9"

    def test_senha_errada_depois_certa_e_nenhuma_fica(self):
        with tempfile.TemporaryDirectory(prefix="atualizador-wine-proxy-") as d:
            raiz = os.path.join(d, "raiz")
            os.makedirs(os.path.join(raiz, "download", "vadadi"))
            with open(os.path.join(raiz, "download", "vadadi", "REZERODuzozi.exe"), "wb") as f:
                f.write(b"MZ pelo proxy\n")
            servidor = ServidorHttp(raiz, d)
            porta = os.path.join(d, "proxy.porta")
            proxy = subprocess.Popen(
                [sys.executable, os.path.join(os.path.dirname(ARGS.servidor), "proxy_teste.py"),
                 "--arquivo-porta", porta, "--dir", os.path.join(d, "proxy"),
                 "--usuario", "usuario-do-proxy", "--senha", self.SENHA, "--sair-com-o-pai"])
            try:
                endereco = "127.0.0.2:" + esperar_porta(porta, proxy, "o proxy de teste")
                instalacao = os.path.join(prefixo(), "drive_c", "ZELMOR Proxy")
                shutil.rmtree(instalacao, ignore_errors=True)
                argumentos = [ARGS.cli, "atualizar", "--sem-icones", "--diretorio",
                              "C:\\ZELMOR Proxy"]
                impresso = ""
                r = wine(argumentos, ambiente={
                    "ATUALIZADOR_URL_SERVIDOR": servidor.url,
                    "ATUALIZADOR_HTTP_PROXY": "http://usuario-do-proxy:senha-errada@" + endereco})
                impresso += (r.stdout + r.stderr).decode("utf-8", "replace")
                self.assertEqual(r.returncode, 1, impresso)
                self.assertIn("o proxy recusou as credenciais", impresso)
                self.assertEqual(servidor.requisicoes(), [])
                r = wine(argumentos, ambiente={
                    "ATUALIZADOR_URL_SERVIDOR": servidor.url,
                    "ATUALIZADOR_HTTP_PROXY":
                        "http://usuario-do-proxy:%s@%s" % (self.SENHA, endereco)})
                impresso += (r.stdout + r.stderr).decode("utf-8", "replace")
                self.assertEqual(r.returncode, 0, impresso)
                with open(os.path.join(instalacao, "REZERODuzozi.exe"), "rb") as f:
                    self.assertEqual(f.read(), b"MZ pelo proxy\n")
                for senha in (self.SENHA, "senha-errada"):
                    self.assertNotIn(senha, impresso)
                    for pasta, _, arquivos in os.walk(instalacao):
                        for nome in arquivos:
                            with open(os.path.join(pasta, nome), "rb") as f:
                                self.assertNotIn(senha.encode(), f.read(),
                                                 os.path.join(pasta, nome))
            finally:
                proxy.terminate()
                proxy.wait(timeout=10)
                servidor.parar()
                shutil.rmtree(os.path.join(prefixo(), "drive_c", "ZELMOR Proxy"),
                              ignore_errors=True)


class GravarLerComoNoLinux(unittest.TestCase):
    TEXTO = ("IDEmpresa=12\nIDUnidade=0\nNome=Ação Ótima çÇ ÃÕ ü\n\r\n"
             "Última linha sem fim").encode("utf-8")

    def test_mesmos_bytes_e_mesmas_linhas(self):
        with tempfile.TemporaryDirectory(prefix="atualizador-wine-") as d:
            arquivo_linux = os.path.join(d, "linux.DAT")
            arquivo_windows = os.path.join(d, "Parâmetros ção.DAT")
            r = linux(["gravar", arquivo_linux], self.TEXTO)
            self.assertEqual(r.returncode, 0, r.stderr)
            r = wine([ARGS.cli, "gravar", windows(arquivo_windows)], self.TEXTO)
            self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
            with open(arquivo_linux, "rb") as a, open(arquivo_windows, "rb") as b:
                self.assertEqual(a.read(), b.read())

            esperado = linux(["ler", arquivo_linux])
            self.assertEqual(esperado.returncode, 0)
            self.assertIn("Ação Ótima".encode("utf-8"), esperado.stdout)
            r = wine([ARGS.cli, "ler", windows(arquivo_windows)])
            self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
            self.assertEqual(r.stdout, esperado.stdout)


class BibliotecaClienteDoMySQL(unittest.TestCase):
    """parametros loads libmariadb.dll from the program's own directory only: a DLL of that name
    (or libmysql.dll) in the install directory, the current directory or on PATH is never
    loaded, and one beside the program that is not MariaDB Connector/C is refused. The planted
    DLLs record each load in the marker file."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="atualizador-wine-")
        self.programa = os.path.join(prefixo(), "drive_c", "Programa ção")
        self.instalacao = os.path.join(prefixo(), "drive_c", "Instalação plantada")
        for d in (self.programa, self.instalacao):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        shutil.copy(ARGS.cli_unix, os.path.join(self.programa, "atualizador-cli.exe"))
        self.atual = os.path.join(self.dir, "atual")
        self.caminho = os.path.join(self.dir, "caminho")
        for d in (self.instalacao, self.atual, self.caminho):
            os.makedirs(d, exist_ok=True)
            for nome in ("libmariadb.dll", "libmysql.dll"):
                shutil.copy(ARGS.marcadora, os.path.join(d, nome))
        self.marcador = os.path.join(self.dir, "carregadas.txt")
        self.arquivo = os.path.join(self.instalacao, "Parametros.DAT")
        r = linux(["gravar", self.arquivo], b"IDEmpresa=7\n")
        self.assertEqual(r.returncode, 0, r.stderr)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self.programa, ignore_errors=True)
        shutil.rmtree(self.instalacao, ignore_errors=True)

    def carregadas(self):
        if not os.path.exists(self.marcador):
            return []
        with open(self.marcador, "rb") as f:
            return [l.lower() for l in f.read().decode("utf-16-le").splitlines()]

    def test_so_a_pasta_do_programa(self):
        ao_lado = "C:\\Programa ção\\libmariadb.dll"
        casos = [
            # (description, plant the marker beside the program, expected texts, loaded)
            ("nada ao lado do programa", False, ["não encontrada", ao_lado], []),
            ("biblioteca que não é do MariaDB ao lado do programa", True,
             ["não é o MariaDB Connector/C 3 (versão 8.0.36)", ao_lado], [ao_lado.lower()]),
        ]
        for descricao, ao_lado_do_programa, textos, carregadas in casos:
            with self.subTest(descricao):
                if os.path.exists(self.marcador):
                    os.remove(self.marcador)
                if ao_lado_do_programa:
                    shutil.copy(ARGS.marcadora, os.path.join(self.programa, "libmariadb.dll"))
                with open(self.arquivo, "rb") as f:
                    antes = f.read()
                env = dict(os.environ)
                env.update({"ATUALIZADOR_DIRETORIO": "C:\\Instalação plantada",
                            "ATUALIZADOR_CENTRAL_HOSTNAME": "127.0.0.1:1",
                            "ATUALIZADOR_CENTRAL_DATABASE": "central",
                            "ATUALIZADOR_CENTRAL_USER_NAME": "u",
                            "ATUALIZADOR_CENTRAL_PASSWORD": "p",
                            "ATUALIZADOR_TESTE_MARCADOR": windows(self.marcador),
                            "WINEPATH": windows(self.caminho)})
                r = subprocess.run(
                    [ARGS.wine, "C:\\Programa ção\\atualizador-cli.exe", "parametros",
                     "C:\\Instalação plantada\\Parametros.DAT", "--sim"],
                    capture_output=True, env=env, cwd=self.atual, timeout=120)
                erro = r.stderr.decode("utf-8", "replace")
                self.assertEqual(r.returncode, 1, erro)
                for texto in textos:
                    self.assertIn(texto, erro)
                self.assertEqual(self.carregadas(), carregadas)
                with open(self.arquivo, "rb") as f:
                    self.assertEqual(f.read(), antes)
                self.assertEqual(sorted(os.listdir(self.instalacao)),
                                 ["Parametros.DAT", "libmariadb.dll", "libmysql.dll"])


class ManifestoAssinadoNoWine(unittest.TestCase):
    """With ChavePublica set: the manifest made by atualizador-cli.exe, signed by minisign on the
    Linux side, accepted; then one signed by another key refused with the files left as they
    were."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="atualizador-wine-manifesto-")
        cls.raiz = os.path.join(cls.dir, "raiz")
        os.makedirs(os.path.join(cls.raiz, "download", "vadadi"))
        cls.novo = b"MZ executavel assinado" + bytes(range(256)) * 40
        with open(os.path.join(cls.raiz, "download", "vadadi", "REZERODuzozi.exe"), "wb") as f:
            f.write(cls.novo)
        cls.chaves = {n: cls.gerar_chave(n) for n in ("publicador", "outro")}
        cls.servidor = ServidorHttp(cls.raiz, cls.dir)
        cls.instalacao = os.path.join(prefixo(), "drive_c", "Instalação assinada")

    @classmethod
    def tearDownClass(cls):
        cls.servidor.parar()
        shutil.rmtree(cls.dir, ignore_errors=True)
        shutil.rmtree(cls.instalacao, ignore_errors=True)

    @classmethod
    def gerar_chave(cls, nome):
        publica = os.path.join(cls.dir, nome + ".pub")
        secreta = os.path.join(cls.dir, nome + ".key")
        subprocess.run(["minisign", "-G", "-W", "-p", publica, "-s", secreta], check=True,
                       capture_output=True, timeout=60)
        with open(publica, encoding="utf-8") as f:
            return f.read().splitlines()[1], secreta

    def publicar_manifesto(self, chave):
        r = wine([ARGS.cli, "manifesto", windows(self.raiz), "--versao", "3", "--validade", "7"])
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        self.assertIn(b" download/vadadi/REZERODuzozi.exe\n", r.stdout)
        self.assertNotIn(b"\r", r.stdout)
        manifesto = os.path.join(self.raiz, "manifesto.txt")
        with open(manifesto, "wb") as f:
            f.write(r.stdout)
        subprocess.run(["minisign", "-S", "-s", self.chaves[chave][1], "-m", manifesto],
                       check=True, capture_output=True, timeout=60)

    def atualizar(self):
        return wine([ARGS.cli, "atualizar", "--sem-icones", "--diretorio",
                     "C:\\Instalação assinada"],
                    ambiente={"ATUALIZADOR_URL_SERVIDOR": self.servidor.url,
                              "ATUALIZADOR_CHAVE_PUBLICA": self.chaves["publicador"][0]})

    def executavel(self):
        with open(os.path.join(self.instalacao, "REZERODuzozi.exe"), "rb") as f:
            return f.read()

    def test_aceita_o_assinado_e_recusa_outra_chave(self):
        shutil.rmtree(self.instalacao, ignore_errors=True)
        os.makedirs(self.instalacao)
        with open(os.path.join(self.instalacao, "REZERODuzozi.exe"), "wb") as f:
            f.write(b"MZ antigo")
        self.publicar_manifesto("publicador")
        r = self.atualizar()
        erro = r.stderr.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, erro)
        self.assertEqual(self.executavel(), self.novo)
        with open(self.log(), encoding="utf-8") as f:
            self.assertIn("manifesto assinado verificado: versão 3", f.read())

        with open(os.path.join(self.instalacao, "REZERODuzozi.exe"), "wb") as f:
            f.write(b"MZ antigo")
        self.publicar_manifesto("outro")
        r = self.atualizar()
        erro = r.stderr.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 1, erro)
        self.assertIn("não é uma das chaves públicas configuradas", erro)
        self.assertEqual(self.executavel(), b"MZ antigo")
        self.assertEqual(sorted(n for n in os.listdir(self.instalacao) if not n.startswith(".")),
                         ["REZERODuzozi.exe"])
        with open(os.path.join(self.instalacao, ".atualizador", "manifesto.versao"), "rb") as f:
            self.assertEqual(f.read(), b"versao 3\n")

    def test_reexecucao_sem_mudanca_pede_so_o_manifesto(self):
        """Nothing changed since the last run: the installed executable is hashed, matches the
        manifest, and is neither deleted nor asked for."""
        shutil.rmtree(self.instalacao, ignore_errors=True)
        os.makedirs(self.instalacao)
        self.publicar_manifesto("publicador")
        r = self.atualizar()
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        self.servidor.limpar_log()
        r = self.atualizar()
        erro = r.stderr.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, erro)
        self.assertEqual(sorted(q["caminho"] for q in self.servidor.requisicoes()),
                         ["/manifesto.txt", "/manifesto.txt.minisig"])
        self.assertIn("Conferindo arquivos...", erro)
        self.assertNotIn("Excluindo o executável atual", erro)
        self.assertIn("1 inalterado(s)", erro)
        self.assertEqual(self.executavel(), self.novo)
        with open(self.log(), encoding="utf-8") as f:
            self.assertIn("REZERODuzozi.exe conferido", f.read())

    def test_delta_da_versao_anterior(self):
        """A new release published by atualizador-cli.exe with --anteriores: the re-run asks for
        the executable's delta alone, applies it against the kept copy and installs the new
        release byte for byte."""
        shutil.rmtree(self.instalacao, ignore_errors=True)
        os.makedirs(self.instalacao)
        self.publicar_manifesto("publicador")
        self.assertEqual(self.atualizar().returncode, 0)
        anterior = os.path.join(self.dir, "anterior")
        shutil.rmtree(anterior, ignore_errors=True)
        shutil.copytree(os.path.join(self.raiz, "download"), os.path.join(anterior, "download"))
        exe = os.path.join(self.raiz, "download", "vadadi", "REZERODuzozi.exe")
        nova = self.novo[:5000] + b"versao 4" + self.novo[5008:]
        try:
            with open(exe, "wb") as f:
                f.write(nova)
            r = wine([ARGS.cli, "manifesto", windows(self.raiz), "--versao", "4", "--validade",
                      "7", "--anteriores", windows(anterior)])
            self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
            self.assertRegex(r.stdout, rb" download/vadadi/REZERODuzozi\.exe\.(delta|somas)-")
            manifesto = os.path.join(self.raiz, "manifesto.txt")
            with open(manifesto, "wb") as f:
                f.write(r.stdout)
            subprocess.run(["minisign", "-S", "-s", self.chaves["publicador"][1], "-m",
                            manifesto], check=True, capture_output=True, timeout=60)
            self.servidor.limpar_log()
            r = self.atualizar()
            erro = r.stderr.decode("utf-8", "replace")
            self.assertEqual(r.returncode, 0, erro)
            pedidos = sorted(q["caminho"] for q in self.servidor.requisicoes())
            self.assertEqual(len(pedidos), 3, pedidos)
            # The smaller of the listed forms: "patch from" (.delta-) or the sums (.somas-).
            self.assertRegex(pedidos[0], r"^//download/vadadi/REZERODuzozi\.exe\.(delta|somas)-",
                             pedidos)
            self.assertIn("1 por delta", erro)
            self.assertEqual(self.executavel(), nova)
            with open(self.log(), encoding="utf-8") as f:
                self.assertIn("REZERODuzozi.exe montado por delta", f.read())
        finally:
            with open(exe, "wb") as f:
                f.write(self.novo)
            for nome in os.listdir(os.path.dirname(exe)):
                if ".delta-" in nome or ".somas-" in nome:
                    os.remove(os.path.join(os.path.dirname(exe), nome))

    def test_lado_a_lado_cada_transferencia_mantem_sua_conexao(self):
        """With the driver files, two transfers side by side: the seven files come over two
        WinHTTP connections kept from one file to the next, not one each."""
        shutil.rmtree(self.instalacao, ignore_errors=True)
        os.makedirs(self.instalacao)
        extras = [("download/dll", n) for n in DLLS] + [("download", "amcap.exe")]
        aleatorio = random.Random(34)
        conteudos = {}
        try:
            for remoto, nome in extras:
                os.makedirs(os.path.join(self.raiz, remoto), exist_ok=True)
                dados = bytes(aleatorio.getrandbits(8) for _ in range(aleatorio.randrange(10, 90000)))
                if nome.endswith((".exe", ".dll")):
                    dados = b"MZ" + dados
                with open(os.path.join(self.raiz, remoto, nome), "wb") as f:
                    f.write(dados)
                conteudos[nome] = dados
            self.publicar_manifesto("publicador")
            self.servidor.limpar_log()
            r = wine([ARGS.cli, "atualizar", "--dlls", "--sem-icones", "--diretorio",
                      "C:\\Instalação assinada"],
                     ambiente={"ATUALIZADOR_URL_SERVIDOR": self.servidor.url,
                               "ATUALIZADOR_CHAVE_PUBLICA": self.chaves["publicador"][0],
                               "ATUALIZADOR_DOWNLOADS_SIMULTANEOS": "2"})
            self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
            self.assertEqual(self.executavel(), self.novo)
            for nome, dados in conteudos.items():
                with open(os.path.join(self.instalacao, nome), "rb") as f:
                    self.assertEqual(f.read(), dados, nome)
            arquivos = [q for q in self.servidor.requisicoes()
                        if not q["caminho"].startswith("/manifesto.txt")]
            self.assertEqual(len(arquivos), 1 + len(extras))
            self.assertLessEqual(len({q["conexao"] for q in arquivos}), 2, arquivos)
        finally:
            for remoto, nome in extras:
                caminho = os.path.join(self.raiz, remoto, nome)
                if os.path.exists(caminho):
                    os.remove(caminho)

    def log(self):
        return os.path.join(self.instalacao, ".atualizador", "atualizador.log")


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--cli", required=True)
    p.add_argument("--cli-linux", required=True)
    p.add_argument("--wine", required=True)
    p.add_argument("--servidor", required=True)
    p.add_argument("--marcadora", required=True)
    ARGS, resto = p.parse_known_args()
    for programa in (ARGS.cli, ARGS.cli_linux):
        if not os.access(programa, os.X_OK if programa == ARGS.cli_linux else os.R_OK):
            print("ponta_a_ponta: falta %s (make windows e o build default o constroem)" % programa,
                  file=sys.stderr)
            return 1
    ARGS.cli_unix = os.path.abspath(ARGS.cli)
    ARGS.wine = os.path.abspath(ARGS.wine)
    ARGS.cli = windows(ARGS.cli_unix)
    programa = unittest.main(argv=[sys.argv[0]] + resto, exit=False, verbosity=2)
    return 0 if programa.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
