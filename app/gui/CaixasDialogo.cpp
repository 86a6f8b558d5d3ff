/*
 * Shows the program's modal message boxes and returns the button that closed them. MostrarDialogo
 * lets a hook answer first; ExibirCaixa builds the box from the look of its kind and runs it. A
 * scoped guard covers the time the box is up and restores the other windows as the function
 * returns.
 */
#include "CaixasDialogo.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <utility>

#include "Aplicacao.h"

namespace atualizador::gui {
namespace {

// While a dialog is up, the windows that stay on top of the others (the wait window of an update
// run) become ordinary windows, so that the dialog is never covered; they are put back on top
// when it closes.
class JanelasNoTopoRebaixadas {
 public:
  JanelasNoTopoRebaixadas() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        w->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        // Changing a window flag hides the window in Qt, so it has to be shown again.
        w->show();
        janelas_.append(w);
      }
    }
  }
  ~JanelasNoTopoRebaixadas() {
    for (const QPointer<QWidget>& w : janelas_) {
      // Events run while the box is open and may destroy a window; its QPointer is then null.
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

QString TextoExibido(const QString& texto) {
  return QString::fromStdString(janelas::TextoExibido(texto.toStdString()));
}

QMessageBox::StandardButton MostrarDialogo(QWidget* pai, TipoDialogo tipo, const QString& texto) {
  if (const auto* aplicacao = qobject_cast<const Aplicacao*>(QCoreApplication::instance())) {
    // An empty std::function tests false, so an application made without a hook falls through to
    // the real box.
    if (const GanchoDialogo& gancho = aplicacao->Gancho()) return gancho(tipo, texto);
  }
  return ExibirCaixa(pai, tipo, texto);
}

QMessageBox::StandardButton ExibirCaixa(QWidget* pai, TipoDialogo tipo, const QString& texto) {
  const janelas::AparenciaDialogo aparencia = janelas::Aparencia(tipo);
  QMessageBox caixa(pai);
  // Keeps text that looks like markup from being rendered as rich text.
  caixa.setTextFormat(Qt::PlainText);
  caixa.setText(TextoExibido(texto));
  caixa.setWindowTitle(QString::fromUtf8(aparencia.titulo));
  switch (aparencia.icone) {
    case janelas::IconeDialogo::Nenhum:
      caixa.setIcon(QMessageBox::NoIcon);
      break;
    case janelas::IconeDialogo::Erro:
      caixa.setIcon(QMessageBox::Critical);
      break;
    case janelas::IconeDialogo::Pergunta:
      caixa.setIcon(QMessageBox::Question);
      break;
  }
  if (aparencia.simNao) {
    caixa.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    caixa.setDefaultButton(QMessageBox::Yes);
  } else {
    caixa.setStandardButtons(QMessageBox::Ok);
  }
  const JanelasNoTopoRebaixadas rebaixadas;
  caixa.exec();
  const auto botao = caixa.standardButton(caixa.clickedButton());
  // A box closed without a clicked button counts as No, so a confirmation is never given by
  // default.
  return botao == QMessageBox::NoButton ? QMessageBox::No : botao;
}

}  // namespace atualizador::gui
