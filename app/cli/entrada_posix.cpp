// The entry point of atualizador-cli on POSIX systems: the arguments are UTF-8 already.
#include <string>
#include <vector>

#include "Comandos.h"

int main(int argc, char** argv) {
  return atualizador::cli::ExecutarLinhaDeComando(std::vector<std::string>(argv, argv + argc));
}
