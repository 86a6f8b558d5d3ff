// The modal dialogs of the desktop program, and the hook through which tests answer them.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "TabelaDialogos.h"

namespace atualizador::gui {

using janelas::TipoDialogo;

// Answers a dialog in place of the user: given its kind and its text as given, the button that
// closes it. The application object (Aplicacao) of a test program receives one when it is
// made; the desktop program has none.
using GanchoDialogo = std::function<QMessageBox::StandardButton(TipoDialogo, const QString&)>;

// Shows the dialog, modal, with the look of its kind (janelas::Aparencia), and gives back the
// button that closed it. A message of several lines has its lines joined by CR; each shows on a
// line of its own.
QMessageBox::StandardButton ExibirCaixa(QWidget* pai, TipoDialogo tipo, const QString& texto);

// What every dialog of the program goes through: the hook answers when the application object
// was made with one (the tests), and nothing is shown; otherwise ExibirCaixa.
QMessageBox::StandardButton MostrarDialogo(QWidget* pai, TipoDialogo tipo, const QString& texto);

// The text as a dialog shows it: each line joined by CR on a line of its own.
QString TextoExibido(const QString& texto);

}  // namespace atualizador::gui
