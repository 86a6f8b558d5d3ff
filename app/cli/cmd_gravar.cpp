// atualizador-cli gravar ARQUIVO: writes the lines of standard input into a compressed text
// file. The file is written beside the target under a temporary name and renamed over it only
// when complete, so a failure leaves the old file as it was.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "Argumentos.h"
#include "ArquivoTemporario.h"
#include "Atualizacao.h"
#include "Comandos.h"
#include "CompactadorTexto.h"
#include "Texto.h"
#include "TravaDaInstalacao.h"

namespace atualizador::cli {

namespace {

namespace fs = std::filesystem;

const char* const kAjudaGravar =
    "Uso: atualizador-cli gravar ARQUIVO < TEXTO\n"
    "\n"
    "Grava as linhas da entrada padrão (UTF-8) num arquivo de texto compactado, que\n"
    "\"atualizador-cli ler\" e o sistema ZELMOR Vadadi leem de volta (por exemplo o arquivo de\n"
    "parâmetros Parametros.DAT). Cada linha é gravada sem o fim de linha (LF ou CR LF).\n"
    "O formato guarda um byte por caractere: caracteres fora de Latin-1 (acima de U+00FF)\n"
    "não voltam iguais.\n"
    "\n"
    "O arquivo é gravado primeiro com um nome temporário na mesma pasta e só então substitui\n"
    "o anterior; se a gravação falhar, o arquivo anterior fica como estava. O arquivo novo\n"
    "mantém as permissões (e, para o administrador, o dono) do anterior; sem anterior, só o\n"
    "dono pode lê-lo. Numa pasta de instalação (com a pasta .atualizador), nada é gravado\n"
    "enquanto uma atualização estiver em andamento nela.\n"
    "\n"
    "Opções:\n"
    "  --help, -h   mostra esta ajuda\n"
    "\n"
    "Saída: 0 sucesso, 1 o arquivo não pôde ser gravado, 2 uso errado.\n";

// A message of several lines (joined by CR) as one line of the terminal.
std::string SemQuebras(std::string texto) {
  for (char& c : texto) {
    if (c == '\r') c = ' ';
  }
  return texto;
}

// Characters that do not read back as written: beyond one byte, #0 (ends a text), CR (ends
// a line).
bool LinhaVoltaIgual(std::u16string_view linha) {
  for (char16_t c : linha) {
    if (c == u'\0' || c == u'\r' || c > 0xFF) return false;
  }
  return true;
}

}  // namespace

bool TravarPastaDoArquivo(const std::string& arquivo, TravaDeArquivo& trava) {
  const std::optional<std::string> recusa = ReservarPastaDoArquivo(arquivo, trava);
  if (recusa) std::fprintf(stderr, "Erro: %s\n", SemQuebras(*recusa).c_str());
  return !recusa;
}

int Gravar(const std::vector<std::string>& args) {
  const DefinicaoComando definicao{
      .ajuda = kAjudaGravar,
      .opcoes = {},
      .posicionais = {{.nome = "ARQUIVO", .falta = "Falta o nome do arquivo."}}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  const std::string arquivo = lidos->Posicional(0);

  const fs::path destino = CaminhoDeUtf8(arquivo);
  std::error_code ec;
  if (fs::is_directory(destino, ec)) {
    std::fprintf(stderr, "Erro: \"%s\" é uma pasta.\n", arquivo.c_str());
    return kFalha;
  }
  TravaDeArquivo trava;
  if (!TravarPastaDoArquivo(arquivo, trava)) return kFalha;
  ArquivoTemporario temporario(destino);
  TZFCompactador compactador;
  const bool criado = temporario.Criar(ec);
  compactador.SetFileName(temporario.Caminho());
  // Written through the handle the file was created with, never reopened by name.
  if (!criado || !compactador.CreateFile(temporario.Arquivo())) {
    std::fprintf(stderr, "Erro: não foi possível criar o arquivo \"%s\".\n",
                 Utf8DeCaminho(temporario.Caminho()).c_str());
    return kFalha;
  }
  std::string linha;
  long numero = 0;
  while (std::getline(std::cin, linha)) {
    ++numero;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const std::u16string texto = Utf8ParaUtf16(linha);
    if (!LinhaVoltaIgual(texto)) {
      std::fprintf(stderr,
                   "Aviso: a linha %ld tem caracteres que o formato não guarda como estão "
                   "(acima de U+00FF, NUL ou CR); ela não será lida de volta igual.\n",
                   numero);
    }
    compactador.WriteLn(texto);
  }
  const bool erroDeLeitura = std::cin.bad();
  compactador.Close();
  if (erroDeLeitura) {
    std::fputs("Erro: falha ao ler a entrada padrão; o arquivo não foi alterado.\n", stderr);
    return kFalha;
  }
  if (compactador.FalhaGravacao()) {
    std::fprintf(stderr,
                 "Erro: falha ao gravar o arquivo \"%s\" (disco cheio ou erro de escrita); "
                 "o arquivo não foi alterado.\n",
                 arquivo.c_str());
    return kFalha;
  }
  try {
    temporario.Confirmar();
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "Erro: não foi possível substituir o arquivo \"%s\": %s\n",
                 arquivo.c_str(), e.code().message().c_str());
    return kFalha;
  }
  return kSucesso;
}

}  // namespace atualizador::cli
