// The windows driving the update run and the parameters command, against a real HTTP server on
// loopback and a throwaway MariaDB server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Aplicacao.h"
#include "ApoioGui.h"
#include "ArquivosDeTeste.h"
#include "AssinaturasDeTeste.h"
#include "CompactadorTexto.h"
#include "LayoutDeTeste.h"
#include "LinhasCompactadas.h"
#include "LinhasParametros.h"
#include "ServidorHttpTeste.h"
#include "ServidorMariaDB.h"

namespace atualizador::teste {
namespace {

using atualizador::teste::Ler;

namespace fs = std::filesystem;
using gui::TForm1;
using gui::TipoDialogo;
using Mostrado = RespostasDialogos::Mostrado;

auto* const kMariaDB = ServidorMariaDB::Registrar(SEMENTE_GUI);

const char* const kDlls[] = {"dbxdrivers.ini", "dbxconnections.ini", "dbxmys.dll", "libmysql.dll",
                             "libeay32.dll"};

std::string Conteudo(const std::string& nome) {
  // Executables and libraries start with the signature that the run checks.
  const bool executavel = nome.ends_with(".exe") || nome.ends_with(".dll");
  return std::string(executavel ? "MZ " : "") + "conteudo de " + nome + "\n";
}

class JanelaComServidores : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The executable is sent slowly enough for the windows to be seen while it comes.
    LayoutDeTeste::Opcoes o;
    o.whatsapp = false;
    o.conteudo = [](const std::string&, const std::string& nome) {
      return nome == "REZERODuzozi.exe" ? "MZ" + std::string(3998, 'x') : Conteudo(nome);
    };
    publicado_ = new LayoutDeTeste(o);
    servidor_ = &publicado_->servidor();
  }
  static void TearDownTestSuite() {
    servidor_ = nullptr;
    delete publicado_;
    publicado_ = nullptr;
  }

  void SetUp() override {
    Comportar("");
    instalacao_ = layout_.instalacao();
    desktop_ = layout_.base() / "desktop";
    fs::create_directories(desktop_);
    setenv("XDG_DESKTOP_DIR", desktop_.c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }

  // Extra behaviours of the server, beside the slow executable.
  static void Comportar(const std::string& extra) {
    servidor_->Comportamentos(
        R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "lento", "bytes_por_segundo": 16000})" +
        (extra.empty() ? std::string() : ", " + extra) + "}");
  }

  std::map<std::string, std::string> Ambiente(int portaCentral = 0) const {
    const auto& db = *kMariaDB;
    auto r = layout_.Configuracoes();
    r.insert({{"ATUALIZADOR_CENTRAL_HOSTNAME",
               portaCentral == 0 ? db.HostName() : "127.0.0.1:" + std::to_string(portaCentral)},
              {"ATUALIZADOR_CENTRAL_DATABASE", db.Database()},
              {"ATUALIZADOR_CENTRAL_USER_NAME", db.Usuario()},
              {"ATUALIZADOR_CENTRAL_PASSWORD", db.Senha()}});
    return r;
  }
  std::function<Configuracao()> Carregador(int portaCentral = 0) const {
    return [a = Ambiente(portaCentral)] { return Configuracao::Carregar(a, std::nullopt); };
  }

  void EscreverParametrosAntigos(const std::u16string& conteudo) const {
    fs::create_directories(instalacao_);
    TZFCompactador z;
    z.SetFileName(instalacao_ / "Parametros.DAT");
    ASSERT_TRUE(z.CreateFile());
    z.WriteLn(conteudo);
    z.Close();
  }
  std::vector<std::u16string> LerParametros() const {
    return LinhasCompactadas(instalacao_ / "Parametros.DAT");
  }

  static inline LayoutDeTeste* publicado_ = nullptr;
  static inline ServidorHttpTeste* servidor_ = nullptr;
  LayoutDeTeste layout_{*servidor_};
  fs::path instalacao_;
  fs::path desktop_;
};

// The directory typed with blanks and a click straight on "Downloads": the run takes the trimmed
// directory; during the run only "Downloads" and "Fechar" are disabled and the wait window
// names the files; at the end the success message, and the window closes.
TEST_F(JanelaComServidores, ExecucaoComSucessoFechaAJanela) {
  TForm1 j(Carregador());
  j.Mostrar();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&j, 60000));
  Controles(j).CheckBox1->setChecked(true);
  Controles(j).EditPath->setFocus(Qt::OtherFocusReason);
  const QString digitado = "  " + QString::fromStdString(instalacao_.string()) + "\t ";
  Controles(j).EditPath->setText(digitado);

  RespostasDialogos dialogos;
  Observador observador(j);
  QTest::mouseClick(Controles(j).BitBtn1, Qt::LeftButton);

  const std::vector<Mostrado> esperado = {
      {TipoDialogo::Mensagem, QStringLiteral("Download realizado com sucesso!")}};
  EXPECT_EQ(dialogos.mostrados, esperado);
  EXPECT_EQ(j.Path().toStdString(), instalacao_.string());
  EXPECT_EQ(Controles(j).EditPath->text(), digitado);
  EXPECT_EQ(Ler(instalacao_ / "REZERODuzozi.exe"), "MZ" + std::string(3998, 'x'));
  for (const char* d : kDlls) EXPECT_EQ(Ler(instalacao_ / d), Conteudo(d)) << d;
  EXPECT_EQ(Ler(instalacao_ / "amcap.exe"), Conteudo("amcap.exe"));
  // "Criar Ícones" and "Atualiza DLL´s ": the application's and the capture tool's shortcuts.
  EXPECT_EQ(std::distance(fs::directory_iterator(desktop_), fs::directory_iterator()), 2);

  bool viuExecutavel = false;
  for (const auto& i : observador.instantaneos) {
    if (!i.aguarde) continue;
    EXPECT_FALSE(i.downloads);
    EXPECT_FALSE(i.fechar);
    EXPECT_TRUE(i.outros);
    EXPECT_EQ(i.status, QString());
    viuExecutavel = viuExecutavel || i.arquivo == QStringLiteral("REZERODuzozi.exe");
  }
  EXPECT_TRUE(viuExecutavel);

  const Instantaneo fim = Fotografar(j);
  EXPECT_TRUE(fim.downloads);
  EXPECT_TRUE(fim.fechar);
  EXPECT_FALSE(fim.aguarde);
  EXPECT_EQ(j.JanelaAguarde(), nullptr);
  QCoreApplication::processEvents();
  EXPECT_FALSE(j.isVisible());
}

// The whole program from the creation of its main window: a successful run ends the event loop
// with exit code 0.
TEST_F(JanelaComServidores, ProgramaTerminaComCodigoZeroAposSucesso) {
  for (const auto& [nome, valor] : Ambiente()) setenv(nome.c_str(), valor.c_str(), 1);
  RespostasDialogos dialogos;
  dialogos.aoMostrar = [](const Mostrado& m) {
    if (m.tipo != TipoDialogo::Mensagem) QCoreApplication::exit(1);  // never hang on a failure
  };
  bool clicou = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* f = qobject_cast<TForm1*>(w); f != nullptr && f->isVisible()) {
        clicou = true;
        Controles(*f).BitBtn1->click();
      }
    }
  });
  const int codigo = gui::ExecutarJanelaPrincipal(*qApp);
  for (const auto& par : Ambiente()) unsetenv(par.first.c_str());

  EXPECT_TRUE(clicou);
  EXPECT_EQ(codigo, 0);
  const std::vector<Mostrado> esperado = {
      {TipoDialogo::Mensagem, QStringLiteral("Download realizado com sucesso!")}};
  EXPECT_EQ(dialogos.mostrados, esperado);
  EXPECT_TRUE(fs::exists(instalacao_ / "REZERODuzozi.exe"));
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TForm1*>(w), nullptr);
}

// A polite kill or the end of the session while the executable is on its way: the run stops
// without a dialog, the old executable is back, and the window closes.
TEST_F(JanelaComServidores, CancelamentoDevolveOExecutavelEFechaAJanela) {
  servidor_->Comportamentos(
      R"({"//download/vadadi/REZERODuzozi.exe": {"acao": "lento", "bytes_por_segundo": 500}})");
  fs::create_directories(instalacao_);
  Escrever(instalacao_ / "REZERODuzozi.exe", "MZ antigo");
  std::atomic<bool> cancelar{false};
  TForm1 j(Carregador());
  j.DefinirCancelamento(&cancelar);
  j.Mostrar();
  Controles(j).CheckBox3->setChecked(false);
  RespostasDialogos dialogos;
  QTimer::singleShot(700, [&] { cancelar.store(true); });
  Controles(j).BitBtn1->click();
  EXPECT_TRUE(QTest::qWaitFor([&j] { return !j.isVisible(); }, 60000)) << "a janela não fechou";

  EXPECT_TRUE(dialogos.mostrados.empty());
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(Ler(instalacao_ / "REZERODuzozi.exe"), "MZ antigo");
}

// With a publisher key configured the signed manifest comes first. A server that drips it at 2
// bytes a second, for a minute, does not hold the window: it keeps answering while the wait
// window names "manifesto.txt", and a request to close the program (a polite kill, the end of
// the session) cancels the run within seconds, without a dialog; nothing is deleted or asked
// for besides the manifest, and the window closes.
TEST_F(JanelaComServidores, ManifestoGotejadoNaoPrendeAJanela) {
  using Relogio = std::chrono::steady_clock;
  DiretorioTemporario dirChaves;
  const ParDeChaves chaves = GerarChaves(dirChaves.Caminho(), "editor");
  std::string manifesto = "versao 1\nexpira 2099-01-01T00:00:00Z\n";
  for (const char* d : kDlls) {
    manifesto += std::string(64, '0') + " 10 download/dll/" + d + "\n";
  }
  PublicarManifestoAssinado(*servidor_, chaves, manifesto);
  Comportar(R"("/manifesto.txt": {"acao": "lento", "bytes_por_segundo": 2, "segundos": 60})");
  fs::create_directories(instalacao_);
  Escrever(instalacao_ / "REZERODuzozi.exe", "MZ antigo");
  auto ambiente = Ambiente();
  ambiente["ATUALIZADOR_CHAVE_PUBLICA"] = chaves.Publica;
  ambiente["ATUALIZADOR_HTTP_VELOCIDADE_MINIMA"] = "1";  // only the close request stops it
  std::atomic<bool> cancelar{false};
  TForm1 j([ambiente] { return Configuracao::Carregar(ambiente, std::nullopt); });
  j.DefinirCancelamento(&cancelar);
  j.Mostrar();
  Controles(j).CheckBox3->setChecked(false);
  RespostasDialogos dialogos;
  Observador observador(j);
  // A second after the wait window names the manifest, from the window's own event loop.
  Relogio::time_point pedido{};
  bool agendado = false;
  observador.aoMudar = [&](const Instantaneo& i) {
    if (agendado || !i.aguarde || i.arquivo != QStringLiteral("manifesto.txt")) return;
    agendado = true;
    QTimer::singleShot(1000, [&] {
      pedido = Relogio::now();
      cancelar.store(true);
    });
  };
  servidor_->LimparLog();
  const auto inicio = Relogio::now();
  Controles(j).BitBtn1->click();
  const auto fim = Relogio::now();
  EXPECT_TRUE(QTest::qWaitFor([&j] { return !j.isVisible(); }, 60000)) << "a janela não fechou";

  ASSERT_TRUE(agendado) << "the wait window never named manifesto.txt";
  ASSERT_NE(pedido, Relogio::time_point{}) << "the window did not answer during the fetch";
  EXPECT_LT(fim - pedido, std::chrono::seconds(10));
  EXPECT_LT(fim - inicio, std::chrono::seconds(30));
  EXPECT_TRUE(dialogos.mostrados.empty());
  EXPECT_FALSE(j.isVisible());
  EXPECT_EQ(Ler(instalacao_ / "REZERODuzozi.exe"), "MZ antigo");
  std::vector<std::string> pedidos;
  for (const auto& q : servidor_->Requisicoes()) pedidos.push_back(q.caminho);
  // The manifest and its signature, asked for at once; no file.
  std::ranges::sort(pedidos);
  EXPECT_EQ(pedidos, (std::vector<std::string>{"/manifesto.txt", "/manifesto.txt.minisig"}));
}

// The third driver file is missing on the server: its error is shown, no success message, and
// the window stays open with both buttons enabled again.
TEST_F(JanelaComServidores, FalhaDeDownloadDeixaAJanelaAberta) {
  Comportar(R"("//download/dll/dbxmys.dll": {"acao": "status", "codigo": 404})");
  TForm1 j(Carregador());
  j.Mostrar();
  Controles(j).CheckBox1->setChecked(true);
  Controles(j).CheckBox3->setChecked(false);
  RespostasDialogos dialogos;
  Controles(j).BitBtn1->click();
  QCoreApplication::processEvents();

  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  EXPECT_EQ(dialogos.mostrados[0].tipo, TipoDialogo::Erro);
  EXPECT_FALSE(dialogos.mostrados[0].texto.isEmpty());
  EXPECT_TRUE(j.isVisible());
  EXPECT_TRUE(Controles(j).BitBtn1->isEnabled());
  EXPECT_TRUE(Controles(j).Sair->isEnabled());
  EXPECT_EQ(j.JanelaAguarde(), nullptr);
  EXPECT_TRUE(fs::exists(instalacao_ / "dbxconnections.ini"));
  EXPECT_FALSE(fs::exists(instalacao_ / "libmysql.dll"));
  EXPECT_TRUE(fs::exists(instalacao_ / "amcap.exe"));
  EXPECT_TRUE(fs::is_empty(desktop_));
}

// With an old executable in place, the status line reads "Excluindo o executável atual..."
// while it is deleted, before the first file is named, and is empty afterwards.
TEST_F(JanelaComServidores, LinhaDeStatusSoDuranteAExclusao) {
  fs::create_directories(instalacao_);
  Escrever(instalacao_ / "REZERODuzozi.exe", "antigo");
  TForm1 j(Carregador());
  j.Mostrar();
  Controles(j).CheckBox3->setChecked(false);
  EXPECT_EQ(Controles(j).Panel2->Caption(), QString());
  RespostasDialogos dialogos;
  Observador observador(j);
  Controles(j).BitBtn1->click();

  const auto& v = observador.instantaneos;
  auto primeiro = std::find_if(v.begin(), v.end(), [](const auto& i) { return i.aguarde; });
  ASSERT_NE(primeiro, v.end());
  EXPECT_EQ(primeiro->status, QStringLiteral("Excluindo o executável atual..."));
  EXPECT_EQ(primeiro->arquivo, QStringLiteral("Aguarde.."));
  EXPECT_FALSE(primeiro->downloads);
  bool nomeado = false;
  for (auto i = primeiro; i != v.end(); ++i) {
    nomeado = nomeado || i->arquivo != QStringLiteral("Aguarde..");
    if (nomeado) {
      EXPECT_EQ(i->status, QString());
    }
  }
  EXPECT_TRUE(nomeado);
  EXPECT_EQ(Controles(j).Panel2->Caption(), QString());
  EXPECT_EQ(Ler(instalacao_ / "REZERODuzozi.exe"), "MZ" + std::string(3998, 'x'));
  ASSERT_EQ(dialogos.mostrados.size(), 1u);
  EXPECT_EQ(dialogos.mostrados[0].texto, QStringLiteral("Download realizado com sucesso!"));
}

// "Criar arquivo Parâmetros" pressed while the executable is being fetched: the parameters
// command runs to its end, dialogs included, inside the run, which then goes on to its end.
TEST_F(JanelaComServidores, ParametrosRodaAninhadoNumaExecucao) {
  EscreverParametrosAntigos(u"IDEmpresa=1");
  TForm1 j(Carregador());
  j.Mostrar();
  Controles(j).CheckBox3->setChecked(false);
  RespostasDialogos dialogos;
  dialogos.respostas = {QMessageBox::Yes};
  bool downloadsDuranteParametros = true;
  bool aguardeDuranteParametros = false;
  dialogos.aoMostrar = [&](const Mostrado& m) {
    if (m.tipo == TipoDialogo::Confirmacao) {
      downloadsDuranteParametros = Controles(j).BitBtn1->isEnabled();
      aguardeDuranteParametros = j.JanelaAguarde() != nullptr;
    }
  };
  Observador observador(j);
  bool clicou = false;
  observador.aoMudar = [&](const Instantaneo& i) {
    if (!clicou && i.arquivo == QStringLiteral("REZERODuzozi.exe")) {
      clicou = true;
      Controles(j).BitBtnCriarParametros->click();
    }
  };
  Controles(j).BitBtn1->click();

  ASSERT_TRUE(clicou);
  const QString arquivo = QString::fromStdString((instalacao_ / "Parametros.DAT").string());
  const std::vector<Mostrado> esperado = {
      {TipoDialogo::Confirmacao, "Confirma a atualização do arquivo \"" + arquivo + "\" ?"},
      {TipoDialogo::Mensagem, QStringLiteral("OK!  Arquivo de Parâmetros criado com Sucesso!")},
      {TipoDialogo::Mensagem, QStringLiteral("Download realizado com sucesso!")}};
  EXPECT_EQ(dialogos.mostrados, esperado);
  EXPECT_FALSE(downloadsDuranteParametros);
  EXPECT_TRUE(aguardeDuranteParametros);
  const std::vector<std::u16string> linhas = LerParametros();
  ASSERT_GE(linhas.size(), 6u);
  const std::vector<std::u16string> esperadas = LinhasParametros(
      {u"IDEmpresa=1"}, u"banco.empresa1.example", u"empresa1", u"usuario1", u"senha-da-empresa-1");
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(linhas[i], esperadas[i]) << "linha " << i + 1;
  EXPECT_EQ(Ler(instalacao_ / "REZERODuzozi.exe"), "MZ" + std::string(3998, 'x'));
  QCoreApplication::processEvents();
  EXPECT_FALSE(j.isVisible());
}

// The central database is down: after the confirmation the failure's own message is shown in a
// modal box, and the window goes on, ready for another try.
TEST_F(JanelaComServidores, FalhaDoBancoCentralEhMostradaEAJanelaSegue) {
  EscreverParametrosAntigos(u"IDEmpresa=1");
  const std::vector<std::u16string> antigas = LerParametros();
  TForm1 j(Carregador(ServidorMariaDB::PortaSemServidor()));
  j.Mostrar();
  RespostasDialogos dialogos;
  dialogos.respostas = {QMessageBox::Yes, QMessageBox::No};
  Controles(j).BitBtnCriarParametros->click();
  ASSERT_EQ(dialogos.mostrados.size(), 2u);
  EXPECT_EQ(dialogos.mostrados[0].tipo, TipoDialogo::Confirmacao);
  EXPECT_EQ(dialogos.mostrados[1].tipo, TipoDialogo::Excecao);
  EXPECT_FALSE(dialogos.mostrados[1].texto.isEmpty());
  EXPECT_FALSE(dialogos.mostrados[1].texto.contains(QString::fromStdString(kMariaDB->Senha())));
  EXPECT_TRUE(j.isVisible());
  EXPECT_EQ(LerParametros(), antigas);  // the old lines are kept

  // The next press starts the command again from its confirmation.
  Controles(j).BitBtnCriarParametros->click();
  ASSERT_EQ(dialogos.mostrados.size(), 3u);
  EXPECT_EQ(dialogos.mostrados[2].tipo, TipoDialogo::Confirmacao);
}

}  // namespace
}  // namespace atualizador::teste
