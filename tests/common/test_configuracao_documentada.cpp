// Every setting of the table is documented in CONFIGURACAO_MD.md's configuration section, with its
// key and its environment variable.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Configuracao.h"

using namespace atualizador;

TEST(ConfiguracaoDocumentada, CadaLinhaDaTabelaEstaDocumentada) {
  std::ifstream in(CONFIGURACAO_MD, std::ios::binary);
  ASSERT_TRUE(in) << CONFIGURACAO_MD;
  std::stringstream texto;
  texto << in.rdbuf();
  const std::string pagina = texto.str();
  // The table of settings: before the page's first section.
  const std::string secao = pagina.substr(0, pagina.find("\n## "));
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    EXPECT_NE(secao.find("| `" + std::string(d.variavel) + "` | `" + d.chave + "` |"),
              std::string::npos)
        << d.chave << " (" << d.variavel
        << ") falta na tabela da seção Configuration do CONFIGURACAO_MD.md";
  }
}
