// Every setting of the table is documented in README.md's configuration section, with its key
// and its environment variable.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Configuracao.h"

using namespace atualizador;

TEST(ConfiguracaoDocumentada, CadaLinhaDaTabelaEstaNoReadme) {
  std::ifstream in(README, std::ios::binary);
  ASSERT_TRUE(in) << README;
  std::stringstream texto;
  texto << in.rdbuf();
  const std::string readme = texto.str();
  const auto inicio = readme.find("\n## Configuration\n");
  ASSERT_NE(inicio, std::string::npos);
  const std::string secao = readme.substr(inicio, readme.find("\n## ", inicio + 1) - inicio);
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    EXPECT_NE(secao.find("| `" + std::string(d.variavel) + "` | `" + d.chave + "` |"),
              std::string::npos)
        << d.chave << " (" << d.variavel << ") falta na tabela da seção Configuration do README.md";
  }
}
