// atualizador-cli parametros [ARQUIVO] [--diretorio DIR] [--sim]
//
// The parameters command of the desktop program, from the terminal: ARQUIVO stands for the
// first command-line argument of the program, DIR for the text of the install directory box.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "Argumentos.h"
#include "ComandoParametros.h"
#include "Comandos.h"
#include "Configuracao.h"
#include "InteracaoTerminal.h"
#include "Plataforma.h"

namespace atualizador::cli {

namespace {

// `texto` in lines of at most `largura` characters, broken at blanks.
std::string QuebrarLinhas(const std::string& texto, size_t largura) {
  std::string resultado, linha;
  size_t caracteres = 0;  // of `linha`; a UTF-8 continuation byte is no character
  size_t inicio = 0;
  while (inicio < texto.size()) {
    size_t fim = texto.find(' ', inicio);
    if (fim == std::string::npos) fim = texto.size();
    const std::string palavra = texto.substr(inicio, fim - inicio);
    size_t n = 0;
    for (unsigned char b : palavra) n += (b & 0xC0) != 0x80;
    if (!linha.empty() && caracteres + 1 + n > largura) {
      resultado += linha + "\n";
      linha.clear();
      caracteres = 0;
    }
    if (!linha.empty()) {
      linha += ' ';
      ++caracteres;
    }
    linha += palavra;
    caracteres += n;
    inicio = fim + 1;
  }
  return resultado + linha + "\n";
}

const std::string& AjudaParametros() {
  static const std::string ajuda =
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
      "  --help, -h       mostra esta ajuda\n"
      "\n" +
      QuebrarLinhas("O banco central vem da configuração: " +
                        VariaveisDaConfiguracao(GrupoConfiguracao::Central) +
                        " ou o arquivo atualizador.conf; no Windows, antes deles, a política de "
                        "grupo (menos a senha, que nunca vem dela).",
                    88) +
      "\n"
      "Enquanto uma atualização estiver em andamento no diretório do arquivo, nada é gravado.\n"
      "\n"
      "Saída: 0 arquivo criado, 1 falha ou recusa, 2 uso incorreto.\n";
  return ajuda;
}

}  // namespace

int Parametros(const std::vector<std::string>& args) {
  const DefinicaoComando definicao{
      .ajuda = AjudaParametros(),
      .opcoes = {{.nome = "--diretorio", .tipo = TipoOpcao::Valor}, {.nome = "--sim"}},
      .posicionais = {{.nome = "ARQUIVO", .falta = ""}}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  std::optional<std::string> arquivo;
  if (!lidos->posicionais.empty()) arquivo = lidos->posicionais[0];
  const std::optional<std::string> diretorio = lidos->Valor("--diretorio");
  const bool sim = lidos->Tem("--sim");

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
