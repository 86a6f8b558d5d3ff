// atualizador-cli ler ARQUIVO [--mostrar-senha]: shows the lines of a compressed text file.
#include <cstdio>
#include <fstream>
#include <string>

#include "Argumentos.h"
#include "Comandos.h"
#include "CompactadorTexto.h"
#include "Texto.h"

namespace atualizador::cli {

namespace {

const char* const kAjudaLer =
    "Uso: atualizador-cli ler ARQUIVO [--mostrar-senha]\n"
    "\n"
    "Mostra, uma por linha, as linhas de um arquivo de texto compactado (por exemplo o\n"
    "arquivo de parâmetros Parametros.DAT).\n"
    "\n"
    "Opções:\n"
    "  --mostrar-senha   mostra o valor da linha Password= (sem ela aparece ********)\n"
    "  --help, -h        mostra esta ajuda\n"
    "\n"
    "Saída: 0 sucesso, 1 o arquivo não pôde ser lido até o fim, 2 uso errado.\n";

constexpr std::u16string_view kChaveSenha = u"Password=";

}  // namespace

int Ler(const std::vector<std::string>& args) {
  const DefinicaoComando definicao{
      .ajuda = kAjudaLer,
      .opcoes = {{.nome = "--mostrar-senha"}},
      .posicionais = {{.nome = "ARQUIVO", .falta = "Falta o nome do arquivo."}}};
  int codigo = kUso;
  const auto lidos = LerArgumentos(definicao, args, codigo);
  if (!lidos) return codigo;
  const std::string arquivo = lidos->Posicional(0);
  const bool mostrarSenha = lidos->Tem("--mostrar-senha");

  TZFCompactador compactador;
  compactador.SetFileName(CaminhoDeUtf8(arquivo));
  try {
    compactador.Open();
  } catch (const ErroArquivoCompactador& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    return kFalha;
  }
  // At least one ReadLn, then until the end of the source. The text is shown only once the
  // whole file was read: a file that fails or ends early (an I/O error, a file shortened while
  // it is read, a system file that claims a size it does not give) would show a text cut short.
  std::string saida;
  do {
    std::u16string linha = compactador.ReadLn();
    if (!mostrarSenha && linha.starts_with(kChaveSenha)) {
      linha.resize(kChaveSenha.size());
      linha += u"********";
    }
    saida += Utf16ParaUtf8(linha);
    saida.push_back('\n');
  } while (!compactador.Eof());
  // The component reads exactly the size the file had when opened, so a healthy stream never
  // meets its end: a failed or short read leaves it failed.
  const std::fstream* origem = compactador.FileStream();
  const bool lidoAteOFim = origem != nullptr && !origem->fail();
  compactador.Close();
  if (!lidoAteOFim) {
    std::fprintf(stderr,
                 "Erro: não foi possível ler o arquivo \"%s\" até o fim (erro de leitura, ou o "
                 "arquivo ficou menor durante a leitura). Nada foi mostrado.\n",
                 arquivo.c_str());
    return kFalha;
  }
  std::fwrite(saida.data(), 1, saida.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("Erro: não foi possível escrever na saída padrão.\n", stderr);
    return kFalha;
  }
  return kSucesso;
}

}  // namespace atualizador::cli
