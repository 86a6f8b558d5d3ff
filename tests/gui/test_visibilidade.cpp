// Under a real X server with a real window manager (tests/gui/com-gerenciador-de-janelas starts
// Xvfb and openbox): a dialog shown while an update run holds its always-on-top wait window is
// seen whole. What the screen shows where the dialog stands must be the dialog itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <optional>

#include "Aguarde.h"
#include "Aplicacao.h"
#include "Principal.h"

namespace atualizador::teste {
namespace {

using gui::TForm1;

Configuracao SemAjustes() {
  Configuracao c;
  c.DiretorioInstalacao = "/tmp";
  return c;
}

// Waits for events for `ms` milliseconds (window manager round trips).
void Esperar(int ms) {
  QEventLoop laco;
  QTimer::singleShot(ms, &laco, &QEventLoop::quit);
  laco.exec();
}

// The share of the dialog's pixels that the screen shows as the dialog paints them.
double ParteVisivel(QWidget* dialogo) {
  const QImage proprio = dialogo->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRect r(dialogo->mapToGlobal(QPoint(0, 0)), dialogo->size());
  const QImage tela = QGuiApplication::primaryScreen()
                          ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  if (tela.size() != proprio.size() || proprio.isNull()) return 0;
  qint64 iguais = 0;
  for (int y = 0; y < proprio.height(); ++y) {
    for (int x = 0; x < proprio.width(); ++x) iguais += proprio.pixel(x, y) == tela.pixel(x, y);
  }
  return static_cast<double>(iguais) / (static_cast<double>(proprio.width()) * proprio.height());
}

TEST(DialogoDuranteAtualizacao, NadaOCobre) {
  TForm1 janela(SemAjustes);
  janela.Mostrar();
  auto& frente = janela.Interacao();
  frente.InicioExecucao(85);
  ASSERT_NE(janela.JanelaAguarde(), nullptr);
  Esperar(700);
  ASSERT_TRUE(janela.JanelaAguarde()->isVisible());
  // The wait window and the dialog overlap where both are centred.
  std::optional<double> visivel;
  std::optional<bool> aguardeNoTopo;
  QTimer::singleShot(900, [&] {
    QWidget* dialogo = QApplication::activeModalWidget();
    if (dialogo == nullptr) return;
    visivel = ParteVisivel(dialogo);
    if (auto* caixa = qobject_cast<QMessageBox*>(dialogo)) caixa->button(QMessageBox::Ok)->click();
  });
  frente.Erro(
      "Erro ao efetuar o download do aplicativo!\rPor favor, entre em contato com o suporte "
      "ZELMOR!\rObrigado,");
  Esperar(300);
  ASSERT_TRUE(visivel.has_value()) << "the dialog was not found";
  EXPECT_GT(*visivel, 0.995) << "part of the dialog is covered";
  // Once the dialog is gone the wait window is back above the others.
  aguardeNoTopo = janela.JanelaAguarde()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(*aguardeNoTopo);
  EXPECT_TRUE(janela.JanelaAguarde()->isVisible());
  frente.FimExecucao(ResultadoAtualizacao::FalhaDownload);
}

}  // namespace
}  // namespace atualizador::teste

int main(int argc, char** argv) {
  atualizador::gui::Aplicacao aplicacao(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
