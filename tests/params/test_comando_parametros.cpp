// The parameters command against a real MariaDB server (started by the test environment).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ArquivoParametros.h"
#include "ArquivosTeste.h"
#include "ComandoParametros.h"
#include "ConexaoMySQL.h"
#include "Configuracao.h"
#include "InteracaoTeste.h"
#include "ServidorMariaDB.h"
#include "Texto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::Bytes;
using teste::Evento;
using teste::ServidorMariaDB;

auto* const kServidor = ServidorMariaDB::Registrar(SEMENTE_PARAMETROS);

const std::string kSucesso = "OK!  Arquivo de Parâmetros criado com Sucesso!";

class ComandoParametrosTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    config.Central.HostName = kServidor->HostName();
    config.Central.Database = kServidor->Database();
    config.Central.User_Name = kServidor->Usuario();
    config.Central.Password = kServidor->Senha();
    config.Central.PasswordDefinida = true;
  }

  ComandoParametros& Comando() {
    if (!comando) comando = std::make_unique<ComandoParametros>(config, ui);
    return *comando;
  }
  ResultadoParametros Rodar(const std::optional<std::string>& argumento = std::nullopt) {
    return Comando().Executar(argumento, dir.Caminho().string());
  }
  fs::path Arquivo() const { return dir.Caminho() / "Parametros.DAT"; }
  void Antigo(const std::vector<std::u16string>& linhas) {
    teste::EscreverCompactado(Arquivo(), linhas);
    antigo = Bytes(Arquivo());
  }
  std::string Confirmacao(const fs::path& arquivo) const {
    return "Confirma a atualização do arquivo \"" + arquivo.string() + "\" ?";
  }
  std::vector<std::u16string> Novo(const fs::path& arquivo) const {
    return teste::LerCompactado(arquivo);
  }
  // The old file is byte for byte as it was, and no temporary file was left beside it.
  void ArquivoIntacto() {
    EXPECT_EQ(Bytes(Arquivo()), antigo);
    EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"Parametros.DAT"});
  }
  void MatarConexoes() {
    for (const auto& l : kServidor->Admin(
             "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'atualizador'")) {
      try {
        kServidor->Admin("KILL " + l[0]);
      } catch (const std::exception&) {
        // already gone
      }
    }
  }

  teste::DiretorioTemporario dir;
  Configuracao config;
  teste::InteracaoTeste ui;
  std::unique_ptr<ComandoParametros> comando;
  std::string antigo;
};

// The 10 lines common to every written file, after the identifier lines.
std::vector<std::u16string> Linhas(std::vector<std::u16string> ids, std::u16string host,
                                   std::u16string db, std::u16string user, std::u16string pw) {
  ids.push_back(u"DriverName=MySQL");
  ids.push_back(u"HostName=" + host);
  ids.push_back(u"Database=" + db);
  ids.push_back(u"User_Name=" + user);
  ids.push_back(u"Password=" + pw);
  for (const auto* l :
       {u"BlobSize=-1", u"LocaleCode=0000", u"Compressed=False", u"Encrypted=False"}) {
    ids.push_back(l);
  }
  return ids;
}

// The lines read back equal the expected ones; the last one may have lost its end, as the
// compressed stream never decodes its final byte.
void MesmasLinhas(const std::vector<std::u16string>& lidas,
                  const std::vector<std::u16string>& esperadas) {
  ASSERT_GE(lidas.size(), esperadas.size()) << "linhas a menos";
  ASSERT_LE(lidas.size(), esperadas.size() + 1) << "linhas a mais";
  for (size_t i = 0; i + 1 < esperadas.size(); ++i) {
    EXPECT_EQ(Utf16ParaUtf8(lidas[i]), Utf16ParaUtf8(esperadas[i])) << "linha " << i + 1;
  }
  EXPECT_TRUE(esperadas.back().starts_with(lidas[esperadas.size() - 1]));
  if (lidas.size() > esperadas.size()) {
    EXPECT_TRUE(lidas.back().empty());
  }
}

TEST_F(ComandoParametrosTeste, CriaOArquivoComUnidade) {
  Antigo({u"IDEmpresa=1", u"IDUnidade=3", u"HostName=antigo", u"Password=antiga"});
  fs::permissions(Arquivo(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  EXPECT_EQ(ui.eventos,
            (std::vector<Evento>{
                {"Confirmar", Confirmacao(Arquivo())}, {"Beep", ""}, {"Mensagem", kSucesso}}));
  MesmasLinhas(Novo(Arquivo()), Linhas({u"IDEmpresa=1", u"IDUnidade=3"}, u"db1.example:3306",
                                       u"loja1", u"usr1", u"senha1"));
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"Parametros.DAT"});  // no temporary left
  EXPECT_EQ(fs::status(Arquivo()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ComandoParametrosTeste, SemUnidadeDezLinhas) {
  Antigo({u"IDEmpresa=1", u"IDUnidade=0"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  const auto lidas = Novo(Arquivo());
  MesmasLinhas(lidas, Linhas({u"IDEmpresa=1"}, u"db1.example:3306", u"loja1", u"usr1", u"senha1"));
  EXPECT_EQ(lidas[1], u"DriverName=MySQL");
}

struct CasoIdentificador {
  std::vector<std::u16string> antigo;
  std::vector<std::u16string> ids;  // the identifier lines written
  std::u16string host;
};

TEST_F(ComandoParametrosTeste, FormasDosIdentificadores) {
  const CasoIdentificador casos[] = {
      {{u"IDEmpresa=-7"}, {u"IDEmpresa=-7"}, u"neg.example"},
      {{u"IDEmpresa=$1A", u"IDUnidade=-2"}, {u"IDEmpresa=26", u"IDUnidade=-2"}, u"hex.example"},
      {{u"IDEmpresa=   0x1a"}, {u"IDEmpresa=26"}, u"hex.example"},
      {{u"IDUnidade= 4", u"IDEmpresa=  001"},
       {u"IDEmpresa=1", u"IDUnidade=4"},
       u"db1.example:3306"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(Utf16ParaUtf8(c.antigo[0]));
    Antigo(c.antigo);
    ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
    const auto lidas = Novo(Arquivo());
    ASSERT_GT(lidas.size(), c.ids.size() + 1);
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(lidas[i], c.ids[i]);
    EXPECT_EQ(lidas[c.ids.size() + 1], u"HostName=" + c.host);
  }
}

TEST_F(ComandoParametrosTeste, VariasLinhasValeAPrimeira) {
  Antigo({u"IDEmpresa=5"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  MesmasLinhas(Novo(Arquivo()),
               Linhas({u"IDEmpresa=5"}, u"primeira.example", u"db5a", u"u5a", u"p5a"));
}

TEST_F(ComandoParametrosTeste, IgualEspacosEAcentosVoltamIntactos) {
  Antigo({u"IDEmpresa=8"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  const auto lidas = Novo(Arquivo());
  MesmasLinhas(lidas, Linhas({u"IDEmpresa=8"}, u" host com espaço ", u"base=x = y", u" usuário ",
                             u"Sé=nha = ç ÿ"));
  EXPECT_EQ(lidas[5].substr(lidas[5].find(u'=') + 1), u"Sé=nha = ç ÿ");
}

TEST_F(ComandoParametrosTeste, NuloEVazioViramTextoVazio) {
  Antigo({u"IDEmpresa=10"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  MesmasLinhas(Novo(Arquivo()), Linhas({u"IDEmpresa=10"}, u"", u"d10", u"u10", u""));
}

TEST_F(ComandoParametrosTeste, ValorInvalidoNoArquivoAntigo) {
  Antigo({u"IDEmpresa=7 "});
  const long antes = kServidor->Conexoes();
  try {
    Rodar();
    ADD_FAILURE() << "sem erro";
  } catch (const ErroConversao& e) {
    EXPECT_EQ(std::string(e.what()), "'7 ' não é um valor inteiro válido");
  }
  EXPECT_EQ(kServidor->Conexoes(), antes);
  ArquivoIntacto();
  // The component was closed: the next run works.
  Antigo({u"IDEmpresa=1"});
  EXPECT_EQ(Rodar(), ResultadoParametros::Criado);
}

TEST_F(ComandoParametrosTeste, ReusaAConexaoEReconectaDepoisDeKill) {
  Antigo({u"IDEmpresa=1"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  const long depoisDaPrimeira = kServidor->Conexoes();
  Antigo({u"IDEmpresa=26"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  EXPECT_EQ(kServidor->Conexoes(), depoisDaPrimeira) << "a segunda execução abriu outra conexão";
  EXPECT_EQ(Novo(Arquivo())[1], u"DriverName=MySQL");

  MatarConexoes();
  Antigo({u"IDEmpresa=-7"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  EXPECT_EQ(kServidor->Conexoes(), depoisDaPrimeira + 1);
  EXPECT_EQ(Novo(Arquivo())[2], u"HostName=neg.example");
  EXPECT_TRUE(ui.Textos("Erro").empty());
}

ConexaoCentral Conta() {
  ConexaoCentral c;
  c.HostName = kServidor->HostName();
  c.Database = "central";
  c.User_Name = "atualizador";
  c.Password = kServidor->Senha();
  c.PasswordDefinida = true;
  return c;
}

// The query itself meets the dropped connection: it connects again and runs once more.
TEST(ConsultaMySQL, ReconectaQuandoAConexaoCaiEntreConectarEAConsulta) {
  ConexaoMySQL conexao(Conta());
  conexao.Conectar();
  const unsigned long id = conexao.IdConexao();
  kServidor->Admin("KILL " + std::to_string(id));
  ConsultaMySQL consulta(conexao);
  consulta.DefinirSQL("SELECT CONNECTION_ID() AS id");
  consulta.Abrir();
  ASSERT_FALSE(consulta.Eof());
  EXPECT_NE(consulta.Campo("id"), std::to_string(id));
  EXPECT_EQ(consulta.Campo("id"), std::to_string(conexao.IdConexao()));
  EXPECT_THROW(consulta.Campo("naoexiste"), ErroBancoDados);
}

TEST(ConexaoMySQL, HostNameInvalido) {
  const char* casos[] = {"h:0", "h:99999", "h:x", "[::1", "", "[::1]x"};
  for (const char* host : casos) {
    SCOPED_TRACE(host);
    ConexaoCentral conta = Conta();
    conta.HostName = host;
    ConexaoMySQL c(conta);
    EXPECT_THROW(c.Conectar(), ErroBancoDados);
    EXPECT_FALSE(c.Conectada());
  }
}

TEST_F(ComandoParametrosTeste, ServidorForaDoArMantemOArquivo) {
  config.Central.HostName = "127.0.0.1:" + std::to_string(ServidorMariaDB::PortaSemServidor());
  Antigo({u"IDEmpresa=1", u"IDUnidade=2"});
  try {
    Rodar();
    ADD_FAILURE() << "sem erro";
  } catch (const ErroBancoDados& e) {
    EXPECT_NE(std::string(e.what()).find("Não consegui conectar ao banco central"),
              std::string::npos)
        << e.what();
    EXPECT_EQ(std::string(e.what()).find(kServidor->Senha()), std::string::npos);
  }
  ArquivoIntacto();
}

// With the TLS setting on, a server without TLS is refused instead of spoken to in the clear.
TEST_F(ComandoParametrosTeste, TlsExigidoRecusaServidorSemTls) {
  config.Central.Tls = true;
  Antigo({u"IDEmpresa=1"});
  EXPECT_THROW(Rodar(), ErroBancoDados);
  ArquivoIntacto();
}

TEST_F(ComandoParametrosTeste, SenhaErradaMantemOArquivoEAProximaExecucaoFunciona) {
  Antigo({u"IDEmpresa=1", u"IDUnidade=2"});
  const std::string errada = "errada-" + kServidor->Senha();
  config.Central.Password = errada;
  try {
    Rodar();
    ADD_FAILURE() << "sem erro";
  } catch (const ErroBancoDados& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Access denied"), std::string::npos) << m;
    EXPECT_EQ(m.find(errada), std::string::npos) << m;
  }
  ArquivoIntacto();

  // The same command, with the account's password changed to the one it uses.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    kServidor->Admin(std::string("ALTER USER 'atualizador'@'") + host + "' IDENTIFIED BY '" +
                     errada + "'");
  }
  const auto restaurar = [] {
    for (const char* host : {"127.0.0.1", "localhost"}) {
      kServidor->Admin(std::string("ALTER USER 'atualizador'@'") + host + "' IDENTIFIED BY '" +
                       kServidor->Senha() + "'");
    }
  };
  const auto r = Rodar();
  restaurar();
  EXPECT_EQ(r, ResultadoParametros::Criado);
}

TEST_F(ComandoParametrosTeste, EmpresaSemLinha) {
  const std::pair<std::vector<std::u16string>, std::string> casos[] = {
      {{u"IDEmpresa=4242", u"IDUnidade=1"}, "Empresa 4242 não encontrada no banco central."},
      {{}, "Empresa 0 não encontrada no banco central."},  // empty old file: company 0
  };
  for (const auto& [linhas, mensagem] : casos) {
    SCOPED_TRACE(mensagem);
    ui.eventos.clear();
    Antigo(linhas);
    EXPECT_EQ(Rodar(), ResultadoParametros::Falhou);
    EXPECT_EQ(ui.Textos("Erro"), std::vector<std::string>{mensagem});
    EXPECT_TRUE(ui.Textos("Mensagem").empty());
    ArquivoIntacto();
  }
}

TEST_F(ComandoParametrosTeste, ValorQueOFormatoNaoComportaERecusado) {
  const struct {
    const char* coluna;
    const char* valor;  // SQL expression
    const char* texto;  // what must not appear in the message
  } casos[] = {
      {"PassWord", "'QZSEGREDO\xE2\x82\xAC'", "QZSEGREDO"},  // U+20AC
      {"UserName", "CONCAT('QZUSU', CHAR(13), 'X')", "QZUSU"},
      {"DataBaseName", "CONCAT('QZBASE', CHAR(10))", "QZBASE"},
      {"HostName", "CONCAT('QZHOST', CHAR(0), 'X')", "QZHOST"},
      {"PassWord", "'QZ\xC4\x80'", "QZ"},  // U+0100
  };
  Antigo({u"IDEmpresa=9"});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.coluna);
    ui.eventos.clear();
    kServidor->Admin(
        "UPDATE AppEmpresa SET HostName = 'h9', DataBaseName = 'd9', UserName = 'u9', "
        "PassWord = 'p9' WHERE IDEmpresa = 9");
    kServidor->Admin(std::string("UPDATE AppEmpresa SET ") + c.coluna + " = " + c.valor +
                     " WHERE IDEmpresa = 9");
    EXPECT_EQ(Rodar(), ResultadoParametros::Falhou);
    const auto erros = ui.Textos("Erro");
    ASSERT_EQ(erros.size(), 1u);
    EXPECT_NE(erros[0].find(std::string("coluna ") + c.coluna + " "), std::string::npos)
        << erros[0];
    EXPECT_EQ(erros[0].find(c.texto), std::string::npos) << erros[0];
    ArquivoIntacto();
  }
  kServidor->Admin(
      "UPDATE AppEmpresa SET HostName = 'h9', DataBaseName = 'd9', UserName = 'u9', "
      "PassWord = 'p9' WHERE IDEmpresa = 9");
  ui.eventos.clear();
  EXPECT_EQ(Rodar(), ResultadoParametros::Criado);
}

TEST_F(ComandoParametrosTeste, ArquivoSomenteLeituraSemConexao) {
  Antigo({u"IDEmpresa=1"});
  fs::permissions(Arquivo(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const long antes = kServidor->Conexoes();
  EXPECT_EQ(Rodar(), ResultadoParametros::Falhou);
  EXPECT_EQ(ui.eventos, (std::vector<Evento>{{"Confirmar", Confirmacao(Arquivo())},
                                             {"Erro", "Não consigo criar o arquivo !"}}));
  EXPECT_EQ(kServidor->Conexoes(), antes) << "houve tentativa de conexão";
  ArquivoIntacto();
}

// A file that can be read but beside which nothing can be created (procfs refuses new files
// even to root): CreateFile of the temporary file fails before any connection.
TEST_F(ComandoParametrosTeste, DiretorioQueNaoAceitaArquivoNovo) {
  const std::string arquivo = "/proc/sys/kernel/./hostname";  // the dot keeps the name as is
  std::error_code ec;
  if (!fs::is_regular_file(arquivo, ec)) GTEST_SKIP() << "sem /proc/sys/kernel/hostname";
  const long antes = kServidor->Conexoes();
  EXPECT_EQ(Rodar(arquivo), ResultadoParametros::Falhou);
  EXPECT_EQ(ui.Textos("Erro"), std::vector<std::string>{"Não consigo criar o arquivo !"});
  EXPECT_EQ(kServidor->Conexoes(), antes);
}

// The disk refuses the bytes of the new file (file size limit): the old file stays.
TEST_F(ComandoParametrosTeste, FalhaAoGravarMantemOArquivo) {
  Antigo({u"IDEmpresa=1", u"IDUnidade=2"});
  rlimit antigoLimite{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &antigoLimite), 0);
  const auto antigoSinal = signal(SIGXFSZ, SIG_IGN);
  rlimit limite = antigoLimite;
  limite.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  const auto r = Rodar();
  setrlimit(RLIMIT_FSIZE, &antigoLimite);
  signal(SIGXFSZ, antigoSinal);
  EXPECT_EQ(r, ResultadoParametros::Falhou);
  ASSERT_EQ(ui.Textos("Erro").size(), 1u);
  EXPECT_NE(ui.Textos("Erro")[0].find("Não consigo gravar o arquivo"), std::string::npos);
  EXPECT_TRUE(ui.Textos("Mensagem").empty());
  ArquivoIntacto();
}

TEST_F(ComandoParametrosTeste, ArquivoAntigoAusente) {
  const long antes = kServidor->Conexoes();
  EXPECT_EQ(Rodar("Filial2"), ResultadoParametros::Falhou);
  const fs::path esperado = dir.Caminho() / "Filial2.DAT";
  EXPECT_EQ(ui.eventos, (std::vector<Evento>{{"Confirmar", Confirmacao(esperado)},
                                             {"Erro", "Parâmetro Inválido !"}}));
  EXPECT_TRUE(dir.Nomes().empty());
  EXPECT_EQ(kServidor->Conexoes(), antes);
}

TEST_F(ComandoParametrosTeste, ArgumentoDaONomeDoArquivo) {
  teste::EscreverCompactado(dir.Caminho() / "Filial2.cfg", {u"IDEmpresa=26"});
  EXPECT_EQ(Rodar("Filial2.cfg"), ResultadoParametros::Criado);
  EXPECT_EQ(ui.Textos("Confirmar"),
            std::vector<std::string>{Confirmacao(dir.Caminho() / "Filial2.cfg")});
  EXPECT_EQ(Novo(dir.Caminho() / "Filial2.cfg")[2], u"HostName=hex.example");
}

TEST_F(ComandoParametrosTeste, RespostaNao) {
  Antigo({u"IDEmpresa=1"});
  ui.respostas = {false};
  const long antes = kServidor->Conexoes();
  EXPECT_EQ(Rodar(), ResultadoParametros::Cancelado);
  EXPECT_EQ(ui.eventos, (std::vector<Evento>{{"Confirmar", Confirmacao(Arquivo())}}));
  EXPECT_EQ(kServidor->Conexoes(), antes);
  ArquivoIntacto();
}

TEST_F(ComandoParametrosTeste, ConfiguracaoAusenteNadaETocado) {
  Antigo({u"IDEmpresa=1"});
  config.Central.Database.clear();
  try {
    Rodar();
    ADD_FAILURE() << "sem erro";
  } catch (const ErroConfiguracao& e) {
    EXPECT_NE(std::string(e.what()).find("Database"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(ui.eventos.empty());
  ArquivoIntacto();
}

}  // namespace
}  // namespace atualizador
