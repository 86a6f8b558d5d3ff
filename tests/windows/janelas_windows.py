#!/usr/bin/env python3
"""atualizador.exe under Wine, driven through its windows as a person would use them.

condutor_janelas.exe (a Win32 program of the tests) starts atualizador.exe, finds its windows
and controls, presses, answers the boxes and reports JSON lines; this script checks them against
the windows' layout and texts that the driver is built with (condutor_janelas --layout prints
the constants of app/comum/Janelas.h), the test HTTP server's log and the files in the Wine
prefix. Run by CTest under Xvfb with the
openbox window manager (tests/gui/com-gerenciador-de-janelas):
  janelas_windows.py --programa atualizador.exe --condutor condutor_janelas.exe
                     --cli-linux atualizador-cli --servidor servidor_http.py
                     [--libmariadb libmariadb.dll --mariadb mariadb-temporario] [--capturas DIR]
and ATUALIZADOR_WINEPREFIX naming the prefix. With --libmariadb and --mariadb, "Criar arquivo
Parâmetros" also runs with the client library beside the program, against a throwaway MariaDB
started here on 127.0.0.1.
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
import unittest
import struct
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ponta_a_ponta as pp  # noqa: E402  (the plan of the 85 files, the HTTP server)

ARGS = None
LAYOUT = None  # the constants of Janelas.h, as condutor_janelas --layout prints them
PLANO = pp.PLANO
SUCESSO = "Download realizado com sucesso!"
ERRO_DOWNLOAD = "Erro ao efetuar o download do aplicativo!"


def prefixo():
    return os.environ["ATUALIZADOR_WINEPREFIX"]


def ambiente_wine(extra=None):
    """As tests/windows/wine-teste, but with the X display of the test."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ATUALIZADOR_")}
    env.update({
        "WINEPREFIX": prefixo(),
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        "HOME": prefixo() + ".casa",
        "LC_ALL": "C.UTF-8",
        "ATUALIZADOR_WINEPREFIX": prefixo(),
    })
    env.update(extra or {})
    return env


def conduzir(opcoes, ambiente=None, timeout=280, programa=None):
    """Runs the driver on atualizador.exe (by default the copy without the client library);
    its report as a list of events."""
    r = subprocess.run(["wine", ARGS.condutor_win, programa or ARGS.programa_win] + opcoes,
                       capture_output=True, env=ambiente_wine(ambiente), timeout=timeout)
    eventos = []
    for linha in r.stdout.decode("utf-8", "replace").splitlines():
        linha = linha.strip()
        if linha.startswith("{"):
            eventos.append(json.loads(linha))
    if not eventos:
        raise AssertionError("o condutor não relatou nada: %r %r" % (r.stdout, r.stderr))
    return eventos


def ler_layout():
    """The windows' layout and texts from the driver, read once."""
    r = subprocess.run(["wine", ARGS.condutor_win, "--layout"], capture_output=True,
                       env=ambiente_wine(), timeout=280)
    for linha in r.stdout.decode("utf-8").splitlines():
        if linha.strip().startswith("{"):
            layout = json.loads(linha)
            if layout.get("evento") == "layout":
                return layout
    raise AssertionError("o condutor não deu o layout: %r %r" % (r.stdout, r.stderr))


def um(eventos, nome):
    achados = [e for e in eventos if e["evento"] == nome]
    assert len(achados) == 1, "%s: %r" % (nome, eventos)
    return achados[0]


def todos(eventos, nome):
    return [e for e in eventos if e["evento"] == nome]


def controles(janela):
    return {c["id"]: c for c in janela["controles"]}


def servir(arquivos, dir_trabalho, faltando=()):
    """Writes the plan's files under raiz/ (less `faltando`) and starts the HTTP server."""
    raiz = os.path.join(dir_trabalho, "raiz")
    aleatorio = random.Random(16)
    conteudos = {}
    por_url = {}  # the driver files are fetched twice from the same place
    for i, (remoto, nome, local) in enumerate(arquivos):
        if (remoto, nome) in por_url:
            conteudos[(remoto, nome, local)] = por_url[(remoto, nome)]
            continue
        tamanho = 2 * 1024 * 1024 + 5 if i == 0 else aleatorio.randrange(2, 40000)
        dados = bytes(aleatorio.getrandbits(8) for _ in range(min(tamanho, 2048)))
        dados = (dados * (tamanho // len(dados) + 1))[:tamanho]
        if nome.endswith((".exe", ".dll")):
            dados = b"MZ" + dados[2:]
        conteudos[(remoto, nome, local)] = por_url[(remoto, nome)] = dados
        if (remoto, nome) in faltando:
            continue
        os.makedirs(os.path.join(raiz, remoto), exist_ok=True)
        with open(os.path.join(raiz, remoto, nome), "wb") as f:
            f.write(dados)
    return pp.ServidorHttp(raiz, dir_trabalho), conteudos


def desktops():
    return glob.glob(os.path.join(prefixo(), "drive_c", "users", "*", "Desktop"))


def apagar_atalhos():
    for d in desktops():
        for lnk in glob.glob(os.path.join(d, "*.lnk")):
            os.remove(lnk)


class Caso(unittest.TestCase):
    """A throwaway working directory and install directory in the prefix."""

    INSTALACAO = None  # under drive_c

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="atualizador-janelas-")
        self.servidor = None
        if self.INSTALACAO:
            self.instalacao = os.path.join(prefixo(), "drive_c", self.INSTALACAO)
            shutil.rmtree(self.instalacao, ignore_errors=True)
        apagar_atalhos()

    def tearDown(self):
        if self.servidor:
            self.servidor.parar()
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.INSTALACAO:
            shutil.rmtree(self.instalacao, ignore_errors=True)
        apagar_atalhos()

    def ambiente(self, **extra):
        env = {}
        if self.servidor:
            env["ATUALIZADOR_URL_SERVIDOR"] = self.servidor.url
        if self.INSTALACAO:
            env["ATUALIZADOR_DIRETORIO"] = "C:\\" + self.INSTALACAO
        env.update(extra)
        return env

    def parametros_antigos(self, nome="Parametros.DAT", pasta=None):
        """A parameters file in the install directory (or in `pasta`), written by the Linux
        build."""
        pasta = pasta or self.instalacao
        os.makedirs(pasta, exist_ok=True)
        arquivo = os.path.join(pasta, nome)
        r = subprocess.run([ARGS.cli_linux, "gravar", arquivo], input=b"IDEmpresa=7\n",
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(arquivo, "rb") as f:
            return arquivo, f.read()


CENTRAL = {"ATUALIZADOR_CENTRAL_HOSTNAME": "127.0.0.1:1",
           "ATUALIZADOR_CENTRAL_DATABASE": "central",
           "ATUALIZADOR_CENTRAL_USER_NAME": "u",
           "ATUALIZADOR_CENTRAL_PASSWORD": "p"}


class JanelaPrincipal(Caso):
    def test_ao_iniciar_e_fechar(self):
        opcoes = ["--inicio", "--fechar"]
        if ARGS.capturas:
            opcoes += ["--capturas", pp.windows(self.dir)]
        eventos = conduzir(opcoes)
        inicio = um(eventos, "inicio")
        j = inicio["janela"]
        L = LAYOUT
        self.assertEqual(j["titulo"], L["TituloPrincipal"])
        self.assertEqual((j["largura"], j["altura"]), (L["LarguraPrincipal"], L["AlturaPrincipal"]))
        # A fixed dialog frame, no system menu, hence no border icons.
        self.assertEqual((j["menu_sistema"], j["minimizar"], j["maximizar"], j["redimensionavel"]),
                         (False, False, False, False))
        self.assertTrue(j["moldura_dialogo"])
        self.assertFalse(inicio["aguarde_no_inicio"])
        c = controles(j)
        # id, class, parent id, the layout's name for its rectangle, text, checked, owner-drawn
        esperados = [
            (100, "TPanel", 0, "Panel1", "", None, False),
            (102, "Static", 100, "Label1", L["TextoLabel1"], None, False),
            (103, "Edit", 100, "EditPath", "C:\\ZELMOR Vadadi", None, False),
            (104, "Static", 100, "Label2", L["TextoLabel2"], None, False),
            (101, "TPanel", 0, "Panel2", "", None, False),
            (105, "Button", 101, "CheckBox1", L["TextoCheckBox1"], False, False),
            (106, "Button", 101, "CheckBox2", L["TextoCheckBox2"], False, False),
            (107, "Button", 101, "CheckBox3", L["TextoCheckBox3"], True, False),
            (108, "Button", 101, "CriarParametros", L["TextoCriarParametros"], None, True),
            (109, "Button", 101, "Downloads", L["TextoDownloads"], None, True),
            (110, "Button", 101, "Fechar", L["TextoFechar"], None, True),
        ]
        self.assertEqual(len(c), len(esperados))
        for id_, classe, pai, retangulo, texto, marcado, dono in esperados:
            with self.subTest(controle=retangulo):
                self.assertEqual(c[id_]["classe"].lower(), classe.lower())
                self.assertEqual(c[id_]["pai"], pai)
                self.assertEqual(c[id_]["r"], L[retangulo])
                self.assertEqual(c[id_]["texto"], texto)
                self.assertEqual(c[id_]["marcado"], marcado)
                self.assertEqual(c[id_]["dono_desenha"], dono)
                self.assertTrue(c[id_]["habilitado"])
        self.assertEqual(j["foco"]["id"], 103)
        ordem = [f["id"] for f in um(eventos, "tab")["ordem"]]
        self.assertEqual(ordem, [109, 110, 105, 106, 107, 108, 103])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        if ARGS.capturas:
            capturar(self.dir, "janela-principal-windows")


def reg(argumentos):
    """Changes the prefix's registry with Wine's reg, its processes stopped before and after
    (the screen's DPI is read as they start)."""
    subprocess.run(["wineserver", "-k"], env=ambiente_wine(), capture_output=True)
    r = subprocess.run(["wine", "reg"] + argumentos, env=ambiente_wine(), capture_output=True,
                       timeout=120)
    subprocess.run(["wineserver", "-w"], env=ambiente_wine(), capture_output=True, timeout=120)
    return r.returncode


class JanelaA144Dpi(Caso):
    """A screen of 144 DPI: the window is per-monitor DPI aware and scales its 96-DPI layout."""

    CHAVE = "HKCU\\Control Panel\\Desktop"

    def test_tamanhos_escalados(self):
        self.assertEqual(reg(["add", self.CHAVE, "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                              "144", "/f"]), 0)
        try:
            eventos = conduzir(["--fechar"])
        finally:
            reg(["delete", self.CHAVE, "/v", "LogPixels", "/f"])

        def escala(v):
            return (v * 144 + 48) // 96  # MulDiv's rounding

        L = LAYOUT
        j = um(eventos, "inicio")["janela"]
        self.assertEqual((j["largura"], j["altura"]),
                         (escala(L["LarguraPrincipal"]), escala(L["AlturaPrincipal"])))
        c = controles(j)
        for id_, retangulo in ((100, "Panel1"), (101, "Panel2"), (103, "EditPath"), (104, "Label2"),
                               (105, "CheckBox1"), (108, "CriarParametros"), (109, "Downloads"),
                               (110, "Fechar")):
            with self.subTest(controle=retangulo):
                self.assertEqual(c[id_]["r"], [escala(v) for v in L[retangulo]])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)


class ExecucaoCompleta(Caso):
    INSTALACAO = "ZELMOR Janelas ção"

    def test_ambas_as_opcoes(self):
        self.servidor, conteudos = servir(PLANO, self.dir)
        opcoes = ["--dlls", "--whatsapp", "--downloads", "--fechar-aguarde"]
        if ARGS.capturas:
            opcoes += ["--capturas", pp.windows(self.dir)]
        eventos = conduzir(opcoes, self.ambiente())

        L = LAYOUT
        mais = L["AlturaLinhaAndamento"]  # the progress line
        aguarde = um(eventos, "aguarde")
        a = aguarde["janela"]
        self.assertEqual(a["titulo"], L["TituloAguarde"])
        # Seen as it first showed, or already grown by the progress line on a slow machine (the
        # snapshot is taken when the driver first finds the window, which may be later).
        self.assertEqual(a["largura"], L["LarguraAguarde"])
        self.assertIn(a["altura"], (L["AlturaAguarde"], L["AlturaAguarde"] + mais))
        self.assertTrue(a["no_topo"])
        self.assertEqual((a["menu_sistema"], a["redimensionavel"]), (False, True))
        self.assertEqual(a["dono"], "TForm1")
        self.assertTrue(aguarde["acima_da_principal"])
        barra = [x for x in a["controles"] if x["classe"] == "msctls_progress32"]
        esquerda, topo, largura, altura = L["ProgressBar1"]
        self.assertIn(barra[0]["r"], ([esquerda, topo, largura, altura],
                                      [esquerda, topo + mais, largura, altura]))
        # A close request while the run holds the window does no harm.
        self.assertTrue(um(eventos, "aguarde_fechado")["ainda_aberta"])

        execucao = um(eventos, "execucao")
        self.assertFalse(execucao["botoes_habilitados_durante"])
        nomes = [n for _, n, _ in PLANO]
        vistos = [n for n in execucao["arquivos"] if n != L["TextoAguarde"]]
        self.assertGreaterEqual(len(vistos), 2, execucao)
        self.assertTrue(set(vistos) <= set(nomes), vistos)
        self.assertGreater(execucao["posicoes_da_barra"], 1)
        # Under the file's name, the run's progress by files (no manifest: no bytes known); the
        # window grew by that line.
        self.assertTrue(execucao["andamentos"], execucao)
        for linha in execucao["andamentos"]:
            self.assertRegex(linha, r"^\d+ de 85 arquivos( \u2014 cerca de \d+ (s|min))?$")
        self.assertEqual(execucao["altura_com_andamento"], L["AlturaAguarde"] + mais)

        dialogos = todos(eventos, "dialogo")
        self.assertEqual([d["texto"] for d in dialogos], [SUCESSO])
        self.assertFalse(dialogos[0]["icone"])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)

        for remoto, nome, local in PLANO:
            with self.subTest(arquivo=nome, local=local):
                with open(os.path.join(self.instalacao, local, nome), "rb") as f:
                    self.assertEqual(f.read(), conteudos[(remoto, nome, local)])
        self.assertEqual(len(self.servidor.requisicoes()), 85)
        atalhos = sorted(os.path.basename(p) for d in desktops()
                         for p in glob.glob(os.path.join(d, "*.lnk")))
        self.assertEqual(atalhos, ["Vídeo AMCap.lnk", "ZELMOR Vadadi.lnk", "ZELMOR WhatsApp.lnk"])
        if ARGS.capturas:
            capturar(self.dir, "aguarde-windows")


class FalhaNoServidor(Caso):
    INSTALACAO = "ZELMOR Janelas falha"

    def test_arquivo_que_falta(self):
        dlls = [p for p in PLANO if not p[2]]
        self.servidor, _ = servir(dlls, self.dir, faltando={("download/dll", "dbxmys.dll")})
        eventos = conduzir(["--dlls", "--sem-icones", "--downloads", "--fechar"], self.ambiente())
        dialogos = todos(eventos, "dialogo")
        self.assertTrue(dialogos, eventos)
        self.assertTrue(all(d["texto"] != SUCESSO for d in dialogos), dialogos)
        erro = dialogos[0]
        self.assertTrue(erro["texto"].startswith(ERRO_DOWNLOAD), erro)
        self.assertTrue(erro["icone"])
        self.assertEqual(erro["dono"], "TFrmAguarde")  # owned by the window on top
        self.assertTrue(erro["acima_do_aguarde"])
        self.assertFalse(erro["principal_habilitada"])
        # The window stays, both buttons enabled again, until "Fechar".
        c = controles(um(eventos, "ocioso")["janela"])
        self.assertTrue(c[109]["habilitado"] and c[110]["habilitado"])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        self.assertFalse(os.path.exists(os.path.join(self.instalacao, "dbxmys.dll")))


class ManifestoAssinado(Caso):
    """With ATUALIZADOR_CHAVE_PUBLICA set: a manifest made by the Linux build and signed by
    Debian's minisign is accepted; one signed by another key is refused before anything is
    touched, its cause in the error box."""

    INSTALACAO = "ZELMOR Janelas assinado"

    def gerar_chave(self, nome):
        publica = os.path.join(self.dir, nome + ".pub")
        secreta = os.path.join(self.dir, nome + ".key")
        subprocess.run(["minisign", "-G", "-W", "-p", publica, "-s", secreta], check=True,
                       capture_output=True, timeout=60)
        with open(publica, encoding="utf-8") as f:
            return f.read().splitlines()[1], secreta

    def publicar_manifesto(self, secreta):
        raiz = os.path.join(self.dir, "raiz")
        r = subprocess.run([ARGS.cli_linux, "manifesto", raiz, "--versao", "3", "--validade",
                            "7"], capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        manifesto = os.path.join(raiz, "manifesto.txt")
        with open(manifesto, "wb") as f:
            f.write(r.stdout)
        subprocess.run(["minisign", "-S", "-s", secreta, "-m", manifesto], check=True,
                       capture_output=True, timeout=60)

    def instalados(self):
        return {n: ler_bytes(os.path.join(self.instalacao, n))
                for n in os.listdir(self.instalacao) if not n.startswith(".")}

    def test_aceita_o_assinado_e_recusa_outra_chave(self):
        principais = [p for p in PLANO if not p[2]]  # the executable, the DLLs and amcap.exe
        self.servidor, conteudos = servir(principais, self.dir)
        publica, secreta = self.gerar_chave("publicador")
        _, outra = self.gerar_chave("outro")
        ambiente = self.ambiente(ATUALIZADOR_CHAVE_PUBLICA=publica)
        opcoes = ["--dlls", "--sem-icones", "--downloads", "--fechar"]

        self.publicar_manifesto(secreta)
        eventos = conduzir(opcoes, ambiente)
        self.assertEqual([d["texto"] for d in todos(eventos, "dialogo")], [SUCESSO])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        esperados = {nome: conteudos[(remoto, nome, local)] for remoto, nome, local in principais}
        self.assertEqual(self.instalados(), esperados)
        with open(os.path.join(self.instalacao, ".atualizador", "atualizador.log"),
                  encoding="utf-8") as f:
            self.assertIn("manifesto assinado verificado: versão 3", f.read())

        executavel = os.path.join(self.instalacao, "REZERODuzozi.exe")
        with open(executavel, "wb") as f:
            f.write(b"MZ executavel antigo")
        antes = self.instalados()
        self.publicar_manifesto(outra)
        self.servidor.limpar_log()
        eventos = conduzir(opcoes, ambiente)
        dialogos = todos(eventos, "dialogo")
        self.assertEqual(len(dialogos), 1, dialogos)
        self.assertIn("não é uma das chaves públicas configuradas", dialogos[0]["texto"])
        self.assertTrue(dialogos[0]["icone"])
        c = controles(um(eventos, "ocioso")["janela"])
        self.assertTrue(c[109]["habilitado"] and c[110]["habilitado"])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        self.assertEqual(self.instalados(), antes)
        # Only the manifest and its signature were asked for.
        self.assertEqual(sorted(q["caminho"] for q in self.servidor.requisicoes()),
                         ["/manifesto.txt", "/manifesto.txt.minisig"])


class DiretorioImpossivel(Caso):
    def test_erro_e_foco_na_caixa(self):
        self.servidor, _ = servir(PLANO[:1], self.dir)
        # Blanks round the typed text: the run uses it trimmed (EditPathExit).
        eventos = conduzir(["--diretorio", "  C:\\não existe\\ZELMOR Vadadi \t", "--downloads",
                            "--fechar"], self.ambiente())
        dialogos = todos(eventos, "dialogo")
        self.assertEqual([d["texto"] for d in dialogos],
                         ['Não consigo criar o diretório "C:\\não existe\\ZELMOR Vadadi" !'])
        self.assertTrue(dialogos[0]["icone"])
        ocioso = um(eventos, "ocioso")["janela"]
        self.assertEqual(ocioso["foco"]["id"], 103)
        self.assertEqual(ocioso["foco"]["texto"], "  C:\\não existe\\ZELMOR Vadadi \t")
        self.assertEqual(self.servidor.requisicoes(), [])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)


class ParametrosSemMySQL(Caso):
    INSTALACAO = "Instalação janelas sem MySQL"

    def test_erro_e_arquivo_antigo_intacto(self):
        # Without an argument, and with the program's first argument naming the file (from the
        # Unicode command line).
        for argumento, nome in ((None, "Parametros.DAT"), ("Filial ção", "Filial ção.DAT")):
            with self.subTest(argumento=argumento):
                shutil.rmtree(self.instalacao, ignore_errors=True)
                self.caso(argumento, nome)

    def caso(self, argumento, nome):
        arquivo, antes = self.parametros_antigos(nome)
        opcoes = ["--argumento", argumento] if argumento else []
        eventos = conduzir(opcoes + ["--parametros", "--fechar"], self.ambiente(**CENTRAL))
        dialogos = todos(eventos, "dialogo")
        self.assertEqual(len(dialogos), 2, dialogos)
        self.assertEqual(dialogos[0]["texto"], 'Confirma a atualização do arquivo "C:\\%s\\%s" ?'
                         % (self.INSTALACAO, nome))
        self.assertEqual(len(dialogos[0]["botoes"]), 2)
        # Looked for beside the program only.
        self.assertIn("C:\\atualizador-janelas\\libmariadb.dll", dialogos[1]["texto"])
        self.assertTrue(dialogos[1]["icone"])
        self.assertEqual(dialogos[1]["dono"], "TForm1")
        with open(arquivo, "rb") as f:
            self.assertEqual(f.read(), antes)
        self.assertEqual(sorted(os.listdir(self.instalacao)), [nome])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)


def ler_bytes(caminho):
    with open(caminho, "rb") as f:
        return f.read()


class ParametrosComMariaDB(Caso):
    """libmariadb.dll beside the program, the central account from the environment, against a
    throwaway MariaDB on 127.0.0.1 with one row for company 7."""

    INSTALACAO = "Instalação janelas MariaDB"
    PROGRAMA = "atualizador-janelas-mariadb"  # under drive_c, with the DLL
    SEMENTE = ("INSERT INTO AppEmpresa VALUES "
               "(7, 'loja.example:3306', 'loja_ção', 'vadadi', 'segredo Ç#1');\n")
    SENHA_ERRADA = "QZsenhaErrada7"

    @classmethod
    def setUpClass(cls):
        if not (ARGS.libmariadb and ARGS.mariadb):
            raise unittest.SkipTest("sem --libmariadb e --mariadb (scripts/compilar-windows os dá)")
        cls.banco_dir = tempfile.mkdtemp(prefix="atualizador-janelas-mariadb-")
        semente = os.path.join(cls.banco_dir, "semente.sql")
        with open(semente, "w", encoding="utf-8") as f:
            f.write(cls.SEMENTE)
        cls.banco = os.path.join(cls.banco_dir, "banco")
        os.makedirs(cls.banco)
        cls.pasta_programa = os.path.join(prefixo(), "drive_c", cls.PROGRAMA)
        try:
            subprocess.run([ARGS.mariadb, "start", cls.banco, semente], check=True,
                           stdout=subprocess.DEVNULL, timeout=180)
            shutil.rmtree(cls.pasta_programa, ignore_errors=True)
            os.makedirs(cls.pasta_programa)
            shutil.copy(ARGS.programa, os.path.join(cls.pasta_programa, "atualizador.exe"))
            shutil.copy(ARGS.libmariadb, os.path.join(cls.pasta_programa, "libmariadb.dll"))
        except BaseException:
            cls.tearDownClass()
            raise
        with open(os.path.join(cls.banco, "porta"), encoding="utf-8") as f:
            porta = f.read().strip()
        with open(os.path.join(cls.banco, "senha"), encoding="utf-8") as f:
            senha = f.read().strip()
        cls.conta = {"ATUALIZADOR_CENTRAL_HOSTNAME": "127.0.0.1:" + porta,
                     "ATUALIZADOR_CENTRAL_DATABASE": "central",
                     "ATUALIZADOR_CENTRAL_USER_NAME": "atualizador",
                     "ATUALIZADOR_CENTRAL_PASSWORD": senha}

    @classmethod
    def tearDownClass(cls):
        if os.path.exists(os.path.join(cls.banco, "mariadbd.pid")):
            subprocess.run([ARGS.mariadb, "stop", cls.banco], timeout=120)
        shutil.rmtree(cls.banco_dir, ignore_errors=True)
        shutil.rmtree(cls.pasta_programa, ignore_errors=True)

    def conduzir_parametros(self, conta):
        arquivo, antes = self.parametros_antigos()
        eventos = conduzir(["--parametros", "--fechar"], self.ambiente(**conta),
                           programa="C:\\%s\\atualizador.exe" % self.PROGRAMA)
        dialogos = todos(eventos, "dialogo")
        self.assertGreaterEqual(len(dialogos), 1, eventos)
        self.assertEqual(dialogos[0]["texto"], 'Confirma a atualização do arquivo "C:\\%s\\%s" ?'
                         % (self.INSTALACAO, "Parametros.DAT"))
        self.assertEqual(len(dialogos[0]["botoes"]), 2)
        # The window stays until "Fechar", which ends the program normally.
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        self.assertEqual(sorted(os.listdir(self.instalacao)), ["Parametros.DAT"])
        return dialogos[1:], arquivo, antes

    def test_reescreve_como_o_linux(self):
        dialogos, arquivo, antes = self.conduzir_parametros(self.conta)
        self.assertEqual([d["texto"] for d in dialogos],
                         ["OK!  Arquivo de Parâmetros criado com Sucesso!"])
        self.assertEqual(dialogos[0]["dono"], "TForm1")
        # The Linux build, from the same old file and the same row.
        no_linux, antes_linux = self.parametros_antigos(pasta=os.path.join(self.dir, "linux"))
        self.assertEqual(antes_linux, antes)
        env = dict(os.environ)
        env.update(self.conta)
        r = subprocess.run([ARGS.cli_linux, "parametros", no_linux, "--sim"], capture_output=True,
                           env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr.decode("utf-8", "replace"))
        novo = ler_bytes(arquivo)
        self.assertNotEqual(novo, antes)
        self.assertEqual(novo, ler_bytes(no_linux))
        r = subprocess.run([ARGS.cli_linux, "ler", "--mostrar-senha", arquivo],
                           capture_output=True, timeout=60)
        self.assertEqual(r.stdout.decode("utf-8"),
                         "IDEmpresa=7\nDriverName=MySQL\nHostName=loja.example:3306\n"
                         "Database=loja_ção\nUser_Name=vadadi\nPassword=segredo Ç#1\n"
                         "BlobSize=-1\nLocaleCode=0000\nCompressed=False\nEncrypted=False\n\n")

    def test_senha_errada_deixa_o_arquivo_antigo(self):
        conta = dict(self.conta, ATUALIZADOR_CENTRAL_PASSWORD=self.SENHA_ERRADA)
        dialogos, arquivo, antes = self.conduzir_parametros(conta)
        self.assertEqual(len(dialogos), 1, dialogos)
        self.assertIn("Access denied for user", dialogos[0]["texto"])
        self.assertNotIn(self.SENHA_ERRADA, dialogos[0]["texto"])
        self.assertTrue(dialogos[0]["icone"])
        self.assertEqual(dialogos[0]["dono"], "TForm1")
        self.assertEqual(ler_bytes(arquivo), antes)


class ParametrosDuranteExecucao(Caso):
    INSTALACAO = "ZELMOR Janelas aninhado"

    def test_comando_aninhado_termina_e_a_execucao_segue(self):
        whatsapp = [p for p in PLANO if p[0] == "download/vadadi" or p[2]]
        self.servidor, conteudos = servir(whatsapp, self.dir)
        # The first file drips, so that the command is pressed while the run fetches it.
        self.servidor.comportamentos(
            {"//download/vadadi/REZERODuzozi.exe": {"acao": "lento", "bytes_por_segundo": 400000}})
        arquivo, antes = self.parametros_antigos()
        eventos = conduzir(["--whatsapp", "--sem-icones", "--downloads", "--aninhar"],
                           self.ambiente(**CENTRAL))
        nomes = [e["evento"] for e in eventos]
        self.assertIn("aninhar", nomes)
        dialogos = todos(eventos, "dialogo")
        textos = [d["texto"] for d in dialogos]
        self.assertEqual(len(textos), 3, textos)
        self.assertTrue(textos[0].startswith("Confirma a atualização do arquivo"))
        self.assertIn("libmariadb.dll", textos[1])
        self.assertEqual(textos[2], SUCESSO)
        for d in dialogos[:2]:  # during the run: above the wait window, owned by it
            self.assertTrue(d["aguarde_aberta"])
            self.assertEqual(d["dono"], "TFrmAguarde")
            self.assertTrue(d["acima_do_aguarde"])
        self.assertLess(nomes.index("aninhar"), nomes.index("dialogo"))
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        with open(arquivo, "rb") as f:
            self.assertEqual(f.read(), antes)
        for remoto, nome, local in whatsapp:
            with open(os.path.join(self.instalacao, local, nome), "rb") as f:
                self.assertEqual(f.read(), conteudos[(remoto, nome, local)], nome)


class FimDaSessao(Caso):
    INSTALACAO = "ZELMOR Janelas sessão"

    def test_cancela_a_execucao_e_o_executavel_volta(self):
        self.servidor, _ = servir(PLANO[:1], self.dir)
        self.servidor.comportamentos(
            {"//download/vadadi/REZERODuzozi.exe": {"acao": "lento", "bytes_por_segundo": 100000}})
        os.makedirs(self.instalacao)
        antigo = os.path.join(self.instalacao, "REZERODuzozi.exe")
        with open(antigo, "wb") as f:
            f.write(b"MZ executavel antigo")
        eventos = conduzir(["--sem-icones", "--downloads", "--fim-de-sessao"], self.ambiente())
        sessao = um(eventos, "fim_de_sessao")
        # The session is held while the run is cancelled; then the window closes.
        self.assertTrue(sessao["respondeu"])
        self.assertFalse(sessao["permitiu"])
        self.assertEqual(um(eventos, "fim")["codigo"], 0)
        self.assertNotIn(SUCESSO, [d["texto"] for d in todos(eventos, "dialogo")])
        with open(antigo, "rb") as f:
            self.assertEqual(f.read(), b"MZ executavel antigo")


def capturar(dir_trabalho, nome):
    """The driver's screenshot NOME.bmp into ARGS.capturas/NOME.png."""
    bmp = os.path.join(dir_trabalho, nome + ".bmp")
    if not os.path.isfile(bmp):
        raise AssertionError("o condutor não gravou %s" % bmp)
    bmp_para_png(bmp, os.path.join(ARGS.capturas, nome + ".png"))


def bmp_para_png(bmp, png):
    """A 24-bit bottom-up BMP (as the driver writes) into a PNG file."""
    with open(bmp, "rb") as f:
        dados = f.read()
    deslocamento = struct.unpack_from("<I", dados, 10)[0]
    largura, altura = struct.unpack_from("<ii", dados, 18)
    linha = (largura * 3 + 3) & ~3
    linhas = []
    for y in range(abs(altura)):
        origem = altura - 1 - y if altura > 0 else y
        bruto = dados[deslocamento + origem * linha:deslocamento + origem * linha + largura * 3]
        rgb = bytearray(len(bruto))
        rgb[0::3], rgb[1::3], rgb[2::3] = bruto[2::3], bruto[1::3], bruto[0::3]
        linhas.append(b"\0" + bytes(rgb))

    def bloco(tipo, conteudo):
        return (struct.pack(">I", len(conteudo)) + tipo + conteudo +
                struct.pack(">I", zlib.crc32(tipo + conteudo) & 0xFFFFFFFF))

    os.makedirs(os.path.dirname(os.path.abspath(png)), exist_ok=True)
    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", struct.pack(">IIBBBBB", largura,
                                                               abs(altura), 8, 2, 0, 0, 0)) +
                bloco(b"IDAT", zlib.compress(b"".join(linhas), 9)) + bloco(b"IEND", b""))


def main():
    global ARGS, LAYOUT
    p = argparse.ArgumentParser()
    p.add_argument("--programa", required=True)
    p.add_argument("--condutor", required=True)
    p.add_argument("--cli-linux", required=True)
    p.add_argument("--servidor", required=True)
    p.add_argument("--libmariadb", help="libmariadb.dll, for the cases against MariaDB")
    p.add_argument("--mariadb", help="tests/support/mariadb/mariadb-temporario")
    p.add_argument("--capturas", default=os.environ.get("ATUALIZADOR_CAPTURAS_WINDOWS"),
                   help="directory for PNG screenshots of both windows (default: the "
                        "environment variable ATUALIZADOR_CAPTURAS_WINDOWS)")
    ARGS, resto = p.parse_known_args()
    pp.ARGS = ARGS  # the HTTP server of the end-to-end test
    if not os.environ.get("DISPLAY"):
        print("janelas_windows: sem tela X (rode sob tests/gui/com-gerenciador-de-janelas)",
              file=sys.stderr)
        return 1
    # The program runs from a directory of its own in the prefix: no deployment file and no
    # MySQL client library beside it.
    destino = os.path.join(prefixo(), "drive_c", "atualizador-janelas")
    shutil.rmtree(destino, ignore_errors=True)
    os.makedirs(destino)
    shutil.copy(ARGS.programa, os.path.join(destino, "atualizador.exe"))
    ARGS.programa_win = "C:\\atualizador-janelas\\atualizador.exe"
    ARGS.condutor_win = pp.windows(os.path.abspath(ARGS.condutor))
    # The prefix's Wine processes were started without a display: they go, so that this test's
    # get it; and go again at the end, so that later tests do not keep a display that is gone.
    subprocess.run(["wineserver", "-k"], env=ambiente_wine(), capture_output=True)
    try:
        LAYOUT = ler_layout()
        programa = unittest.main(argv=[sys.argv[0]] + resto, exit=False, verbosity=2)
    finally:
        subprocess.run(["wineserver", "-k"], env=ambiente_wine(), capture_output=True)
        shutil.rmtree(destino, ignore_errors=True)
    return 0 if programa.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
