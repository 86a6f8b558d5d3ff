// The update run of "Downloads": makes sure the install directory exists, replaces the
// application executable and, as the options ask, fetches the driver files and the capture tool
// and installs the WhatsApp module with its browser runtime, one file at a time on a worker
// thread; then writes the desktop shortcuts and reports.
//
// Runs on the user-interface thread; while a file is fetched it keeps dispatching events, so
// other handlers (the parameters command) may run nested inside it.
#pragma once

#include <atomic>
#include <string>

#include "Configuracao.h"
#include "Dialogos.h"
#include "Espera.h"
#include "EventosAtualizacao.h"

namespace atualizador {

struct OpcoesAtualizacao {
  std::string Path;           // the install directory, as the main window holds it
  bool AtualizaDlls = false;  // "Atualiza DLL´s "
  bool WhatsApp = false;      // "WhatsApp"
  bool CriarIcones = true;    // "Criar Ícones"
};

// Whoever runs an update: the desktop window, atualizador-cli, the tests.
class FrenteAtualizacao : public Dialogos, public Espera, public EventosAtualizacao {};

// Throws ErroConfiguracao when URLServidor is not set, before anything is touched. Other
// exceptions (a shortcut that cannot be made on Windows) leave after FimExecucao. `cancelar`,
// when given, may be set from any thread (a signal): the file in transfer then fails and the run
// goes on through its failure path.
ResultadoAtualizacao ExecutarAtualizacao(const Configuracao& configuracao,
                                         FrenteAtualizacao& frente, const OpcoesAtualizacao& opcoes,
                                         const std::atomic<bool>* cancelar = nullptr);

}  // namespace atualizador
