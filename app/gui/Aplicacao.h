// The application object and the start-up of the desktop program.
#pragma once

#include <QApplication>

namespace atualizador::gui {

// The application object. An exception that escapes an event handler is shown in a modal box
// with its message, and the program goes on.
class Aplicacao : public QApplication {
  Q_OBJECT
 public:
  Aplicacao(int& argc, char** argv);
  bool notify(QObject* destino, QEvent* evento) override;
};

// Loads Qt's own Brazilian Portuguese texts (the standard buttons read "Sim", "Não", ...).
// False when they are not installed; the program then goes on with Qt's English texts.
bool CarregarTraducoes(QCoreApplication& aplicacao);

// From the main window's creation to the end of the event loop: creates the main window (its
// FormCreate runs), shows it centred, runs the loop until it closes, destroys it and gives back
// the exit code, 0.
int ExecutarJanelaPrincipal(QApplication& aplicacao);

}  // namespace atualizador::gui
