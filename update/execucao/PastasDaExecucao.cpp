/*
 * Path helpers for a run: making one directory, joining a group's subdirectory to the install
 * path, trimming an end separator and wording the link message.
 */
#include "PastasDaExecucao.h"

#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

bool CriarDiretorio(const fs::path& p) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) return true;
  fs::create_directory(p, ec);
  // Asked again instead of relying on create_directory's result, so a directory made meanwhile by
  // another process counts as success.
  return fs::is_directory(p, ec);
}

std::string DiretorioLocal(const std::string& Path, const char* subdiretorio) {
  std::string r = Path;
  std::string parte;
  for (const char* c = subdiretorio;; ++c) {
    // The terminator also closes a part, so the last one is added; "" leaves Path unchanged.
    if (*c == '/' || *c == '\0') {
      if (!parte.empty()) r += SeparadorDiretorio() + parte;
      parte.clear();
      if (*c == '\0') break;
    } else {
      parte += *c;
    }
  }
  return r;
}

// A path without the separators at its end: "dir/" would name what a link there points to.
fs::path SemSeparadorFinal(const fs::path& p) {
  return p.has_filename() || !p.has_relative_path() ? p : p.parent_path();
}

std::string MensagemLigacao(const fs::path& diretorio) {
  return "O diretório \"" + Utf8DeCaminho(diretorio) +
         "\" é um link simbólico ou junção!\rPor segurança, a atualização não grava através "
         "dele.";
}

}  // namespace atualizador
