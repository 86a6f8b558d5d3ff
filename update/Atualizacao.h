// The update run of "Downloads": makes sure the install directory exists, replaces the
// application executable and, as the options ask, fetches the driver files and the capture tool
// and installs the WhatsApp module with its browser runtime, one file at a time on a worker
// thread; then writes the desktop shortcuts and reports.
//
// Runs on the user-interface thread and talks to the person through Interacao; while a file is
// fetched it keeps dispatching events, so other handlers may run nested inside it.
#pragma once

#include <string>

#include "Configuracao.h"
#include "Interacao.h"

namespace atualizador {

struct OpcoesAtualizacao {
  std::string Path;           // the install directory, as the main window holds it
  bool AtualizaDlls = false;  // "Atualiza DLL´s "
  bool WhatsApp = false;      // "WhatsApp"
  bool CriarIcones = true;    // "Criar Ícones"
};

enum class ResultadoAtualizacao {
  Sucesso,            // every download succeeded; the main window was asked to close
  FalhaDownload,      // at least one file could not be fetched (its error was shown)
  DiretorioInvalido,  // the install directory neither exists nor could be created
  ExecutavelEmUso,    // the old executable could not be deleted; nothing was fetched
};

// Throws ErroConfiguracao when URLServidor is not set, before anything is touched. Other
// exceptions (a shortcut that cannot be made on Windows) leave after the final block has run.
ResultadoAtualizacao BitBtn1Click(const Configuracao& configuracao, Interacao& interacao,
                                  const OpcoesAtualizacao& opcoes);

}  // namespace atualizador
