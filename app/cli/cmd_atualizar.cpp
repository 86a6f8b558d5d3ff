#include <cstdio>

#include "Comandos.h"

namespace atualizador::cli {

int Atualizar(const std::vector<std::string>&) {
  std::fputs("O comando \"atualizar\" ainda não está disponível nesta versão.\n", stderr);
  return kFalha;
}

}  // namespace atualizador::cli
