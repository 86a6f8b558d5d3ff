#include <cstdio>

#include "Comandos.h"

namespace atualizador::cli {

int Parametros(const std::vector<std::string>&) {
  std::fputs("O comando \"parametros\" ainda não está disponível nesta versão.\n", stderr);
  return kFalha;
}

}  // namespace atualizador::cli
