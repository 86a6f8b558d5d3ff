/*
 * Hands out the built-in version and commit, separately or joined into one text.
 */
#include "Versao.h"

#include "VersaoGit.h"

namespace atualizador {

const char* VersaoDoPrograma() {
  return ATUALIZADOR_VERSAO;
}

const char* CommitDoPrograma() {
  return ATUALIZADOR_COMMIT;
}

std::string VersaoCompleta() {
  std::string texto = VersaoDoPrograma();
  const std::string commit = CommitDoPrograma();
  // Without a commit, the version stands alone, with no empty parentheses.
  if (!commit.empty()) texto += " (commit " + commit + ")";
  return texto;
}

}  // namespace atualizador
