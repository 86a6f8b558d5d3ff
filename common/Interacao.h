// How the update run and the parameters command talk to the person at the workstation.
//
// The desktop windows implement this interface, so do the command-line program and the tests:
// the commands hold no widget of their own. Texts are UTF-8; a message of several lines has its
// lines joined by CR (13). Every member runs on the user-interface thread, except Despertar,
// which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Dialogos.h"
#include "Espera.h"

namespace atualizador {

class Interacao : public Dialogos, public Espera {
 public:
  // The main window, as the update run uses it.
  virtual void DefinirStatus(const std::string& texto) = 0;  // the status line (empty clears it)
  virtual void HabilitarBotoes(bool habilitar) = 0;          // "Downloads" and "Fechar"
  virtual void FocarDiretorio() = 0;                         // focus to the install directory box
  virtual void FecharJanelaPrincipal() = 0;                  // ends the program after the handler

  // The wait window of an update run.
  virtual void AbrirAguarde() = 0;
  virtual void FecharAguarde() = 0;  // does nothing when it is not open
  // The file being fetched: its name (the wait window's label), its place in the run and the
  // number of downloads the run plans.
  virtual void ArquivoAtual(const std::string& nome, int numero, int total) = 0;
  // Bytes received of the current file; total is -1 while unknown. Called on the user-interface
  // thread, at most about ten times a second.
  virtual void Progresso(std::int64_t recebidos, std::int64_t total) = 0;
};

}  // namespace atualizador
