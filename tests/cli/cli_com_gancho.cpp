// atualizador-cli for the tests alone, never built into the product: the same commands, with the
// switch of a signed run killed (SIGKILL, as by kill -9) right after the step numbered
// ATUALIZADOR_TESTE_MATAR_NA_TROCA (0: the journal written; then each file's steps in order:
// its current file moved aside, its new file in place; last: the journal says done).
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "Comandos.h"
#include "GanchosDaExecucao.h"

int main(int argc, char** argv) {
  atualizador::GanchosDaExecucao ganchos;
  if (const char* valor = std::getenv("ATUALIZADOR_TESTE_MATAR_NA_TROCA")) {
    const long alvo = std::strtol(valor, nullptr, 10);
    static std::atomic<long> passo{0};
    ganchos.troca = [alvo](atualizador::PassoTroca, std::size_t) {
      if (passo++ == alvo) raise(SIGKILL);
      return atualizador::DecisaoTroca::Seguir;
    };
  }
  return atualizador::cli::ExecutarLinhaDeComando(std::vector<std::string>(argv, argv + argc),
                                                  ganchos);
}
