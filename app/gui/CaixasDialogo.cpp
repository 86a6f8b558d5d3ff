#include "CaixasDialogo.h"

#include <utility>

namespace atualizador::gui {
namespace {

GanchoDialogo& Gancho() {
  static GanchoDialogo gancho;
  return gancho;
}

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
  caixa.exec();
  const auto botao = caixa.standardButton(caixa.clickedButton());
  return botao == QMessageBox::NoButton ? QMessageBox::No : botao;
}

}  // namespace atualizador::gui
