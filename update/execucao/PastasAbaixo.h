// The folders below the install directory ("WhatsApp", "WhatsApp/locales"), each opened once,
// through the one above it, without following a link: how every file below the install
// directory is reached.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "PastaSemLigacao.h"

namespace atualizador {

// A path below the install directory ("WhatsApp/locales/am.pak") as its folder
// ("WhatsApp/locales", "" for the install directory itself) and its name there ("am.pak").
struct CaminhoAbaixo {
  std::string pasta;
  std::filesystem::path nome;
};
CaminhoAbaixo DividirCaminho(const std::string& relativo);

class PastasAbaixo {
 public:
  // `instalacao` must outlive this object.
  explicit PastasAbaixo(const PastaSemLigacao& instalacao) : instalacao_(instalacao) {}

  // The folder `relativo` ("" for the install directory, else a path below it with "/"),
  // opened (and made first, with `criar`) once; null when it cannot be, `ec` then saying
  // why.
  const PastaSemLigacao* Pasta(const std::string& relativo, bool criar, std::error_code& ec);
  // The folder when it was opened already; null otherwise.
  const PastaSemLigacao* Aberta(const std::string& relativo) const;

 private:
  const PastaSemLigacao& instalacao_;
  std::map<std::string, PastaSemLigacao> abaixo_;
};

}  // namespace atualizador
