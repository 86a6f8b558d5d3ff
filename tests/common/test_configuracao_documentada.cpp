// Every setting of the table is documented in CONFIGURACAO_MD.md's configuration section, with its
// key and its environment variable, and every one but a secret (and HttpCA, which Windows
// ignores) has its policy in the Group Policy template and its texts in both languages.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Configuracao.h"

using namespace atualizador;

namespace {

std::string LerTudo(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  EXPECT_TRUE(in) << caminho;
  std::stringstream texto;
  texto << in.rdbuf();
  return texto.str();
}

// How many times `trecho` stands in `texto`.
std::size_t Vezes(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(ConfiguracaoDocumentada, CadaLinhaDaTabelaEstaDocumentada) {
  const std::string pagina = LerTudo(CONFIGURACAO_MD);
  // The table of settings: before the page's first section.
  const std::string secao = pagina.substr(0, pagina.find("\n## "));
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    EXPECT_NE(secao.find("| `" + std::string(d.variavel) + "` | `" + d.chave + "` |"),
              std::string::npos)
        << d.chave << " (" << d.variavel
        << ") falta na tabela da seção Configuration do CONFIGURACAO_MD.md";
  }
}

TEST(ConfiguracaoDocumentada, CadaLinhaNaoSecretaTemSuaPolitica) {
  const std::string admx = LerTudo(MODELO_ADMX "/atualizador.admx");
  const std::vector<std::string> admls = {LerTudo(MODELO_ADMX "/pt-BR/atualizador.adml"),
                                          LerTudo(MODELO_ADMX "/en-US/atualizador.adml")};
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    SCOPED_TRACE(d.chave);
    const std::string chave = d.chave;
    if (d.secreta) {
      EXPECT_EQ(Vezes(admx, "\"" + chave + "\""), 0u) << "um segredo não tem política";
      continue;
    }
    if (chave == "HttpCA") {
      // On Windows the system's certificate store verifies the server: no policy offers it.
      EXPECT_EQ(Vezes(admx, "\"" + chave + "\""), 0u) << "o Windows ignora HttpCA";
      continue;
    }
    ASSERT_EQ(Vezes(admx, "<policy name=\"" + chave + "\""), 1u);
    EXPECT_EQ(Vezes(admx, "valueName=\"" + chave + "\""), 1u);
    // The policy's own text, up to its end: a yes/no setting is the policy's own value, a
    // number of seconds or a count a decimal (REG_DWORD), anything else a text.
    const auto inicio = admx.find("<policy name=\"" + chave + "\"");
    const std::string politica = admx.substr(inicio, admx.find("</policy>", inicio) - inicio);
    EXPECT_NE(politica.find("key=\"Software\\Policies\\ZELMOR\\Atualizador\""), std::string::npos);
    switch (d.tipo) {
      case TipoConfiguracao::Logico:
        EXPECT_NE(politica.find("<enabledValue>"), std::string::npos);
        EXPECT_NE(politica.find("<disabledValue>"), std::string::npos);
        break;
      case TipoConfiguracao::Segundos:
      case TipoConfiguracao::Quantidade:
        EXPECT_NE(politica.find("<decimal id=\"" + chave + "\""), std::string::npos);
        break;
      case TipoConfiguracao::Bytes:
        // A number with bounds: 32 bits (REG_DWORD) for a pace, 64 (REG_QWORD) for a size.
        EXPECT_NE(politica.find(chave == "HttpTamanhoMaximo" || chave == "DeltaMemoriaMaxima"
                                    ? "<longDecimal id=\"" + chave + "\""
                                    : "<decimal id=\"" + chave + "\""),
                  std::string::npos);
        EXPECT_NE(politica.find("minValue=\"1\""), std::string::npos);
        break;
      default:
        EXPECT_NE(politica.find("<text id=\"" + chave + "\""), std::string::npos);
        break;
    }
    for (const std::string& adml : admls) {
      EXPECT_EQ(Vezes(adml, "<string id=\"" + chave + "\">"), 1u);
      EXPECT_EQ(Vezes(adml, "<string id=\"" + chave + "_Explicacao\">"), 1u);
      const bool comCampo = d.tipo != TipoConfiguracao::Logico;
      EXPECT_EQ(Vezes(adml, "<presentation id=\"" + chave + "\">"), comCampo ? 1u : 0u);
    }
  }
}

// The MSI's property table (packaging/windows/propriedades) has one line for every setting but a
// secret, with the property that the messages name.
TEST(ConfiguracaoDocumentada, CadaLinhaNaoSecretaTemSuaPropriedadeNoMsi) {
  std::istringstream tabela(LerTudo(MODELO_ADMX "/propriedades"));
  std::map<std::string, std::string> propriedades;
  for (std::string linha; std::getline(tabela, linha);) {
    std::istringstream campos(linha);
    std::string propriedade, chave;
    if (linha.empty() || linha[0] == '#' || !(campos >> propriedade >> chave)) continue;
    propriedades[chave] = propriedade;
  }
  std::size_t naoSecretas = 0;
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    SCOPED_TRACE(d.chave);
    if (d.secreta) {
      EXPECT_EQ(PropriedadeDoInstalador(d), nullptr);
      EXPECT_FALSE(propriedades.contains(d.chave));
      continue;
    }
    ++naoSecretas;
    ASSERT_TRUE(propriedades.contains(d.chave));
    EXPECT_EQ(propriedades[d.chave], PropriedadeDoInstalador(d));
  }
  EXPECT_EQ(propriedades.size(), naoSecretas);
}
