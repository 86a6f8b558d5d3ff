// Runs a built program of this project as a child process, without a shell: arguments as given,
// a standard input text, the environment of the test process without its ATUALIZADOR_* variables
// plus the ones a test adds, and the program's outputs and exit code collected.
//
// ExecutarCli runs atualizador-cli; it exists in the test programs that CMake builds with the CLI
// option of atualizador_add_test, which gives its path in ATUALIZADOR_CLI.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace atualizador::teste {

struct ResultadoCli {
  int codigo = -1;  // exit code; -1 when the program did not exit normally
  int sinal = 0;    // the signal that ended it, when one did
  std::string saida;
  std::string erro;
};

struct OpcoesCli {
  std::string entrada;                       // the program's standard input (never a terminal)
  std::vector<std::string> ambiente;         // NAME=value, replacing a variable of that name
  std::optional<long> limiteTamanhoArquivo;  // RLIMIT_FSIZE in bytes (writes beyond fail)
  // When given, `sinal` is sent to the program once quandoSinalizar() holds (tested about every
  // 20 ms while it runs).
  int sinal = 0;
  std::function<bool()> quandoSinalizar;
};

// Throws std::runtime_error when the child cannot be started; a program that cannot be executed
// exits with 127.
ResultadoCli ExecutarPrograma(const std::filesystem::path& programa,
                              const std::vector<std::string>& args, const OpcoesCli& opcoes = {});

#ifdef ATUALIZADOR_CLI
inline ResultadoCli ExecutarCli(const std::vector<std::string>& args,
                                const OpcoesCli& opcoes = {}) {
  return ExecutarPrograma(ATUALIZADOR_CLI, args, opcoes);
}
#endif

}  // namespace atualizador::teste
