#include <cstdio>

#include "Comandos.h"

namespace atualizador::cli {

int Ler(const std::vector<std::string>&) {
  std::fputs("O comando \"ler\" ainda não está disponível nesta versão.\n", stderr);
  return kFalha;
}

}  // namespace atualizador::cli
