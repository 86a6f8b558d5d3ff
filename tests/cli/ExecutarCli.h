// Runs the built atualizador-cli (path in ATUALIZADOR_CLI, given by CMake) as a child process,
// with a given standard input, and collects its exit code and outputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace atualizador::teste {

struct ResultadoCli {
  int codigo = -1;  // exit code; -1 when the program did not exit normally
  std::string saida;
  std::string erro;
};

struct OpcoesCli {
  std::string entrada;                       // written to the program's standard input
  std::optional<long> limiteTamanhoArquivo;  // RLIMIT_FSIZE in bytes (writes beyond fail)
  std::vector<std::string> ambiente;         // extra NAME=value entries
};

ResultadoCli ExecutarCli(const std::vector<std::string>& args, const OpcoesCli& opcoes = {});

}  // namespace atualizador::teste
