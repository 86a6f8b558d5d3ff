#!/usr/bin/env python3
"""The release, end to end: scripts/release with a throwaway code-signing certificate and a
throwaway minisign key, then what it put in dist/ checked and installed.

  testar_release.py --condutor condutor_janelas.exe

- dist/ holds exactly the MSI, the zip, the .deb, SHA256SUMS and its signature, one version in
  every name and inside each package; every signed file verifies against the throwaway CA, a
  changed byte does not, and carries an RFC 3161 time-stamp of a throwaway authority on
  loopback (servidor_carimbo.py); the password never reaches the output.
- The MSI's tables: the files' versions, each value's condition, Programs and Features' links
  and install location, the event source, the nightly task's custom actions.
- The zip: the programs, the guide, the licences, and objects that relink (religar.sh) into
  programs that run.
- The .deb: installed with apt-get, atualizador-cli --versao runs, purged with nothing left.
- Under Wine, in a prefix made anew: the values an older release wrote into the policy key are
  taken over by an upgrade; the MSI installs silently with properties (files, Start-menu
  shortcut, the given values alone in the installer's key, the policy key untouched, the event
  source, the nightly task registered), the installed atualizador-cli runs a signed update from
  the installer's values alone, atualizador.exe opens its main window, version N+1 replaces N keeping the values,
  N over N+1 is refused with the Portuguese message, and uninstalling removes what was installed
  and leaves the application's install directory byte for byte as it was (and the policy key
  and what Group Policy wrote there).
Runs as root (apt-get). Needs an X server only through tests/gui/com-gerenciador-de-janelas.
"""

import argparse
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_TESTE = os.path.join(RAIZ, "tests", "windows", "wine-teste")
SERVIDOR_HTTP = os.path.join(RAIZ, "tests", "support", "http", "servidor_http.py")
SERVIDOR_CARIMBO = os.path.join(RAIZ, "tests", "release", "servidor_carimbo.py")
COM_JANELAS = os.path.join(RAIZ, "tests", "gui", "com-gerenciador-de-janelas")
ARGS = None

sys.path.insert(0, os.path.dirname(SERVIDOR_HTTP))
from prontidao import esperar_porta  # noqa: E402

SENHA = "senha de teste: não é impressa ç"
POLITICAS = r"HKLM\Software\Policies\ZELMOR\Atualizador"
INSTALADOR = r"HKLM\Software\ZELMOR\Atualizador"
ORIGEM_EVENTOS = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Atualizador ZELMOR"
# The MSI of the release that wrote its properties into the policy key.
COMMIT_CHAVE_DA_POLITICA = "c0a5ed3"
PASTA_PROGRAMA = ("Program Files", "ZELMOR", "Atualizador")
PROGRAMAS = ["atualizador-cli.exe", "atualizador.exe", "libmariadb.dll"]
TITULO_MSI_ANTIGO = "Uma versão mais nova do Atualizador ZELMOR Vadadi já está instalada"


def versao_do_projeto():
    with open(os.path.join(RAIZ, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(atualizador VERSION ([0-9.]+)", f.read()).group(1)


def versao_seguinte(v):
    partes = [int(p) for p in v.split(".")]
    partes[-1] += 1
    return ".".join(map(str, partes))


def executar(argumentos, **opcoes):
    opcoes.setdefault("capture_output", True)
    opcoes.setdefault("timeout", 900)
    return subprocess.run(argumentos, **opcoes)


def texto(r):
    return (r.stdout + r.stderr).decode("utf-8", "replace")


def sha256(caminho):
    with open(caminho, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def arvore(pasta):
    """Every file under `pasta` (relative path -> SHA-256) and every folder."""
    resultado = {}
    for atual, pastas, arquivos in os.walk(pasta):
        relativa = os.path.relpath(atual, pasta)
        resultado[relativa + "/"] = None
        for a in arquivos:
            resultado[os.path.join(relativa, a)] = sha256(os.path.join(atual, a))
    return resultado


def windows(caminho_unix):
    return "Z:" + caminho_unix.replace("/", "\\")


class Release(unittest.TestCase):
    """One release and one prefix for every check; the Wine steps run in order."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="atualizador-release-")
        cls.versao = versao_do_projeto()
        cls.ca, cls.pfx = cls.certificados()
        cls.chave_pub, cls.chave = cls.chave_minisign("release")
        cls.dist = os.path.join(cls.dir, "dist")
        # The time-stamp authority, on loopback.
        cls.carimbo = os.path.join(cls.dir, "carimbo")
        os.makedirs(cls.carimbo)
        porta = os.path.join(cls.carimbo, "porta")
        cls.servidor_carimbo = subprocess.Popen(
            [sys.executable, SERVIDOR_CARIMBO, "--pasta", cls.carimbo, "--arquivo-porta", porta])
        while not os.path.exists(porta):
            if cls.servidor_carimbo.poll() is not None:
                raise RuntimeError("servidor_carimbo.py terminou")
            time.sleep(0.05)
        cls.url_carimbo = "http://127.0.0.1:%s/" % open(porta).read().strip()
        ambiente = dict(os.environ, ASSINATURA_PFX=cls.pfx, ASSINATURA_SENHA=SENHA,
                        MINISIGN_CHAVE=cls.chave, ASSINATURA_CARIMBO=cls.url_carimbo)
        inicio = time.monotonic()
        r = executar([os.path.join(RAIZ, "scripts", "release"), "--saida", cls.dist],
                     env=ambiente, cwd=RAIZ, timeout=3600)
        cls.saida_release = texto(r)
        cls.codigo_release = r.returncode
        print("release: %.0f s" % (time.monotonic() - inicio), file=sys.stderr)

    @classmethod
    def certificados(cls):
        """A throwaway CA and a code-signing certificate it issued, as PKCS#12 with SENHA."""
        d = cls.dir
        cfg = os.path.join(d, "codigo.cnf")
        with open(cfg, "w") as f:
            f.write("[ext]\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n"
                    "basicConstraints=CA:FALSE\n")
        comandos = [
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=CA de teste do atualizador", "-keyout", "ca.key", "-out", "ca.pem",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
            ["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj",
             "/CN=ZELMOR teste de assinatura", "-keyout", "codigo.key", "-out", "codigo.csr"],
            ["openssl", "x509", "-req", "-in", "codigo.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", cfg, "-extensions", "ext",
             "-out", "codigo.pem"],
            ["openssl", "pkcs12", "-export", "-inkey", "codigo.key", "-in", "codigo.pem",
             "-certfile", "ca.pem", "-passout", "env:SENHA_PFX", "-out", "codigo.pfx"],
        ]
        for c in comandos:
            r = executar(c, cwd=d, env=dict(os.environ, SENHA_PFX=SENHA), timeout=120)
            if r.returncode != 0:
                raise RuntimeError(texto(r))
        return os.path.join(d, "ca.pem"), os.path.join(d, "codigo.pfx")

    @classmethod
    def chave_minisign(cls, nome):
        publica = os.path.join(cls.dir, nome + ".pub")
        secreta = os.path.join(cls.dir, nome + ".key")
        executar(["minisign", "-G", "-W", "-p", publica, "-s", secreta], check=True, timeout=60)
        with open(publica, encoding="utf-8") as f:
            return f.read().splitlines()[1], secreta

    def setUp(self):
        self.assertEqual(self.codigo_release, 0, self.saida_release)

    @classmethod
    def arquivo(cls, nome):
        return os.path.join(cls.dist, nome)

    @classmethod
    def nomes_(cls):
        v = cls.versao
        return {"msi": "atualizador-%s-x64.msi" % v, "zip": "atualizador-%s-windows-x64.zip" % v,
                "deb": "atualizador_%s_amd64.deb" % v}

    @property
    def nomes(self):
        return self.nomes_()

    @classmethod
    def zip_extraido(cls):
        destino = os.path.join(cls.dir, "zip")
        if not os.path.isdir(destino):
            with zipfile.ZipFile(cls.arquivo(cls.nomes_()["zip"])) as z:
                z.extractall(destino)
        return os.path.join(destino, "atualizador-%s-windows-x64" % cls.versao)

    # --- dist/

    def test_dist_somas_e_versao(self):
        self.assertEqual(sorted(os.listdir(self.dist)),
                         sorted(list(self.nomes.values()) + ["SHA256SUMS", "SHA256SUMS.minisig"]))
        with open(self.arquivo("SHA256SUMS"), encoding="utf-8") as f:
            somas = dict(reversed(l.split("  ", 1)) for l in f.read().splitlines())
        self.assertEqual(sorted(somas), sorted(self.nomes.values()))
        for nome, soma in somas.items():
            self.assertEqual(sha256(self.arquivo(nome)), soma, nome)
        # The signature verifies; a changed checksum file does not.
        r = executar(["minisign", "-V", "-P", self.chave_pub, "-m", self.arquivo("SHA256SUMS")])
        self.assertEqual(r.returncode, 0, texto(r))
        alterado = os.path.join(self.dir, "SHA256SUMS")
        with open(self.arquivo("SHA256SUMS"), "rb") as f, open(alterado, "wb") as g:
            g.write(f.read().replace(b"  atualizador", b" *atualizador", 1))
        r = executar(["minisign", "-V", "-P", self.chave_pub, "-m", alterado,
                      "-x", self.arquivo("SHA256SUMS.minisig")])
        self.assertNotEqual(r.returncode, 0)
        # One version inside each package.
        r = executar(["dpkg-deb", "-f", self.arquivo(self.nomes["deb"]), "Version"])
        self.assertEqual(r.stdout.decode().strip(), self.versao)
        r = executar(["msiinfo", "export", self.arquivo(self.nomes["msi"]), "Property"])
        propriedades = r.stdout.decode().replace("\r", "")
        self.assertIn("\nProductVersion\t%s\n" % self.versao, propriedades)
        # HTTPPROXY may carry a password: no installer log shows it.
        self.assertRegex(propriedades, r"\nMsiHiddenProperties\t[^\n]*\bHTTPPROXY\b")
        # The terminal says what was signed; the password is nowhere in the output.
        self.assertIn("assinados com Authenticode", self.saida_release)
        self.assertNotIn(SENHA, self.saida_release)
        self.assertNotIn("SEM ASSINATURA", self.saida_release)

    def test_assinaturas_authenticode(self):
        pasta = self.zip_extraido()
        assinados = [os.path.join(pasta, n) for n in PROGRAMAS]
        assinados.append(self.arquivo(self.nomes["msi"]))
        for caminho in assinados:
            r = executar(["osslsigncode", "verify", "-CAfile", self.ca, "-TSA-CAfile",
                          os.path.join(self.carimbo, "tsa-ca.pem"), "-in", caminho])
            self.assertEqual(r.returncode, 0, "%s: %s" % (caminho, texto(r)))
            self.assertIn("ZELMOR teste de assinatura", texto(r))
            # Time-stamped by the authority on loopback, once each.
            self.assertIn("Timestamp Server Signature verification: ok", texto(r))
            self.assertIn("CN=Carimbo de teste", texto(r))
        with open(os.path.join(self.carimbo, "pedidos")) as f:
            self.assertEqual(len(f.read().split()), len(assinados))
        self.assertIn("com carimbo de tempo (RFC 3161) de " + self.url_carimbo,
                      self.saida_release)
        # A changed byte in the signed code fails the check, and so does another CA.
        alterado = os.path.join(self.dir, "alterado.exe")
        with open(assinados[0], "rb") as f:
            dados = bytearray(f.read())
        dados[0x400] ^= 0xFF
        with open(alterado, "wb") as f:
            f.write(dados)
        r = executar(["osslsigncode", "verify", "-CAfile", self.ca, "-in", alterado])
        self.assertNotEqual(r.returncode, 0, texto(r))
        r = executar(["osslsigncode", "verify", "-CAfile", "/etc/ssl/certs/ca-certificates.crt",
                      "-in", assinados[0]])
        self.assertNotEqual(r.returncode, 0, texto(r))
        # The MSI holds the signed files, byte for byte those of the zip.
        extraido = os.path.join(self.dir, "msi")
        os.makedirs(extraido, exist_ok=True)
        r = executar(["msiextract", "-C", extraido, self.arquivo(self.nomes["msi"])])
        self.assertEqual(r.returncode, 0, texto(r))
        no_msi = {os.path.basename(p): sha256(p)
                  for p in glob.glob(os.path.join(extraido, "**", "*.*"), recursive=True)
                  if os.path.isfile(p)}
        self.assertEqual(no_msi, {n: sha256(os.path.join(pasta, n)) for n in PROGRAMAS})

    def test_msi_tabelas(self):
        """What wixl cannot say, set by scripts/msi-windows, and what the MSI registers."""
        msi = self.arquivo(self.nomes["msi"])

        def tabela(nome):
            r = executar(["msiinfo", "export", msi, nome])
            self.assertEqual(r.returncode, 0, texto(r))
            return [l.split("\t") for l in r.stdout.decode().replace("\r", "").splitlines()[3:]]

        versao4 = self.versao + ".0"
        versoes = {l[0]: l[4] for l in tabela("File")}
        self.assertEqual(versoes["atualizador.exe"], versao4)
        self.assertEqual(versoes["atualizador_cli.exe"], versao4)
        self.assertRegex(versoes["libmariadb.dll"], r"^\d+\.\d+\.\d+\.\d+$")
        self.assertEqual(tabela("MsiFileHash"), [])
        # Each value's component is installed when its property was given, and no other.
        condicoes = {l[0]: l[4] for l in tabela("Component")}
        for prop in list(Wine.propriedades()) + ["AGENDAMENTO"]:
            self.assertEqual(condicoes["Valor" + prop], prop)
        registro = tabela("Registry")
        self.assertEqual({l[2] for l in registro if l[2].startswith("Software")},
                         {r"Software\ZELMOR\Atualizador"})
        origem = {l[3]: l[4] for l in registro if l[2].endswith("Atualizador ZELMOR")}
        self.assertEqual(origem, {"EventMessageFile": "[#atualizador_cli.exe]",
                                  "TypesSupported": "#7"})
        propriedades = dict(l[:2] for l in tabela("Property"))
        self.assertTrue(propriedades["ARPHELPLINK"].startswith("https://"))
        self.assertTrue(propriedades["ARPURLINFOABOUT"].startswith("https://"))
        acoes = {l[0]: l[1:] for l in tabela("CustomAction")}
        self.assertEqual(acoes["LocalDaInstalacao"][1:3], ["ARPINSTALLLOCATION", "[INSTALLDIR]"])
        self.assertEqual(acoes["Agendar"][1:3], ["atualizador_cli.exe", "agendar [AGENDAMENTO]"])
        self.assertEqual(acoes["RemoverAgendamento"][1:3],
                         ["atualizador_cli.exe", "agendar --remover"])
        # The older version removed first, so that its removal cannot take the task away.
        sequencia = {l[0]: int(l[2]) for l in tabela("InstallExecuteSequence")}
        self.assertLess(sequencia["InstallInitialize"], sequencia["RemoveExistingProducts"])
        self.assertLess(sequencia["RemoveExistingProducts"], sequencia["RemoveFiles"])
        # Deferred (1024), as SYSTEM (2048), from an installed file (18).
        for acao in ("Agendar", "RemoverAgendamento"):
            tipo = int(acoes[acao][0])
            self.assertEqual(tipo & 0x3F, 18, acao)
            self.assertTrue(tipo & 1024 and tipo & 2048, acao)

    def test_zip_conteudo_e_religar(self):
        pasta = self.zip_extraido()
        nomes = sorted(os.path.relpath(os.path.join(a, n), pasta)
                       for a, _, ns in os.walk(pasta) for n in ns)
        for esperado in PROGRAMAS + ["implantacao.md", "licencas/LEIA-ME.txt",
                                     "licencas/libmariadb-LGPL-2.1.txt", "licencas/libgcrypt.txt",
                                     "licencas/libgpg-error.txt", "licencas/LGPL-2.1.txt",
                                     "licencas/zstd-BSD.txt", "lgpl-religar/bibliotecas/libzstd.a",
                                     "lgpl-religar/LEIA-ME.txt", "lgpl-religar/religar.sh"]:
            self.assertIn(esperado, nomes)
        with open(os.path.join(pasta, "implantacao.md"), encoding="utf-8") as f:
            self.assertIn("URLSERVIDOR", f.read())
        # The Group Policy template of the checkout, byte for byte, under politicas/.
        modelos = os.path.join(RAIZ, "packaging", "windows")
        for modelo in glob.glob(os.path.join(modelos, "**", "*.adm[xl]"), recursive=True):
            relativo = os.path.relpath(modelo, modelos)
            self.assertEqual(sha256(os.path.join(pasta, "politicas", relativo)), sha256(modelo))
        # Both programs' version resources name the version (VS_VERSIONINFO's UTF-16 strings).
        for exe in ("atualizador.exe", "atualizador-cli.exe"):
            with open(os.path.join(pasta, exe), "rb") as f:
                dados = f.read()
            for chave in ("FileVersion", "ProductVersion"):
                padrao = (re.escape((chave + "\0").encode("utf-16-le")) + b"(?:\0\0)?" +
                          re.escape((self.versao + "\0").encode("utf-16-le")))
                self.assertRegex(dados, padrao, "%s: %s" % (exe, chave))
        # Entries sorted, each with the commit's time (the same for all).
        with zipfile.ZipFile(self.arquivo(self.nomes["zip"])) as z:
            entradas = z.infolist()
        self.assertEqual([e.filename for e in entradas], sorted(e.filename for e in entradas))
        self.assertEqual(len({e.date_time for e in entradas}), 1)
        # The LGPL's relinking: the objects and the system's libgcrypt give working programs.
        religar = os.path.join(pasta, "lgpl-religar")
        for exe in ("atualizador.exe", "atualizador-cli.exe"):
            self.assertFalse(os.path.exists(os.path.join(religar, exe)))
        lib = "/usr/x86_64-w64-mingw32/lib"
        r = executar(["sh", os.path.join(religar, "religar.sh"), lib + "/libgcrypt.a",
                      lib + "/libgpg-error.a"])
        self.assertEqual(r.returncode, 0, texto(r))
        for exe in ("atualizador.exe", "atualizador-cli.exe"):
            self.assertTrue(os.path.getsize(os.path.join(religar, exe)) > 100000)
        Release.religado = os.path.join(religar, "atualizador-cli.exe")

    def test_msi_e_zip_reproduziveis(self):
        """The same files give the same MSI and zip, whatever the time of the build and the
        files' times (scripts/verificar-reproducao compares whole releases of two clones)."""
        pasta = self.zip_extraido()
        ambiente = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
        feitos = []
        for n in (1, 2):
            for nome in os.listdir(pasta):
                os.utime(os.path.join(pasta, nome), (1600000000 + n, 1600000000 + n))
            msi = os.path.join(self.dir, "reproduzivel%d.msi" % n)
            r = executar([os.path.join(RAIZ, "scripts", "msi-windows"), pasta, self.versao, msi],
                         env=ambiente)
            self.assertEqual(r.returncode, 0, texto(r))
            zipado = os.path.join(self.dir, "reproduzivel%d.zip" % n)
            r = executar([os.path.join(RAIZ, "scripts", "zip-reproduzivel"), zipado,
                          os.path.dirname(pasta), os.path.basename(pasta)], env=ambiente)
            self.assertEqual(r.returncode, 0, texto(r))
            feitos.append((sha256(msi), sha256(zipado)))
            time.sleep(1.1)
        self.assertEqual(feitos[0], feitos[1])
        r = executar(["msiinfo", "suminfo", os.path.join(self.dir, "reproduzivel1.msi")])
        self.assertIn("Created: " + time.ctime(1700000000), r.stdout.decode())

    def test_deb_instala_executa_e_remove(self):
        deb = self.arquivo(self.nomes["deb"])
        r = executar(["dpkg-deb", "-c", deb])
        conteudo = r.stdout.decode()
        for caminho in ["./usr/bin/atualizador", "./usr/bin/atualizador-cli",
                        "./usr/share/applications/atualizador.desktop",
                        "./usr/share/icons/hicolor/48x48/apps/atualizador.png",
                        "./usr/share/doc/atualizador/copyright"]:
            self.assertIn(caminho + "\n", conteudo)
        r = executar(["dpkg-deb", "-f", deb, "Depends"])
        depends = r.stdout.decode()
        for pacote in ("libc6", "libcurl4", "libgcrypt20", "libmariadb3", "libqt6widgets6",
                       "qt6-qpa-plugins"):
            self.assertIn(pacote, depends)
        ambiente = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        # Waiting for dpkg's lock when another apt-get holds it.
        apt = ["apt-get", "-o", "DPkg::Lock::Timeout=300"]
        r = executar(apt + ["install", "-y", "-q", "--no-install-recommends", deb],
                     env=ambiente)
        self.assertEqual(r.returncode, 0, texto(r))
        try:
            r = executar(["/usr/bin/atualizador-cli", "--versao"])
            self.assertEqual(r.returncode, 0, texto(r))
            self.assertTrue(r.stdout.decode().startswith("atualizador-cli %s" % self.versao))
            arquivos = [l for l in executar(["dpkg", "-L", "atualizador"]).stdout.decode()
                        .splitlines() if os.path.isfile(l)]
            self.assertIn("/usr/bin/atualizador", arquivos)
        finally:
            r = executar(apt + ["purge", "-y", "-q", "atualizador"], env=ambiente)
        self.assertEqual(r.returncode, 0, texto(r))
        for caminho in arquivos:
            self.assertFalse(os.path.exists(caminho), caminho)
        self.assertNotEqual(executar(["dpkg", "-s", "atualizador"]).returncode, 0)

    def test_propriedades_cobrem_o_arquivo_de_implantacao(self):
        """One MSI property per deployment-file key but the password (docs/configuracao.md)."""
        with open(os.path.join(RAIZ, "docs", "configuracao.md"), encoding="utf-8") as f:
            chaves = set(re.findall(r"^\|[^|]*\| `ATUALIZADOR_[A-Z_]+` \| `([A-Za-z_]+)` \|",
                                    f.read(), re.M))
        self.assertIn("URLServidor", chaves)
        self.assertEqual(set(Wine.propriedades().values()), chaves - {"Password"})
        # The key in capitals; DATABASE is Windows Installer's own (the package's path).
        for prop, chave in Wine.propriedades().items():
            self.assertEqual(prop, "CENTRALDATABASE" if chave == "Database" else chave.upper())


class Wine(unittest.TestCase):
    """The MSI under Wine, the steps in order (test_1 ... test_7) in one prefix."""

    @staticmethod
    def propriedades():
        with open(os.path.join(RAIZ, "packaging", "windows", "propriedades"),
                  encoding="utf-8") as f:
            return dict(l.split() for l in f if l.strip() and not l.startswith("#"))

    @classmethod
    def setUpClass(cls):
        if getattr(Release, "codigo_release", None) is None:
            Release.setUpClass()
        if Release.codigo_release != 0:
            raise unittest.SkipTest("scripts/release falhou (veja Release)")
        cls.dir = tempfile.mkdtemp(prefix="atualizador-release-wine-")
        cls.prefixo = os.path.join(cls.dir, "prefixo")
        os.environ["ATUALIZADOR_WINEPREFIX"] = cls.prefixo
        inicio = time.monotonic()
        r = executar([WINE_TESTE, "--criar-prefixo"], timeout=300)
        if r.returncode != 0:
            raise RuntimeError(texto(r))
        print("prefixo: %.0f s" % (time.monotonic() - inicio), file=sys.stderr)
        cls.drive_c = os.path.join(cls.prefixo, "drive_c")
        cls.instalado = os.path.join(cls.drive_c, *PASTA_PROGRAMA)
        cls.instalacao = os.path.join(cls.drive_c, "ZELMOR Vadadi")
        cls.msi = os.path.join(Release.dist, "atualizador-%s-x64.msi" % Release.versao)
        # Version N+1: the same signed files, a bumped version.
        cls.versao_nova = versao_seguinte(Release.versao)
        cls.msi_novo = os.path.join(cls.dir, "atualizador-%s-x64.msi" % cls.versao_nova)
        pasta = Release.zip_extraido()
        r = executar([os.path.join(RAIZ, "scripts", "msi-windows"), pasta, cls.versao_nova,
                      cls.msi_novo])
        if r.returncode != 0:
            raise RuntimeError(texto(r))
        # The update server, with a signed manifest of one executable.
        cls.chave_pub, cls.chave = Release.chave_minisign.__func__(cls, "publicador")
        cls.raiz = os.path.join(cls.dir, "raiz")
        os.makedirs(os.path.join(cls.raiz, "download", "vadadi"))
        cls.executavel = b"MZ sistema publicado" + bytes(range(256)) * 64
        with open(os.path.join(cls.raiz, "download", "vadadi", "REZERODuzozi.exe"), "wb") as f:
            f.write(cls.executavel)
        cli_linux = os.path.join(RAIZ, "build", "default", "app", "cli", "atualizador-cli")
        r = executar([cli_linux, "manifesto", cls.raiz, "--versao", "1", "--validade", "7"])
        if r.returncode != 0:
            raise RuntimeError(texto(r))
        with open(os.path.join(cls.raiz, "manifesto.txt"), "wb") as f:
            f.write(r.stdout)
        executar(["minisign", "-S", "-s", cls.chave, "-m",
                  os.path.join(cls.raiz, "manifesto.txt")], check=True)
        porta = os.path.join(cls.dir, "porta")
        cls.servidor = subprocess.Popen(
            [sys.executable, SERVIDOR_HTTP, "--raiz", cls.raiz, "--arquivo-porta", porta,
             "--log", os.path.join(cls.dir, "http.log"), "--sair-com-o-pai"])
        cls.url = "http://127.0.0.1:%s/" % esperar_porta(porta, cls.servidor,
                                                         "o servidor HTTP de teste")
        cls.tempos = {}
        cls.menu = None

    @classmethod
    def tearDownClass(cls):
        cls.servidor.terminate()
        cls.servidor.wait(timeout=10)
        executar([WINE_TESTE, "--parar"])
        print("tempos no Wine: " + ", ".join("%s %.1f s" % t for t in cls.tempos.items()),
              file=sys.stderr)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.assertEqual(Release.codigo_release, 0, Release.saida_release)

    def wine(self, argumentos, ambiente=None, timeout=300, medir=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("ATUALIZADOR_")}
        env["ATUALIZADOR_WINEPREFIX"] = self.prefixo
        env.update(ambiente or {})
        inicio = time.monotonic()
        r = executar([WINE_TESTE] + argumentos, env=env, timeout=timeout)
        if medir:
            self.tempos[medir] = time.monotonic() - inicio
        return r

    def msiexec(self, *argumentos, medir=None):
        log = os.path.join(self.dir, "msiexec.log")
        if os.path.exists(log):
            os.remove(log)
        r = self.wine(["msiexec"] + list(argumentos) + ["/qn", "/l*v", windows(log)],
                      medir=medir)
        registro = ""
        if os.path.exists(log):
            with open(log, "rb") as f:
                dados = f.read()
            registro = dados.decode("utf-16" if dados[:2] == b"\xff\xfe" else "utf-8", "replace")
        m = re.search(r"Property\(S\): ProgramMenuFolder = C:\\(.*)$", registro, re.M)
        if m:
            Wine.menu = os.path.join(self.drive_c, *m.group(1).strip().strip("\\").split("\\"))
        return r.returncode, registro

    def valores(self, chave=INSTALADOR):
        """The text values of a key (name -> data), the installer's by default; {} when the key
        is not there."""
        r = self.wine(["reg", "query", chave, "/reg:64"])
        if r.returncode != 0:
            return {}
        valores = {}
        for linha in r.stdout.decode("utf-8", "replace").splitlines():
            m = re.match(r"^    (\S+)    REG_(?:EXPAND_)?SZ(?:    (.*))?$", linha.rstrip("\r"))
            if m:
                valores[m.group(1)] = m.group(2) or ""
        return valores

    def produtos(self):
        r = self.wine(["uninstaller", "--list"])
        return [l for l in r.stdout.decode("utf-8", "replace").splitlines()
                if "Atualizador ZELMOR Vadadi" in l]

    def atalhos(self):
        """The shortcuts in the Start menu's programs folder the installer resolved
        (ProgramMenuFolder; Windows maps it to all users' for a per-machine package, Wine keeps
        the user's) and in all users' one."""
        pastas = {os.path.join(self.drive_c, "ProgramData", "Microsoft", "Windows",
                               "Start Menu", "Programs")}
        if Wine.menu:
            pastas.add(Wine.menu)
        return sorted(a for p in pastas
                      for a in glob.glob(os.path.join(p, "**", "*.lnk"), recursive=True))

    def tarefa(self):
        """The nightly task as the Task Scheduler keeps it (Wine: a file of system32\\tasks)."""
        return os.path.join(self.drive_c, "windows", "system32", "tasks", "ZELMOR", "Atualizador")

    def test_0_migra_da_chave_da_politica(self):
        """An upgrade from the release that wrote its properties into the policy key moves them
        into the installer's key; the policy key keeps only what Group Policy wrote."""
        antigo = os.path.join(self.dir, "antigo")
        os.makedirs(antigo)
        if subprocess.run(["git", "cat-file", "-e", COMMIT_CHAVE_DA_POLITICA + "^{commit}"],
                          cwd=RAIZ, capture_output=True).returncode != 0:
            # A shallow clone: the earlier release's packaging is not there to build from.
            self.skipTest("o commit %s (a versão 1.0) não está neste clone"
                          % COMMIT_CHAVE_DA_POLITICA)
        r = subprocess.run("git archive %s scripts/msi-windows packaging/windows "
                           "app/win/atualizador.ico | tar -x -C %s"
                           % (COMMIT_CHAVE_DA_POLITICA, antigo),
                           shell=True, cwd=RAIZ, capture_output=True)
        self.assertEqual(r.returncode, 0, texto(r))
        msi_antigo = os.path.join(self.dir, "atualizador-0.0.1-x64.msi")
        r = executar([os.path.join(antigo, "scripts", "msi-windows"), Release.zip_extraido(),
                      "0.0.1", msi_antigo])
        self.assertEqual(r.returncode, 0, texto(r))
        codigo, registro = self.msiexec("/i", msi_antigo, "URLSERVIDOR=http://antigo.exemplo/",
                                        "HTTPTEMPOCONEXAO=21")
        self.assertEqual(codigo, 0, registro[-3000:])
        self.assertEqual(self.valores(POLITICAS)["URLServidor"], "http://antigo.exemplo/")
        codigo, registro = self.msiexec("/i", self.msi, "HTTPTEMPOCONEXAO=22")
        self.assertEqual(codigo, 0, registro[-3000:])
        self.assertEqual(self.valores(), {"URLServidor": "http://antigo.exemplo/",
                                          "HttpTempoConexao": "22",
                                          "VersaoInstalada": Release.versao})
        self.assertEqual(self.valores(POLITICAS), {})
        codigo, registro = self.msiexec("/x", self.msi)
        self.assertEqual(codigo, 0, registro[-3000:])
        self.assertEqual(self.valores(), {})

    def test_1_instala_com_propriedades(self):
        # What Group Policy wrote is never the installer's.
        r = self.wine(["reg", "add", POLITICAS, "/v", "HttpTempoSemDados", "/t", "REG_SZ", "/d",
                       "77", "/reg:64", "/f"])
        self.assertEqual(r.returncode, 0, texto(r))
        codigo, registro = self.msiexec(
            "/i", self.msi, "URLSERVIDOR=" + self.url, "CHAVEPUBLICA=" + self.chave_pub,
            "DIRETORIO=C:\\ZELMOR Vadadi", "HTTPTEMPOCONEXAO=20",
            "AGENDAMENTO=diario 03:00 --sem-icones", medir="instalação")
        self.assertEqual(codigo, 0, registro[-3000:])
        pasta = Release.zip_extraido()
        self.assertEqual(sorted(os.listdir(self.instalado)), sorted(PROGRAMAS))
        for nome in PROGRAMAS:
            self.assertEqual(sha256(os.path.join(self.instalado, nome)),
                             sha256(os.path.join(pasta, nome)), nome)
        self.assertEqual([os.path.basename(a) for a in self.atalhos()],
                         ["Atualizador ZELMOR Vadadi.lnk"])
        # Per machine: ALLUSERS=1, so ProgramMenuFolder is all users' on Windows.
        self.assertIn("Property(S): ALLUSERS = 1", registro)
        # Only the properties given, in the installer's key; the policy key as it was.
        self.assertEqual(self.valores(), {
            "URLServidor": self.url, "ChavePublica": self.chave_pub,
            "Diretorio": "C:\\ZELMOR Vadadi", "HttpTempoConexao": "20",
            "Agendamento": "diario 03:00 --sem-icones", "VersaoInstalada": Release.versao})
        self.assertEqual(self.valores(POLITICAS), {"HttpTempoSemDados": "77"})
        # The event source, its messages in the installed atualizador-cli.exe.
        self.assertEqual(self.valores(ORIGEM_EVENTOS), {
            "EventMessageFile": "C:\\Program Files\\ZELMOR\\Atualizador\\atualizador-cli.exe"})
        # The nightly task, registered by the installed atualizador-cli through the Task
        # Scheduler's API (Wine keeps its registration info and settings, not its triggers,
        # principal or action, which only Windows shows).
        self.assertTrue(os.path.isfile(self.tarefa()), registro[-3000:])
        with open(self.tarefa(), "rb") as f:
            self.assertIn(b"Atualiza o sistema ZELMOR Vadadi", f.read())
        # Programs and Features' install location.
        self.assertRegex(registro, r"Property\(S\): ARPINSTALLLOCATION = C:\\Program Files\\ZELMOR\\Atualizador")
        self.assertEqual(len(self.produtos()), 1)
        r = self.wine([os.path.join(self.instalado, "atualizador-cli.exe"), "--versao"])
        self.assertEqual(r.returncode, 0, texto(r))
        self.assertEqual(r.stdout.decode().strip(),
                         executar([os.path.join(RAIZ, "build", "default", "app", "cli",
                                                "atualizador-cli"), "--versao"])
                         .stdout.decode().strip())

    def test_2_verifica_e_atualiza_so_com_os_valores_do_instalador(self):
        os.makedirs(self.instalacao, exist_ok=True)
        # Checked first, from the installer's values alone.
        r = self.wine([os.path.join(self.instalado, "atualizador-cli.exe"), "verificar"])
        saida = r.stdout.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, texto(r))
        self.assertIn("URLServidor = \"%s\" (instalador (MSI), HKLM\\Software\\ZELMOR\\Atualizador)"
                      % self.url, saida)
        self.assertIn("HttpTempoSemDados = \"77\" (política de grupo da máquina", saida)
        self.assertIn("ok     assinatura: manifesto versão 1", saida)
        r = self.wine([os.path.join(self.instalado, "atualizador-cli.exe"), "atualizar",
                       "--sem-icones"], medir="atualização")
        self.assertEqual(r.returncode, 0, texto(r))
        with open(os.path.join(self.instalacao, "REZERODuzozi.exe"), "rb") as f:
            self.assertEqual(f.read(), self.executavel)
        with open(os.path.join(self.instalacao, ".atualizador", "atualizador.log"),
                  encoding="utf-8") as f:
            log = f.read()
        self.assertIn("manifesto assinado verificado", log)
        self.assertIn("atualizador " + Release.versao, log.splitlines()[0])

    def test_3_janela_principal(self):
        # The prefix's processes started without a display: stopped, so that the driver's start
        # them on the test's X server (as tests/windows/janelas_windows.py does).
        executar([WINE_TESTE, "--parar"], env=dict(os.environ, ATUALIZADOR_WINEPREFIX=self.prefixo))
        ambiente = {k: v for k, v in os.environ.items() if not k.startswith("ATUALIZADOR_")}
        ambiente.update({"WINEPREFIX": self.prefixo, "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
                         "HOME": self.prefixo + ".casa", "LC_ALL": "C.UTF-8"})
        r = executar([COM_JANELAS, "sh", "-c", 'wine "$@"; s=$?; wineserver -k; exit $s', "sh",
                      ARGS.condutor, windows(os.path.join(self.instalado, "atualizador.exe")),
                      "--fechar"], env=ambiente, timeout=300)
        eventos = [json.loads(l) for l in r.stdout.decode("utf-8", "replace").splitlines()
                   if l.startswith("{")]
        inicio = [e for e in eventos if e.get("evento") == "inicio"]
        self.assertEqual(len(inicio), 1, texto(r))
        self.assertEqual(inicio[0]["janela"]["titulo"], "Atualizador de Versão")

    def test_4_versao_nova_substitui(self):
        antes = self.valores()
        codigo, registro = self.msiexec("/i", self.msi_novo, medir="atualização do MSI")
        self.assertEqual(codigo, 0, registro[-3000:])
        self.assertEqual(len(self.produtos()), 1, self.produtos())
        self.assertEqual(sorted(os.listdir(self.instalado)), sorted(PROGRAMAS))
        self.assertEqual(len(self.atalhos()), 1)
        # Given no properties, the upgrade keeps the values in place, and the task.
        antes["VersaoInstalada"] = self.versao_nova
        self.assertEqual(self.valores(), antes)
        self.assertEqual(self.valores(POLITICAS), {"HttpTempoSemDados": "77"})
        self.assertTrue(os.path.isfile(self.tarefa()))

    def test_5_desinstala_sem_tocar_a_instalacao(self):
        # The application's install directory, with its updater folder, as a run leaves it.
        os.makedirs(os.path.join(self.instalacao, ".atualizador"), exist_ok=True)
        with open(os.path.join(self.instalacao, ".atualizador", "atualizador.log"), "a") as f:
            f.write("linha anterior à desinstalação\n")
        with open(os.path.join(self.instalacao, "Parametros.DAT"), "wb") as f:
            f.write(b"\x00\x01 dados")
        antes = arvore(self.instalacao)
        codigo, registro = self.msiexec("/x", self.msi_novo, medir="desinstalação")
        self.assertEqual(codigo, 0, registro[-3000:])
        self.assertEqual(arvore(self.instalacao), antes)
        self.assertFalse(os.path.exists(self.instalado) and os.listdir(self.instalado))
        self.assertEqual(self.atalhos(), [])
        # Its own values go; what Group Policy wrote stays.
        self.assertEqual(self.valores(), {})
        self.assertEqual(self.valores(POLITICAS), {"HttpTempoSemDados": "77"})
        self.assertEqual(self.valores(ORIGEM_EVENTOS), {})
        self.assertFalse(os.path.exists(self.tarefa()))
        self.assertEqual(self.produtos(), [])

    def test_6_versao_antiga_recusada(self):
        # On a fresh N+1: Wine drops the upgrade code's registration when a major upgrade removes
        # the older product (Windows keeps it), so the refusal is shown on N+1 installed anew.
        codigo, registro = self.msiexec("/i", self.msi_novo)
        self.assertEqual(codigo, 0, registro[-3000:])
        codigo, registro = self.msiexec("/i", self.msi, medir="recusa")
        self.assertNotEqual(codigo, 0)
        # Refused by the launch condition on the newer product found; Wine's log leaves out the
        # condition's message, which is the package's.
        self.assertRegex(registro, r"Property\(S\): WIX_DOWNGRADE_DETECTED = \{")
        r = executar(["msiinfo", "export", self.msi, "LaunchCondition"])
        self.assertIn("NOT WIX_DOWNGRADE_DETECTED\t" + TITULO_MSI_ANTIGO,
                      r.stdout.decode().replace("\r\n", "\n"))
        self.assertEqual(len(self.produtos()), 1, self.produtos())
        self.assertEqual(self.valores().get("VersaoInstalada"), self.versao_nova)
        codigo, registro = self.msiexec("/x", self.msi_novo)
        self.assertEqual(codigo, 0, registro[-3000:])
        self.assertEqual(self.produtos(), [])

    def test_7_religado_executa(self):
        """The programs relinked from the zip's objects (Release.test_zip_conteudo_e_religar)."""
        self.assertTrue(hasattr(Release, "religado"), "o teste do zip não religou os programas")
        r = self.wine([Release.religado, "--versao"])
        self.assertEqual(r.returncode, 0, texto(r))
        self.assertTrue(r.stdout.decode().startswith("atualizador-cli %s" % Release.versao))


def tearDownModule():
    if getattr(Release, "servidor_carimbo", None):
        Release.servidor_carimbo.terminate()
        Release.servidor_carimbo.wait(timeout=10)
    if getattr(Release, "dir", None):
        shutil.rmtree(Release.dir, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--condutor", required=True)
    ARGS, resto = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v"] + resto)


if __name__ == "__main__":
    main()
