#include "CaixasDialogo.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <utility>

namespace atualizador::gui {
namespace {

GanchoDialogo& Gancho() {
  static GanchoDialogo gancho;
  return gancho;
}

// While a dialog is up, the windows that stay on top of the others (the wait window of an update
// run) become ordinary windows, so that the dialog is never covered; they are put back on top
// when it closes.
class JanelasNoTopoRebaixadas {
 public:
  JanelasNoTopoRebaixadas() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        w->show();
        janelas_.append(w);
      }
    }
  }
  ~JanelasNoTopoRebaixadas() {
    for (const QPointer<QWidget>& w : janelas_) {
      if (w.isNull()) continue;
      w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
      w->show();
    }
  }
  JanelasNoTopoRebaixadas(const JanelasNoTopoRebaixadas&) = delete;
  JanelasNoTopoRebaixadas& operator=(const JanelasNoTopoRebaixadas&) = delete;

 private:
  QList<QPointer<QWidget>> janelas_;
};

}  // namespace

void DefinirGanchoDialogo(GanchoDialogo gancho) {
  Gancho() = std::move(gancho);
}

QString TextoExibido(const QString& texto) {
  QString exibido = texto;
  exibido.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  exibido.replace(QChar('\r'), QChar('\n'));
  return exibido;
}

QMessageBox::StandardButton MostrarDialogo(QWidget* pai, TipoDialogo tipo, const QString& texto) {
  if (Gancho()) return Gancho()(tipo, texto);

  QMessageBox caixa(pai);
  caixa.setTextFormat(Qt::PlainText);
  caixa.setText(TextoExibido(texto));
  switch (tipo) {
    case TipoDialogo::Erro:
      caixa.setWindowTitle(QStringLiteral("Erro"));
      caixa.setIcon(QMessageBox::Critical);
      caixa.setStandardButtons(QMessageBox::Ok);
      break;
    case TipoDialogo::Confirmacao:
      caixa.setWindowTitle(QStringLiteral("Confirmação"));
      caixa.setIcon(QMessageBox::Question);
      caixa.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      caixa.setDefaultButton(QMessageBox::Yes);
      break;
    case TipoDialogo::Mensagem:
      caixa.setWindowTitle(QStringLiteral("Atualizador"));
      caixa.setIcon(QMessageBox::NoIcon);
      caixa.setStandardButtons(QMessageBox::Ok);
      break;
    case TipoDialogo::Excecao:
      caixa.setWindowTitle(QStringLiteral("Atualizador"));
      caixa.setIcon(QMessageBox::Critical);
      caixa.setStandardButtons(QMessageBox::Ok);
      break;
  }
  const JanelasNoTopoRebaixadas rebaixadas;
  caixa.exec();
  const auto botao = caixa.standardButton(caixa.clickedButton());
  return botao == QMessageBox::NoButton ? QMessageBox::No : botao;
}

}  // namespace atualizador::gui
