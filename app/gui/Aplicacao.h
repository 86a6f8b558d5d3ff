// The application object and the start-up of the desktop program.
#pragma once

#include <QApplication>

#include "CaixasDialogo.h"

namespace atualizador::gui {

// The application object. An exception that escapes an event handler is shown in a modal box
// with its message, and the program goes on. Made with a hook (a test program), the hook answers
// every dialog of the program in place of the user (MostrarDialogo).
class Aplicacao : public QApplication {
  Q_OBJECT
 public:
  Aplicacao(int& argc, char** argv, GanchoDialogo gancho = {});
  bool notify(QObject* destino, QEvent* evento) override;
  const GanchoDialogo& Gancho() const { return gancho_; }

 private:
  const GanchoDialogo gancho_;
};

// Loads Qt's own Brazilian Portuguese texts (the standard buttons read "Sim", "Não", ...).
// False when they are not installed; the program then goes on with Qt's English texts.
bool CarregarTraducoes(QCoreApplication& aplicacao);

// From the main window's creation to the end of the event loop: creates the main window (its
// FormCreate runs), shows it centred, runs the loop until it closes, destroys it and gives back
// the exit code, 0.
int ExecutarJanelaPrincipal(QApplication& aplicacao);

}  // namespace atualizador::gui
