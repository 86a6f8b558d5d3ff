#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Configuracao.h"

using namespace atualizador;
namespace fs = std::filesystem;

namespace {
fs::path Escrever(const std::string& conteudo) {
  const auto p = fs::temp_directory_path() /
                 ("conf-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".conf");
  std::ofstream(p) << conteudo;
  return p;
}
}  // namespace

TEST(Configuracao, AmbienteVenceArquivoQueVencePadrao) {
  const auto arq = Escrever(
      "# comentario\n\nURLServidor = http://arquivo/\nHostName=db:3307\nPassword=s=e\n"
      "HttpTempoConexao=5\n");
  const auto c = Configuracao::Carregar(
      {{"ATUALIZADOR_URL_SERVIDOR", "http://ambiente/"}, {"ATUALIZADOR_CONFIG", arq.string()}},
      std::nullopt);
  EXPECT_EQ(c.URLServidor, "http://ambiente/");
  EXPECT_EQ(c.Central.HostName, "db:3307");
  EXPECT_EQ(c.Central.Password, "s=e");
  EXPECT_TRUE(c.Central.PasswordDefinida);
  EXPECT_EQ(c.Http.TempoConexao, 5);
  EXPECT_EQ(c.Http.TempoSemDados, 60);
  EXPECT_FALSE(c.Central.Tls);
  EXPECT_NE(c.Diretorio.find("ZELMOR Vadadi"), std::string::npos);
  fs::remove(arq);
}

TEST(Configuracao, ArquivoAoLadoDoExecutavelSoQuandoExiste) {
  const auto arq = Escrever("Database=central\n");
  EXPECT_EQ(Configuracao::Carregar({}, arq).Central.Database, "central");
  EXPECT_EQ(Configuracao::Carregar({}, arq.string() + ".nao-existe").Central.Database, "");
  fs::remove(arq);
}

TEST(Configuracao, ErrosNomeiamAConfiguracaoSemMostrarSenha) {
  const auto c = Configuracao::Carregar({{"ATUALIZADOR_CENTRAL_HOSTNAME", "h"},
                                         {"ATUALIZADOR_CENTRAL_DATABASE", "d"},
                                         {"ATUALIZADOR_CENTRAL_USER_NAME", "u"}},
                                        std::nullopt);
  try {
    c.ExigirCentral();
    FAIL() << "faltava a senha";
  } catch (const ErroConfiguracao& e) {
    EXPECT_NE(std::string(e.what()).find("Password"), std::string::npos);
  }
  EXPECT_THROW(c.ExigirServidor(), ErroConfiguracao);

  auto com = c;
  com.Central.PasswordDefinida = true;  // an explicitly empty password is a password
  EXPECT_NO_THROW(com.ExigirCentral());
}

TEST(Configuracao, ArquivoInvalido) {
  const char* casos[] = {"Senha=x\n", "URLServidor\n", "HttpTempoConexao=abc\n",
                         "CentralTLS=talvez\n"};
  for (const char* conteudo : casos) {
    const auto arq = Escrever(conteudo);
    EXPECT_THROW(Configuracao::Carregar({{"ATUALIZADOR_CONFIG", arq.string()}}, std::nullopt),
                 ErroConfiguracao)
        << conteudo;
    fs::remove(arq);
  }
  EXPECT_THROW(Configuracao::Carregar({{"ATUALIZADOR_CONFIG", "/nao/existe/atualizador.conf"}},
                                      std::nullopt),
               ErroConfiguracao);
}

TEST(Configuracao, SenhaNuncaApareceNaMensagemDeErro) {
  const auto arq = Escrever("Password=segredo-123\nHttpTempoSemDados=0\n");
  try {
    Configuracao::Carregar({{"ATUALIZADOR_CONFIG", arq.string()}}, std::nullopt);
    FAIL();
  } catch (const ErroConfiguracao& e) {
    EXPECT_EQ(std::string(e.what()).find("segredo-123"), std::string::npos);
  }
  fs::remove(arq);
}

TEST(Configuracao, LimitesDoDownloadEAtualizacaoCompleta) {
  const auto padrao = Configuracao::Carregar({}, std::nullopt);
  EXPECT_EQ(padrao.Http.VelocidadeMinima, 4096);
  EXPECT_EQ(padrao.Http.TamanhoMaximo, 4LL << 30);
  EXPECT_FALSE(padrao.AtualizacaoCompleta);

  const auto arq = Escrever(
      "HttpVelocidadeMinima=100\nHttpTamanhoMaximo=8589934592\n"
      "AtualizacaoCompleta=1\n");
  const auto c = Configuracao::Carregar(
      {{"ATUALIZADOR_CONFIG", arq.string()}, {"ATUALIZADOR_HTTP_VELOCIDADE_MINIMA", "2048"}},
      std::nullopt);
  EXPECT_EQ(c.Http.VelocidadeMinima, 2048);
  EXPECT_EQ(c.Http.TamanhoMaximo, 8LL << 30);
  EXPECT_TRUE(c.AtualizacaoCompleta);
  fs::remove(arq);

  for (const char* ruim : {"0", "-1", "4K", ""}) {
    EXPECT_THROW(Configuracao::Carregar({{"ATUALIZADOR_HTTP_TAMANHO_MAXIMO", ruim}}, std::nullopt),
                 ErroConfiguracao)
        << ruim;
  }
}
