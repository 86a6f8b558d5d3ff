#include <cstdio>

#include "Comandos.h"

namespace atualizador::cli {

int Gravar(const std::vector<std::string>&) {
  std::fputs("O comando \"gravar\" ainda não está disponível nesta versão.\n", stderr);
  return kFalha;
}

}  // namespace atualizador::cli
