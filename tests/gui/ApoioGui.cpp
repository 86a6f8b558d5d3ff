#include "ApoioGui.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "Aplicacao.h"

namespace atualizador::teste {

namespace {

// The answers of the test in progress; none between them.
RespostasDialogos* gRespostas = nullptr;

// The hook of the test program's application object: the answers of the test in progress. A
// dialog while no test answers would wait for a user: it fails the test and is closed.
QMessageBox::StandardButton Responder(gui::TipoDialogo tipo, const QString& texto) {
  if (gRespostas == nullptr) {
    ADD_FAILURE() << "diálogo sem RespostasDialogos: " << texto.toStdString();
    return tipo == gui::TipoDialogo::Confirmacao ? QMessageBox::No : QMessageBox::Ok;
  }
  return gRespostas->Responder(tipo, texto);
}

// The application object of the test program, on the offscreen platform unless told otherwise,
// with the Portuguese texts loaded as the program loads them and its dialogs answered by the
// tests.
class AmbienteQt : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char nome[] = "test_gui";
    static char* argv[] = {nome, nullptr};
    aplicacao_ = new gui::Aplicacao(argc, argv, Responder);
    ASSERT_TRUE(gui::CarregarTraducoes(*aplicacao_));
  }
  void TearDown() override {
    delete aplicacao_;
    aplicacao_ = nullptr;
  }

 private:
  gui::Aplicacao* aplicacao_ = nullptr;
};

[[maybe_unused]] auto* const kAmbienteQt = ::testing::AddGlobalTestEnvironment(new AmbienteQt);

}  // namespace

RespostasDialogos::RespostasDialogos() {
  EXPECT_EQ(gRespostas, nullptr) << "RespostasDialogos dentro de outro";
  gRespostas = this;
}

RespostasDialogos::~RespostasDialogos() {
  gRespostas = nullptr;
}

QMessageBox::StandardButton RespostasDialogos::Responder(gui::TipoDialogo tipo,
                                                         const QString& texto) {
  const Mostrado m{tipo, texto};
  mostrados.push_back(m);
  if (aoMostrar) aoMostrar(m);
  if (tipo != gui::TipoDialogo::Confirmacao) return QMessageBox::Ok;
  if (respostas.empty()) {
    ADD_FAILURE() << "confirmação sem resposta: " << texto.toStdString();
    return QMessageBox::No;
  }
  const auto r = respostas.front();
  respostas.pop_front();
  return r;
}

Instantaneo Fotografar(gui::TForm1& j) {
  Instantaneo i;
  i.status = Controles(j).Panel2->Caption();
  i.downloads = Controles(j).BitBtn1->isEnabled();
  i.fechar = Controles(j).Sair->isEnabled();
  i.outros = Controles(j).EditPath->isEnabled() && Controles(j).CheckBox1->isEnabled() &&
             Controles(j).CheckBox2->isEnabled() && Controles(j).CheckBox3->isEnabled() &&
             Controles(j).BitBtnCriarParametros->isEnabled();
  if (auto* a = j.JanelaAguarde()) {
    i.aguarde = a->isVisible();
    i.arquivo = a->LabelArquivo->text();
  }
  return i;
}

Observador::Observador(gui::TForm1& janela) : janela_(janela) {
  timer_.setInterval(0);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    const Instantaneo i = Fotografar(janela_);
    if (!instantaneos.empty() && instantaneos.back() == i) return;
    instantaneos.push_back(i);
    if (aoMudar) aoMudar(i);
  });
  timer_.start();
}

ControlesForm1 Controles(gui::TForm1& janela) {
  auto achar = [&janela]<typename T>(T*& ponteiro, const char* nome) {
    ponteiro = janela.findChild<T*>(QString::fromLatin1(nome));
    if (ponteiro == nullptr) std::abort();  // the window lost a control the tests need
  };
  ControlesForm1 c{};
  achar(c.Panel1, "Panel1");
  achar(c.Panel2, "Panel2");
  achar(c.BitBtn1, "BitBtn1");
  achar(c.Sair, "Sair");
  achar(c.Label1, "Label1");
  achar(c.EditPath, "EditPath");
  achar(c.Label2, "Label2");
  achar(c.CheckBox1, "CheckBox1");
  achar(c.CheckBox2, "CheckBox2");
  achar(c.CheckBox3, "CheckBox3");
  achar(c.BitBtnCriarParametros, "BitBtnCriarParametros");
  return c;
}

}  // namespace atualizador::teste
