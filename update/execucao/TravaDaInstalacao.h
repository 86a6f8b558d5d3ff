// The lock rule of an install directory: one update run at a time, and no command writes a file
// there while a run holds it. The lock is kArquivoTrava in the updater's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "PastaSemLigacao.h"
#include "Plataforma.h"

namespace atualizador {

// What a run, or a command, says when another holds the directory's lock.
std::string MensagemEmAndamento(const std::string& diretorio);

// What is shown when a switch left half-way could not be settled (`causa` names what holds it):
// the run stops before staging, the journal in the updater's folder `apoio` stays.
std::string MensagemTrocaPendente(const PastaSemLigacao& apoio, const std::string& causa);

// Takes the lock of `diretorio` for a command that writes a file in it, without waiting, when the
// directory is an install directory (it has the updater's folder, which every run makes); a
// directory without that folder, or whose folder is another user's (then set aside), has
// nothing to take and gives Obtida with `trava` unheld. With the lock, a switch an update run
// left half-way is settled first. Falhou when the folder is a link, the lock file cannot be
// opened, or that switch could not be settled: then its journal stays, the lock is released and
// `pendencia` (when given) gets the message naming the journal.
TravaDeArquivo::Situacao TravarDiretorio(const std::filesystem::path& diretorio,
                                         TravaDeArquivo& trava, std::string* pendencia = nullptr);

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

}  // namespace atualizador
