// atualizador-cli gravar, called in the test's own process so that a local user's move can be
// played right after the temporary file is made: a link to a victim file outside the folder
// renamed over the temporary name.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ArquivosDeTeste.h"
#include "Comandos.h"
#include "DiretorioTemporario.h"
#include "LigacaoSobreOCriado.h"

using namespace atualizador;
using namespace atualizador::teste;
namespace fs = std::filesystem;

namespace {

struct Resultado {
  int codigo;
  std::string erro;
};

// cli::Gravar with `entrada` as standard input; its standard error.
Resultado Gravar(const fs::path& arquivo, const std::string& entrada) {
  std::istringstream in(entrada);
  std::streambuf* antigo = std::cin.rdbuf(in.rdbuf());
  testing::internal::CaptureStderr();
  const int codigo = cli::Gravar({arquivo.string()});
  std::string erro = testing::internal::GetCapturedStderr();
  std::cin.rdbuf(antigo);
  return {codigo, std::move(erro)};
}

}  // namespace

// The new contents never reach the victim, the link is never put in place of the file, and the
// command fails with its message, the old file as it was.
TEST(CliGravarLigacao, LigacaoNoLugarDoTemporarioNaoRecebeNemSubstitui) {
  for (const bool existe : {true, false}) {
    SCOPED_TRACE(existe ? "com arquivo anterior" : "sem arquivo anterior");
    DiretorioTemporario d;
    fs::create_directory(d.Caminho() / "pasta");
    const fs::path arquivo = d.Caminho() / "pasta" / "Parametros.DAT";
    std::string antes;
    if (existe) {
      ASSERT_EQ(Gravar(arquivo, "IDEmpresa=1\n").codigo, cli::kSucesso);
      antes = Ler(arquivo);
    }
    LigacaoSobreOCriado ataque(d.Caminho() / "vitima");
    const Resultado r = Gravar(arquivo, "IDEmpresa=2\nPassword=segredo\n");
    EXPECT_EQ(r.codigo, cli::kFalha);
    EXPECT_NE(r.erro.find("não foi possível substituir o arquivo \"" + arquivo.string() + "\""),
              std::string::npos)
        << r.erro;
    EXPECT_EQ(ataque.Trocados().size(), 1u);
    EXPECT_TRUE(ataque.Erros().empty());
    EXPECT_TRUE(ataque.VitimaIntacta());
    EXPECT_FALSE(fs::is_symlink(arquivo));
    if (existe) {
      EXPECT_EQ(Ler(arquivo), antes);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(arquivo)));
    }
  }
}
