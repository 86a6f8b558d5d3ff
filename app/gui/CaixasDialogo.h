// The modal dialogs of the desktop program, and the seam through which tests answer them.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "TabelaDialogos.h"

namespace atualizador::gui {

using janelas::TipoDialogo;

// Shows the dialog, modal, with the look of its kind (janelas::Aparencia), and gives back the
// button that closed it. A message of several lines has its lines joined by CR; each shows on a
// line of its own.
QMessageBox::StandardButton MostrarDialogo(QWidget* pai, TipoDialogo tipo, const QString& texto);

// The text as a dialog shows it: each line joined by CR on a line of its own.
QString TextoExibido(const QString& texto);

// The seam for tests: while a hook is set, MostrarDialogo shows nothing and gives back what the
// hook answers for the dialog that would have been shown (its kind and its text as given).
using GanchoDialogo = std::function<QMessageBox::StandardButton(TipoDialogo, const QString&)>;
void DefinirGanchoDialogo(GanchoDialogo gancho);  // an empty function removes it

}  // namespace atualizador::gui
