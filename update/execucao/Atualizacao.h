// The update run of "Downloads": makes sure the install directory exists, replaces the
// application executable and, as the options ask, fetches the driver files and the capture tool
// and installs the WhatsApp module with its browser runtime; then writes the desktop shortcuts
// and reports. The run opens its folders, takes the directory's lock, settles a switch an
// earlier run left half-way, tidies the old layout and starts its log; then it goes one of its
// two ways (ModoDaExecucao.h): straight into place without publisher keys, staged and switched in
// whole with a verified manifest.
//
// Runs on the user-interface thread; while a file is fetched it keeps dispatching events, so
// other handlers (the parameters command) may run nested inside it.
#pragma once

#include <atomic>
#include <string>

#include "Configuracao.h"
#include "FrenteAtualizacao.h"
#include "GanchosDaExecucao.h"

namespace atualizador {

struct OpcoesAtualizacao {
  std::string Path;           // the install directory, as the main window holds it
  bool AtualizaDlls = false;  // "Atualiza DLL´s "
  bool WhatsApp = false;      // "WhatsApp"
  bool CriarIcones = true;    // "Criar Ícones"
};

// Throws ErroConfiguracao when URLServidor is not set, before anything is touched. A directory
// (or its WhatsApp folders, or the updater's folder) that is a link is refused, and so is a
// directory whose lock another run holds (EmAndamento), both before anything is written. Other
// exceptions (a shortcut that cannot be made on Windows) leave after FimExecucao. `cancelar`,
// when given, may be set from any thread (a signal): the file in transfer then fails and the run
// goes on through its failure path; during the signed manifest's fetch the run ends Cancelada
// at once, nothing deleted or fetched. `ganchos` are the tests' alone.
ResultadoAtualizacao ExecutarAtualizacao(const Configuracao& configuracao,
                                         FrenteAtualizacao& frente, const OpcoesAtualizacao& opcoes,
                                         const std::atomic<bool>* cancelar = nullptr,
                                         const GanchosDaExecucao& ganchos = {});

}  // namespace atualizador
