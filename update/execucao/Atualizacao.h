// The update run of "Downloads": makes sure the install directory exists, replaces the
// application executable and, as the options ask, fetches the driver files and the capture tool
// and installs the WhatsApp module with its browser runtime, one file at a time on a worker
// thread (in a run with a signed manifest, several at once on several workers); then writes the
// desktop shortcuts and reports.
//
// Runs on the user-interface thread; while a file is fetched it keeps dispatching events, so
// other handlers (the parameters command) may run nested inside it.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "Configuracao.h"
#include "Dialogos.h"
#include "Espera.h"
#include "EventosAtualizacao.h"
#include "PastaSemLigacao.h"
#include "Plataforma.h"

namespace atualizador {

struct OpcoesAtualizacao {
  std::string Path;           // the install directory, as the main window holds it
  bool AtualizaDlls = false;  // "Atualiza DLL´s "
  bool WhatsApp = false;      // "WhatsApp"
  bool CriarIcones = true;    // "Criar Ícones"
};

// The lock file in the updater's folder of an install directory: a run holds it from its start
// to its end, the commands that write a file in that directory while they write it.
inline constexpr const char* kArquivoTrava = "atualizacao.trava";

// What a run, or a command, says when another holds the directory's lock.
std::string MensagemEmAndamento(const std::string& diretorio);

// Takes the lock of `diretorio` for a command that writes a file in it, without waiting, when the
// directory is an install directory (it has the updater's folder, which every run makes); a
// directory without that folder, or whose folder is another user's (then set aside), has
// nothing to take and gives Obtida with `trava` unheld. With the lock, a switch an update run
// left half-way is settled first. Falhou when the folder is a link, the lock file cannot be
// opened, or that switch could not be settled: then its journal stays, the lock is released and
// `pendencia` (when given) gets the message naming the journal.
TravaDeArquivo::Situacao TravarDiretorio(const std::filesystem::path& diretorio,
                                         TravaDeArquivo& trava, std::string* pendencia = nullptr);

// What is shown when a switch left half-way could not be settled (`causa` names what holds it):
// the run stops before staging, the journal in the updater's folder `apoio` stays.
std::string MensagemTrocaPendente(const PastaSemLigacao& apoio, const std::string& causa);

// The rule of every command that writes one file (the parameters file, `gravar`): it writes
// while no update run holds the lock of the file's folder, and holds that lock itself meanwhile
// (in `trava`). `execucaoPropria`, when given, is the install directory of an update run in
// progress in this same program: a command started while that run waits (a button pressed
// during it) may write in that directory, which the run itself holds, since the run never writes
// the file of such a command. Gives the Portuguese message to show when the command may not
// write; nothing when it may.
std::optional<std::string> ReservarPastaDoArquivo(
    const std::string& arquivo, TravaDeArquivo& trava,
    const std::optional<std::string>& execucaoPropria = std::nullopt);

// Whoever runs an update: the desktop window, atualizador-cli, the tests.
class FrenteAtualizacao : public Dialogos, public Espera, public EventosAtualizacao {};

// Throws ErroConfiguracao when URLServidor is not set, before anything is touched. A directory
// (or its WhatsApp folders, or the updater's folder) that is a link is refused, and so is a
// directory whose lock another run holds (EmAndamento), both before anything is written. Other
// exceptions (a shortcut that cannot be made on Windows) leave after FimExecucao. `cancelar`,
// when given, may be set from any thread (a signal): the file in transfer then fails and the run
// goes on through its failure path; during the signed manifest's fetch the run ends Cancelada
// at once, nothing deleted or fetched.
ResultadoAtualizacao ExecutarAtualizacao(const Configuracao& configuracao,
                                         FrenteAtualizacao& frente, const OpcoesAtualizacao& opcoes,
                                         const std::atomic<bool>* cancelar = nullptr);

}  // namespace atualizador
