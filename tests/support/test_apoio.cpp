// The shared test support: running a program, and reading a compressed file back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CompactadorTexto.h"
#include "DiretorioTemporario.h"
#include "ExecutarPrograma.h"
#include "LinhasCompactadas.h"

using namespace atualizador;
using namespace atualizador::teste;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> LinhasDe(const std::string& texto) {
  std::vector<std::string> r;
  std::istringstream in(texto);
  for (std::string l; std::getline(in, l);) r.push_back(l);
  return r;
}

}  // namespace

TEST(ExecutarPrograma, EntradaArgumentosSaidasECodigo) {
  struct Caso {
    const char* programa;
    std::vector<std::string> args;
    std::string entrada;
    int codigo;
    std::string saida;
    std::string erro;
  };
  const std::vector<Caso> casos = {
      {"/bin/cat", {}, "linha 1\nlinha 2", 0, "linha 1\nlinha 2", ""},
      // Arguments reach the program as they are: no shell splits or expands them.
      {"/usr/bin/printf",
       {"%s|", "a b", "'c'", "$HOME", ";", "*"},
       "",
       0,
       "a b|'c'|$HOME|;|*|",
       ""},
      {"/bin/sh", {"-c", "echo erro >&2; exit 3"}, "", 3, "", "erro\n"},
      {"/bin/sh", {"-c", "kill -9 $$"}, "", -1, "", ""},
      {"/nao/existe", {}, "", 127, "", ""},
      // More output than a pipe holds.
      {"/usr/bin/head", {"-c", "1000000", "/dev/zero"}, "", 0, std::string(1000000, '\0'), ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.programa + (c.args.empty() ? "" : " " + c.args.back()));
    OpcoesCli o;
    o.entrada = c.entrada;
    const auto r = ExecutarPrograma(c.programa, c.args, o);
    EXPECT_EQ(r.codigo, c.codigo);
    EXPECT_EQ(r.saida, c.saida);
    EXPECT_EQ(r.erro, c.erro);
  }
}

TEST(ExecutarPrograma, AmbienteSemOsDoAtualizadorMaisOsDados) {
  setenv("ATUALIZADOR_DA_MAQUINA", "x", 1);
  setenv("VARIAVEL_DO_TESTE", "antiga", 1);
  OpcoesCli o;
  o.ambiente = {"ATUALIZADOR_DADA=1", "VARIAVEL_DO_TESTE=nova"};
  const auto r = ExecutarPrograma("/usr/bin/env", {}, o);
  unsetenv("ATUALIZADOR_DA_MAQUINA");
  unsetenv("VARIAVEL_DO_TESTE");
  ASSERT_EQ(r.codigo, 0) << r.erro;
  std::vector<std::string> doAtualizador, doTeste;
  for (const auto& l : LinhasDe(r.saida)) {
    if (l.starts_with("ATUALIZADOR_")) doAtualizador.push_back(l);
    if (l.starts_with("VARIAVEL_DO_TESTE=")) doTeste.push_back(l);
  }
  EXPECT_EQ(doAtualizador, std::vector<std::string>{"ATUALIZADOR_DADA=1"});
  EXPECT_EQ(doTeste, std::vector<std::string>{"VARIAVEL_DO_TESTE=nova"});
  EXPECT_NE(r.saida.find("PATH="), std::string::npos);  // the rest is inherited
}

TEST(ExecutarPrograma, LimiteDeTamanhoDeArquivoFazAGravacaoFalhar) {
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "grande";
  OpcoesCli o;
  o.limiteTamanhoArquivo = 4096;
  const auto g =
      ExecutarPrograma("/bin/sh", {"-c", "head -c 100000 /dev/zero > \"$0\"", arquivo.string()}, o);
  // The write fails with an error (SIGXFSZ is ignored), it does not kill the program.
  EXPECT_EQ(g.codigo, 1) << g.erro;
  EXPECT_EQ(fs::file_size(arquivo), 4096u);
  o.limiteTamanhoArquivo.reset();
  EXPECT_EQ(
      ExecutarPrograma("/bin/sh", {"-c", "head -c 100000 /dev/zero > \"$0\"", arquivo.string()}, o)
          .codigo,
      0);
  EXPECT_EQ(fs::file_size(arquivo), 100000u);
}

TEST(LinhasCompactadas, ReadLnAteEofPeloMenosUmaVez) {
  struct Caso {
    std::vector<std::u16string> escritas;  // one WriteLn each
    std::vector<std::u16string> lidas;
  };
  const std::vector<Caso> casos = {
      {{}, {u""}},  // an empty file gives one empty line
      // The last line ends at its CR with Eof still False: one more, empty, text follows.
      {{u"abc"}, {u"abc", u""}},
      // The final byte holds bits of the last CR: the last line comes with Eof True.
      {{u"DriverName=MySQL", u"BlobSize=-1"}, {u"DriverName=MySQL", u"BlobSize=-1"}},
  };
  DiretorioTemporario d;
  const fs::path arquivo = d.Caminho() / "a.dat";
  for (const auto& c : casos) {
    TZFCompactador z;
    z.SetFileName(arquivo);
    ASSERT_TRUE(z.CreateFile());
    for (const auto& l : c.escritas) z.WriteLn(l);
    z.Close();
    EXPECT_EQ(LinhasCompactadas(arquivo), c.lidas) << c.escritas.size();
  }
  EXPECT_THROW(LinhasCompactadas(d.Caminho() / "nao-existe.dat"), std::exception);
}
