// atualizador-cli: the commands, whatever the platform; entrada_*.cpp holds the entry point.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Comandos.h"
#include "InicioDoProcesso.h"
#include "Versao.h"

namespace {

// Goes to stdout when help is asked for, and to stderr when the command is missing or unknown, so
// a redirected stdout never receives it by mistake.
const char* const kAjuda =
    "Uso: atualizador-cli COMANDO [OPÇÕES]\n"
    "\n"
    "Comandos:\n"
    "  atualizar    baixa o sistema ZELMOR Vadadi do servidor de atualização\n"
    "  parametros   recria o arquivo de parâmetros a partir do banco central\n"
    "  ler          mostra as linhas de um arquivo compactado\n"
    "  gravar       grava as linhas da entrada padrão num arquivo compactado\n"
    "  plano        lista os arquivos que a atualização busca, sem baixar nada\n"
    "  manifesto    gera o manifesto dos arquivos publicados, para assinar\n"
    "  verificar    confere a configuração, o servidor, a assinatura e o diretório\n"
    "  agendar      cria ou remove a tarefa agendada que roda \"atualizar\" (Windows)\n"
    "  --versao     mostra a versão do programa\n"
    "\n"
    "Use \"atualizador-cli COMANDO --help\" (ou -h) para as opções de cada comando. Em todos\n"
    "eles, o que vem depois de -- é argumento, mesmo que comece com -.\n";

// `args` holds only what follows the command: {"atualizador-cli", "ler", "x"} arrives as "ler" and
// {"x"}. Names match exactly, case included, and the result becomes the process's exit code. Only
// "atualizar" receives `ganchos`.
int Executar(const std::string& comando, const std::vector<std::string>& args,
             const atualizador::GanchosDaExecucao& ganchos) {
  using namespace atualizador::cli;
  if (comando == "--help" || comando == "-h" || comando == "ajuda") {
    std::fputs(kAjuda, stdout);
    return kSucesso;
  }
  if (comando == "--versao" || comando == "--version") {
    std::printf("atualizador-cli %s\n", atualizador::VersaoCompleta().c_str());
    return kSucesso;
  }
  // A command reports failure by returning its own code or by throwing: an exception derived from
  // std::exception becomes one line on stderr and kFalha. Any other type passes through to the
  // caller.
  try {
    if (comando == "ler") return Ler(args);
    if (comando == "gravar") return Gravar(args);
    if (comando == "parametros") return Parametros(args);
    if (comando == "atualizar") return Atualizar(args, ganchos);
    if (comando == "plano") return Plano(args);
    if (comando == "manifesto") return GerarManifesto(args);
    if (comando == "verificar") return Verificar(args);
    if (comando == "agendar") return Agendar(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    return kFalha;
  }
  // Reached only when no name matched, since every match above returns.
  std::fprintf(stderr, "Comando desconhecido: %s\n\n%s", comando.c_str(), kAjuda);
  return kUso;
}

}  // namespace

// The program once the platform's entry point has its arguments as UTF-8.
int atualizador::cli::ExecutarLinhaDeComando(const std::vector<std::string>& argumentos,
                                             const GanchosDaExecucao& ganchos) {
  // Declared first and held to the end of the function, so it outlives the command that runs
  // below.
  const atualizador::InicioDoProcesso inicio;
  // This also covers an empty vector, and makes argumentos[1] and begin() + 2 valid below. With
  // exactly two arguments, begin() + 2 equals end() and the command gets an empty list.
  if (argumentos.size() < 2) {
    std::fputs(kAjuda, stderr);
    return kUso;
  }
  return Executar(argumentos[1], std::vector<std::string>(argumentos.begin() + 2, argumentos.end()),
                  ganchos);
}
