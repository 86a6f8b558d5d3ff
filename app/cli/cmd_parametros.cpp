// atualizador-cli parametros [ARQUIVO] [--diretorio DIR] [--sim]
//
// The parameters command of the desktop program, from the terminal: ARQUIVO stands for the
// first command-line argument of the program, DIR for the text of the install directory box.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "ComandoParametros.h"
#include "Comandos.h"
#include "Configuracao.h"
#include "InteracaoTerminal.h"
#include "Plataforma.h"

namespace atualizador::cli {

namespace {

const char* const kAjudaParametros =
    "Uso: atualizador-cli parametros [ARQUIVO] [--diretorio DIR] [--sim]\n"
    "\n"
    "Recria o arquivo de parâmetros do ZELMOR Vadadi: mantém a empresa (IDEmpresa) e a\n"
    "unidade (IDUnidade) do arquivo existente e grava os dados de conexão da empresa lidos\n"
    "da tabela AppEmpresa do banco central.\n"
    "\n"
    "  ARQUIVO          nome do arquivo (padrão: DIR/Parametros.DAT). Sem separador de\n"
    "                   diretório, fica em DIR; sem ponto, recebe a extensão .DAT.\n"
    "  --diretorio DIR  diretório de instalação (padrão: a configuração Diretorio)\n"
    "  --sim            confirma sem perguntar (necessário sem terminal)\n"
    "  --help           mostra esta ajuda\n"
    "\n"
    "O banco central vem da configuração: ATUALIZADOR_CENTRAL_HOSTNAME, _DATABASE,\n"
    "_USER_NAME, _PASSWORD (e _TLS, _CA) ou o arquivo atualizador.conf.\n"
    "\n"
    "Enquanto uma atualização estiver em andamento no diretório do arquivo, nada é gravado.\n"
    "\n"
    "Saída: 0 arquivo criado, 1 falha ou recusa, 2 uso incorreto.\n";

int Uso(const std::string& erro) {
  std::fprintf(stderr, "%s\n\n%s", erro.c_str(), kAjudaParametros);
  return kUso;
}

}  // namespace

int Parametros(const std::vector<std::string>& args) {
  std::optional<std::string> arquivo;
  std::optional<std::string> diretorio;
  bool sim = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kAjudaParametros, stdout);
      return kSucesso;
    } else if (a == "--sim") {
      sim = true;
    } else if (a == "--diretorio") {
      if (i + 1 >= args.size()) return Uso("Falta o valor de --diretorio.");
      diretorio = args[++i];
    } else if (a.rfind("--diretorio=", 0) == 0) {
      diretorio = a.substr(12);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return Uso("Opção desconhecida: " + a);
    } else if (!arquivo) {
      arquivo = a;
    } else {
      return Uso("Só um ARQUIVO pode ser dado.");
    }
  }

  try {
    const Configuracao configuracao = Configuracao::Carregar();
    const std::string dir = diretorio.value_or(configuracao.DiretorioInstalacao);
    // The file is written while no update runs in its directory, nor another command there.
    const std::string nome = NomeArquivoParametros(arquivo, dir, SeparadorDiretorio());
    TravaDeArquivo trava;
    if (!TravarPastaDoArquivo(nome, trava)) return kFalha;
    InteracaoTerminal interacao(sim);
    ComandoParametros comando(configuracao, interacao);
    return comando.Executar(arquivo, dir) == ResultadoParametros::Criado ? kSucesso : kFalha;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    return kFalha;
  }
}

}  // namespace atualizador::cli
