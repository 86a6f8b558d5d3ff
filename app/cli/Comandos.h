// The commands of atualizador-cli. Each receives the arguments that follow its name and returns
// the exit code: 0 success, 1 the operation failed, 2 wrong usage. Messages are Portuguese, on
// standard error; data on standard output.
#pragma once

#include <string>
#include <vector>

namespace atualizador::cli {

constexpr int kSucesso = 0;
constexpr int kFalha = 1;
constexpr int kUso = 2;

int Ler(const std::vector<std::string>& args);
int Gravar(const std::vector<std::string>& args);
int Parametros(const std::vector<std::string>& args);
int Atualizar(const std::vector<std::string>& args);
int Plano(const std::vector<std::string>& args);

}  // namespace atualizador::cli
