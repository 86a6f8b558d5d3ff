// What the window tests share: the application object on the offscreen platform, dialogs
// answered through the hook it is made with, and snapshots of the main window taken while a handler
// dispatches events.
#pragma once

#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

#include "CaixasDialogo.h"
#include "Principal.h"

namespace atualizador::teste {

// Answers every dialog of the test program while it lives (one at a time): confirmations from
// `respostas` (a confirmation with no answer left fails the test and is answered No), the others
// with OK.
class RespostasDialogos {
 public:
  struct Mostrado {
    gui::TipoDialogo tipo;
    QString texto;
    bool operator==(const Mostrado&) const = default;
  };
  RespostasDialogos();
  ~RespostasDialogos();

  std::vector<Mostrado> mostrados;
  std::deque<QMessageBox::StandardButton> respostas;
  std::function<void(const Mostrado&)> aoMostrar;  // runs as the dialog would show

  // The answer to one dialog, recorded in `mostrados`.
  QMessageBox::StandardButton Responder(gui::TipoDialogo tipo, const QString& texto);
};

// The state of the main window as a handler dispatching events leaves it.
struct Instantaneo {
  QString status;          // Panel2's caption
  bool downloads = false;  // "Downloads" enabled
  bool fechar = false;     // "Fechar" enabled
  bool outros = false;     // every other control enabled
  bool aguarde = false;    // a wait window is shown
  QString arquivo;         // its LabelArquivo
  bool operator==(const Instantaneo&) const = default;
};

// Takes a snapshot on every pass of the event loop while it runs, keeping only the changes.
class Observador {
 public:
  explicit Observador(gui::TForm1& janela);
  std::vector<Instantaneo> instantaneos;
  std::function<void(const Instantaneo&)> aoMudar;  // runs on each new snapshot

 private:
  gui::TForm1& janela_;
  QTimer timer_;
};

Instantaneo Fotografar(gui::TForm1& janela);

// The main window's controls, found by their object names (the window keeps them private).
struct ControlesForm1 {
  gui::TPanel* Panel1;
  gui::TPanel* Panel2;
  gui::TBitBtn* BitBtn1;
  gui::TBitBtn* Sair;
  QLabel* Label1;
  QLineEdit* EditPath;
  QLabel* Label2;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  gui::TBitBtn* BitBtnCriarParametros;
};
ControlesForm1 Controles(gui::TForm1& janela);

}  // namespace atualizador::teste
