#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "Configuracao.h"
#include "DiretorioTemporario.h"

using namespace atualizador;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {
// A deployment file in a directory of the test program's own, removed when it ends.
fs::path Escrever(const std::string& conteudo) {
  static const atualizador::teste::DiretorioTemporario dir;
  const auto p =
      dir.Caminho() /
      (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".conf");
  std::ofstream(p, std::ios::binary) << conteudo;
  return p;
}
}  // namespace

TEST(Configuracao, AmbienteVenceArquivoQueVencePadrao) {
  const auto arq = Escrever(
      "# comentario\n\nURLServidor = http://arquivo/\nHostName=db:3307\nPassword=s=e\n"
      "HttpTempoConexao=5\nCentralChavePublica = /srv/central-chave.pem\n");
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
  EXPECT_EQ(c.Central.ChavePublica, "/srv/central-chave.pem");
  EXPECT_NE(c.DiretorioInstalacao.find("ZELMOR Vadadi"), std::string::npos);
  fs::remove(arq);
}

// Group Policy comes before the environment, which comes before the file; an empty policy value
// counts as unset (the next source decides).
TEST(Configuracao, PoliticaVenceAmbienteQueVenceArquivo) {
  const auto arq = Escrever("URLServidor=http://arquivo/\nHostName=arquivo\nDatabase=arquivo\n");
  const std::map<std::string, std::string> ambiente = {
      {"ATUALIZADOR_CONFIG", arq.string()},
      {"ATUALIZADOR_URL_SERVIDOR", "http://ambiente/"},
      {"ATUALIZADOR_CENTRAL_HOSTNAME", "ambiente"}};
  const std::map<std::string, std::string> politica = {
      {"URLServidor", "http://politica/"}, {"HostName", ""}, {"ValorQueNinguemConhece", "x"}};
  const auto c = Configuracao::Carregar(ambiente, std::nullopt, politica);
  EXPECT_EQ(c.URLServidor, "http://politica/");
  EXPECT_EQ(c.Central.HostName, "ambiente");
  EXPECT_EQ(c.Central.Database, "arquivo");
  EXPECT_EQ(c.Http.TempoConexao, 30);  // the default, given nowhere
  fs::remove(arq);

  // The order of every source, and where each setting came from: machine or user policy, then
  // the installer's values, the environment, the file, the default. An empty value of the
  // policy or of the installer counts as unset.
  const std::map<std::string, std::string> instalador = {{"URLServidor", "http://instalador/"},
                                                         {"Database", "instalador"},
                                                         {"User_Name", ""},
                                                         {"HttpTempoSemDados", "7"}};
  const auto arq2 = Escrever("URLServidor=http://arquivo/\nUser_Name=arquivo\n");
  std::map<std::string, std::string> origens;
  const auto d = Configuracao::Carregar({{"ATUALIZADOR_CONFIG", arq2.string()},
                                         {"ATUALIZADOR_CENTRAL_DATABASE", "ambiente"},
                                         {"ATUALIZADOR_HTTP_TEMPO_SEM_DADOS", "9"}},
                                        std::nullopt, politica, instalador, &origens);
  EXPECT_EQ(d.URLServidor, "http://politica/");
  EXPECT_EQ(d.Central.Database, "instalador");
  EXPECT_EQ(d.Central.User_Name, "arquivo");
  EXPECT_EQ(d.Http.TempoSemDados, 7);
  EXPECT_EQ(origens.at("URLServidor"), "política de grupo");
  EXPECT_EQ(origens.at("Database"), "instalador (MSI)");
  EXPECT_EQ(origens.at("HttpTempoSemDados"), "instalador (MSI)");
  EXPECT_EQ(origens.at("User_Name"), "arquivo " + arq2.string());
  EXPECT_EQ(origens.at("HttpTempoConexao"), "padrão");
  EXPECT_EQ(origens.at("Password"), "não definida");
  EXPECT_EQ(origens.size(), Configuracoes().size());
  (void)Configuracao::Carregar({{"ATUALIZADOR_CENTRAL_DATABASE", "ambiente"}}, std::nullopt, {}, {},
                               &origens);
  EXPECT_EQ(origens.at("Database"), "variável ATUALIZADOR_CENTRAL_DATABASE");

  // A malformed policy value is named as any other.
  try {
    Configuracao::Carregar({}, std::nullopt, {{"HttpTempoConexao", "dez"}});
    ADD_FAILURE() << "valor inválido aceito";
  } catch (const ErroConfiguracao& e) {
    EXPECT_NE(std::string(e.what()).find("HttpTempoConexao"), std::string::npos) << e.what();
  }
}

// The central password in the policy keys, which every user may read, is refused with where it
// belongs, and never shown; so is a URL there that carries a password. An empty password, or a
// URL with a user name alone, is no password.
TEST(Configuracao, SenhaNaPoliticaERecusada) {
  // The installer's key is as readable as the policy's.
  try {
    Configuracao::Carregar({}, std::nullopt, {}, {{"Password", "segredo-do-instalador"}});
    ADD_FAILURE() << "senha aceita da chave do instalador";
  } catch (const ErroConfiguracao& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.find("segredo-do-instalador"), std::string::npos) << m;
    EXPECT_NE(m.find("HKLM\\Software\\ZELMOR\\Atualizador"), std::string::npos) << m;
  }
  // And so is a proxy URL with its password there.
  try {
    Configuracao::Carregar({}, std::nullopt, {},
                           {{"HttpProxy", "http://fulano:segredo-do-instalador@proxy:3128"}});
    ADD_FAILURE() << "endereço com senha aceito da chave do instalador";
  } catch (const ErroConfiguracao& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.find("segredo-do-instalador"), std::string::npos) << m;
    EXPECT_NE(m.find("HTTPPROXY"), std::string::npos) << m;
    EXPECT_NE(m.find("ATUALIZADOR_HTTP_PROXY"), std::string::npos) << m;
  }
  struct Caso {
    const char* chave;
    const char* valor;
    const char* variavel;
  };
  const Caso casos[] = {
      {"Password", "segredo-da-politica", "ATUALIZADOR_CENTRAL_PASSWORD"},
      {"HttpProxy", "http://fulano:segredo-da-politica@proxy:3128", "ATUALIZADOR_HTTP_PROXY"},
      {"URLServidor", "https://fulano:segredo-da-politica@servidor/atualiza/",
       "ATUALIZADOR_URL_SERVIDOR"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave);
    try {
      Configuracao::Carregar({{"ATUALIZADOR_CENTRAL_PASSWORD", "certa"}}, std::nullopt,
                             {{caso.chave, caso.valor}});
      ADD_FAILURE() << "senha aceita da política";
    } catch (const ErroConfiguracao& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.find("segredo-da-politica"), std::string::npos) << m;
      EXPECT_NE(m.find(caso.chave), std::string::npos) << m;
      EXPECT_NE(m.find(caso.variavel), std::string::npos) << m;
      EXPECT_NE(m.find("atualizador.conf"), std::string::npos) << m;
      EXPECT_NE(m.find("Software\\Policies\\ZELMOR\\Atualizador"), std::string::npos) << m;
    }
  }
  const auto c = Configuracao::Carregar({{"ATUALIZADOR_CENTRAL_PASSWORD", "certa"}}, std::nullopt,
                                        {{"Password", ""},
                                         {"HttpProxy", "http://fulano@proxy:3128"},
                                         {"URLServidor", "https://servidor/a:b@c/"}});
  EXPECT_EQ(c.Central.Password, "certa");
  EXPECT_EQ(c.Http.Proxy, "http://fulano@proxy:3128");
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
  const struct {
    std::string conteudo;
    std::string trecho;   // in the message
    std::string ausente;  // never in the message
  } casos[] = {
      {"Senha=x\n", "linha 1: chave desconhecida (\"Senha\")", "x\""},
      {"URLServidor\n", "linha 1", "URLServidor"},
      {"HttpTempoConexao=abc\n", "HttpTempoConexao", "abc"},
      {"CentralTLS=talvez\n", "CentralTLS", "talvez"},
      // A password typed without its "=": the line is named, its text is not.
      {"# conta\nUser_Name=u\nPassword s3cr3t\n", "linha 3", "s3cr3t"},
      {"\xFF\xFEP\0a\0s\0s\0=\0x\0\n\0"s, "UTF-16", "Pass"},
      {"Password=x\n\0D\0a\0"s, "UTF-16", "Pass"},  // no byte order mark
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.trecho);
    const auto arq = Escrever(c.conteudo);
    try {
      Configuracao::Carregar({{"ATUALIZADOR_CONFIG", arq.string()}}, std::nullopt);
      ADD_FAILURE() << "sem erro";
    } catch (const ErroConfiguracao& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find(c.trecho), std::string::npos) << m;
      EXPECT_EQ(m.find(c.ausente), std::string::npos) << m;
    }
    fs::remove(arq);
  }
  EXPECT_THROW(Configuracao::Carregar({{"ATUALIZADOR_CONFIG", "/nao/existe/atualizador.conf"}},
                                      std::nullopt),
               ErroConfiguracao);
}

// Files as editors save them: with a UTF-8 byte order mark, with CR LF line ends; the password
// is taken as it stands after the "=", blanks included, other values lose theirs.
TEST(Configuracao, ArquivoValido) {
  const struct {
    std::string conteudo;
    std::string database;
    std::string senha;
  } casos[] = {
      {"\xEF\xBB\xBF"
       "Database=central\n",
       "central", ""},
      {"\xEF\xBB\xBF"
       "# comentario\r\nDatabase = central \r\nPassword= s3 cr3t \r\n",
       "central", " s3 cr3t "},
      {"Password=\tx=y\t\nDatabase=\tc\n", "c", "\tx=y\t"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.conteudo);
    const auto arq = Escrever(c.conteudo);
    const auto conf = Configuracao::Carregar({{"ATUALIZADOR_CONFIG", arq.string()}}, std::nullopt);
    EXPECT_EQ(conf.Central.Database, c.database);
    EXPECT_EQ(conf.Central.Password, c.senha);
    fs::remove(arq);
  }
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

  // Files side by side: a small number, bounded.
  EXPECT_EQ(padrao.DownloadsSimultaneos, 6);
  EXPECT_EQ(Configuracao::Carregar({{"ATUALIZADOR_DOWNLOADS_SIMULTANEOS", "16"}}, std::nullopt)
                .DownloadsSimultaneos,
            16);
  for (const char* ruim : {"0", "17", "-1", "2x"}) {
    EXPECT_THROW(
        Configuracao::Carregar({{"ATUALIZADOR_DOWNLOADS_SIMULTANEOS", ruim}}, std::nullopt),
        ErroConfiguracao)
        << ruim;
  }
}

// Each row of the table reaches its own field, from the environment and from the file: set
// alone to a value unlike its default, it changes what is loaded, reads back as given (a secret
// never reads back) and leaves every other setting at its default.
TEST(Configuracao, CadaLinhaDaTabelaChegaAoSeuCampo) {
  const auto padrao = Configuracao::Carregar({}, std::nullopt);
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    SCOPED_TRACE(d.chave);
    std::string valor;
    switch (d.tipo) {
      case TipoConfiguracao::Texto:
        valor = "valor-de-"s + d.chave;
        break;
      case TipoConfiguracao::Url:
        valor = "http://"s + d.chave + ".exemplo:8080/";
        break;
      case TipoConfiguracao::Diretorio:
        valor = "/diretorio/de/"s + d.chave;
        break;
      case TipoConfiguracao::Logico:
        valor = TextoDaConfiguracao(padrao, d) == "1" ? "0" : "1";
        break;
      case TipoConfiguracao::Segundos:
        valor = "4321";
        break;
      case TipoConfiguracao::Quantidade:
        valor = "3";
        break;
      case TipoConfiguracao::Bytes:
        valor = "123456789";
        break;
    }
    ASSERT_NE(valor, TextoDaConfiguracao(padrao, d));
    const auto arq = Escrever(d.chave + "="s + valor + "\n");
    struct Fonte {
      const char* nome;
      std::map<std::string, std::string> ambiente, politica;
    };
    std::vector<Fonte> fontes = {{"ambiente", {{d.variavel, valor}}, {}},
                                 {"arquivo", {{"ATUALIZADOR_CONFIG", arq.string()}}, {}}};
    // Group Policy gives every setting but a secret one (refused there).
    if (!d.secreta) fontes.push_back({"política", {}, {{d.chave, valor}}});
    for (const Fonte& f : fontes) {
      SCOPED_TRACE(f.nome);
      const auto c = Configuracao::Carregar(f.ambiente, std::nullopt, f.politica);
      EXPECT_NE(c, padrao);
      for (const DefinicaoConfiguracao& outra : Configuracoes()) {
        const bool propria = &outra == &d && !d.secreta;
        EXPECT_EQ(TextoDaConfiguracao(c, outra),
                  propria ? valor : TextoDaConfiguracao(padrao, outra))
            << outra.chave;
      }
    }
    fs::remove(arq);
  }
}

// Each required setting, alone missing, is named by its group's check, with where to give it.
TEST(Configuracao, CadaObrigatoriaAusenteENomeada) {
  std::map<std::string, std::string> todas;
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    if (d.obrigatoria) todas[d.variavel] = "x";
  }
  const auto completa = Configuracao::Carregar(todas, std::nullopt);
  EXPECT_NO_THROW(completa.ExigirServidor());
  EXPECT_NO_THROW(completa.ExigirCentral());
  for (const DefinicaoConfiguracao& d : Configuracoes()) {
    if (!d.obrigatoria) continue;
    SCOPED_TRACE(d.chave);
    auto ambiente = todas;
    // Given empty, over any build-time default; a secret given empty is given.
    if (d.secreta) {
      ambiente.erase(d.variavel);
    } else {
      ambiente[d.variavel] = "";
    }
    const auto c = Configuracao::Carregar(ambiente, std::nullopt);
    try {
      switch (d.grupo) {
        case GrupoConfiguracao::Servidor:
          c.ExigirServidor();
          break;
        case GrupoConfiguracao::Central:
          c.ExigirCentral();
          break;
        case GrupoConfiguracao::Instalacao:
          break;
      }
      ADD_FAILURE() << "sem erro";
    } catch (const ErroConfiguracao& e) {
      // Every source is named: the policy value and the MSI property too, but for a secret.
      const std::string fontes =
          d.secreta ? ""
                    : "pela política de grupo (valor "s + d.chave +
                          " em HKLM\\Software\\Policies\\ZELMOR\\Atualizador), pela propriedade " +
                          PropriedadeDoInstalador(d) + " do instalador MSI, ";
      EXPECT_EQ(e.what(), "Configuração ausente: "s + d.chave + ". Informe-a " + fontes +
                              "na variável " + d.variavel +
                              " ou no arquivo de configuração (atualizador.conf).");
    }
  }
}

TEST(Configuracao, VariaveisDoGrupo) {
  EXPECT_EQ(VariaveisDaConfiguracao(GrupoConfiguracao::Central),
            "ATUALIZADOR_CENTRAL_HOSTNAME, _DATABASE, _USER_NAME, _PASSWORD "
            "(e _TLS, _CA, _CHAVE_PUBLICA)");
  EXPECT_EQ(VariaveisDaConfiguracao(GrupoConfiguracao::Instalacao), "ATUALIZADOR_DIRETORIO");
}

TEST(Configuracao, ChavePublicaDoArquivoEDoAmbiente) {
  const auto arquivo = Escrever("ChavePublica = RWQa RWQb \n");
  EXPECT_EQ(Configuracao::Carregar({}, arquivo).ChavePublica, "RWQa RWQb");
  EXPECT_EQ(Configuracao::Carregar({{"ATUALIZADOR_CHAVE_PUBLICA", "RWQc"}}, arquivo).ChavePublica,
            "RWQc");
  EXPECT_EQ(Configuracao::Carregar({}, std::nullopt).ChavePublica, "");
}
