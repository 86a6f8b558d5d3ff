// The folders an update run works in, each opened once without following links and held to the
// end of the run, and the few path rules the run applies to the directory it is given.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "PastaSemLigacao.h"
#include "PastasAbaixo.h"

namespace atualizador {

// The install directory, the updater's folder and, as the run reaches them, the WhatsApp
// folders. Every file the run touches in them is reached through these.
struct PastasDaExecucao {
  PastaSemLigacao instalacao;
  PastaSemLigacao apoio;
  PastasAbaixo abaixo{instalacao};  // "WhatsApp", "WhatsApp/locales"

  // The folder of a group ("" for the install directory, else a path below it with "/"),
  // opened (and made first, with `criar`) once; null when it cannot be, `ec` then saying why.
  const PastaSemLigacao* Pasta(const std::string& relativo, bool criar, std::error_code& ec) {
    return abaixo.Pasta(relativo, criar, ec);
  }
  // The folder of a group when it was opened already; null otherwise.
  const PastaSemLigacao* Aberta(const std::string& relativo) const {
    return abaixo.Aberta(relativo);
  }
};

// Creates one directory, whose parent must exist; true when it exists afterwards.
bool CriarDiretorio(const std::filesystem::path& p);

// Local directory of a group: the install directory, or a directory below it ("/"-separated).
std::string DiretorioLocal(const std::string& Path, const char* subdiretorio);

// A path without the separators at its end: "dir/" would name what a link there points to.
std::filesystem::path SemSeparadorFinal(const std::filesystem::path& p);

// What is shown when a directory of the run is a link or a junction.
std::string MensagemLigacao(const std::filesystem::path& diretorio);

}  // namespace atualizador
