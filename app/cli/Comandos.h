// The commands of atualizador-cli. Each receives the arguments that follow its name and returns
// the exit code: 0 success, 1 the operation failed, 2 wrong usage. Messages are Portuguese, on
// standard error; data on standard output.
#pragma once

#include <string>
#include <vector>

#include "Argumentos.h"
#include "GanchosDaExecucao.h"
#include "Plataforma.h"

namespace atualizador::cli {

constexpr int kSucesso = 0;
constexpr int kFalha = 1;
constexpr int kUso = 2;

int Ler(const std::vector<std::string>& args);
int Gravar(const std::vector<std::string>& args);
int Parametros(const std::vector<std::string>& args);
int Atualizar(const std::vector<std::string>& args, const GanchosDaExecucao& ganchos = {});
int Plano(const std::vector<std::string>& args);
int GerarManifesto(const std::vector<std::string>& args);
int Agendar(const std::vector<std::string>& args);
int Verificar(const std::vector<std::string>& args);

// The options of atualizar, which agendar passes on to the task.
const std::vector<Opcao>& OpcoesDeAtualizar();

// Takes the lock of the install directory that holds the file `arquivo` (UTF-8 path), for a
// command that writes it; a folder that is no install directory has none. False, with the
// Portuguese message on standard error, when another run or command holds it or it cannot be
// taken.
bool TravarPastaDoArquivo(const std::string& arquivo, TravaDeArquivo& trava);

// The whole program: argumentos[0] is its name, argumentos[1] the command. Called by the
// platform's entry point (entrada_posix.cpp, entrada_windows.cpp), which gives no `ganchos`;
// a test's build of the program may give an update run its seams.
int ExecutarLinhaDeComando(const std::vector<std::string>& argumentos,
                           const GanchosDaExecucao& ganchos = {});

}  // namespace atualizador::cli
