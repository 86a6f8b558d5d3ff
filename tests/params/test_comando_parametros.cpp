// The parameters command against a real MariaDB server (started by the test environment).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ArquivoParametros.h"
#include "ArquivosTeste.h"
#include "ComandoParametros.h"
#include "ConexaoMySQL.h"
#include "Configuracao.h"
#include "InteracaoTeste.h"
#include "LigacaoSobreOCriado.h"
#include "LinhasParametros.h"
#include "ServidorMariaDB.h"
#include "Texto.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::Evento;
using teste::Ler;
using teste::LinhasParametros;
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
    antigo = Ler(Arquivo());
  }
  std::string Confirmacao(const fs::path& arquivo) const {
    return "Confirma a atualização do arquivo \"" + arquivo.string() + "\" ?";
  }
  std::vector<std::u16string> Novo(const fs::path& arquivo) const {
    return teste::LinhasCompactadas(arquivo);
  }
  // The old file is byte for byte as it was, and no temporary file was left beside it.
  void ArquivoIntacto() {
    EXPECT_EQ(Ler(Arquivo()), antigo);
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

// The lines read back equal the expected ones; the last one may have lost its end, as the
// compressed stream never decodes its final byte.
void MesmasLinhasParametros(const std::vector<std::u16string>& lidas,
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
  MesmasLinhasParametros(Novo(Arquivo()),
                         LinhasParametros({u"IDEmpresa=1", u"IDUnidade=3"}, u"db1.example:3306",
                                          u"loja1", u"usr1", u"senha1"));
  EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"Parametros.DAT"});  // no temporary left
  EXPECT_EQ(fs::status(Arquivo()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Old files and the whole new file written from them: identifier forms, the row chosen, values
// with blanks, "=" and accents, NULL and empty columns.
struct CasoArquivo {
  std::vector<std::u16string> antigo;
  std::vector<std::u16string> esperadas;
};

TEST_F(ComandoParametrosTeste, ArquivosCriados) {
  const CasoArquivo casos[] = {
      {{u"IDEmpresa=-7"},
       LinhasParametros({u"IDEmpresa=-7"}, u"neg.example", u"negdb", u"negu", u"negp")},
      {{u"IDEmpresa=$1A", u"IDUnidade=-2"},
       LinhasParametros({u"IDEmpresa=26", u"IDUnidade=-2"}, u"hex.example", u"hexdb", u"hexu",
                        u"hexp")},
      {{u"IDEmpresa=   0x1a"},
       LinhasParametros({u"IDEmpresa=26"}, u"hex.example", u"hexdb", u"hexu", u"hexp")},
      {{u"IDUnidade= 4", u"IDEmpresa=  001"},
       LinhasParametros({u"IDEmpresa=1", u"IDUnidade=4"}, u"db1.example:3306", u"loja1", u"usr1",
                        u"senha1")},
      // Unit 0: ten lines, the second one "DriverName=MySQL".
      {{u"IDEmpresa=1", u"IDUnidade=0"},
       LinhasParametros({u"IDEmpresa=1"}, u"db1.example:3306", u"loja1", u"usr1", u"senha1")},
      // Several rows for the company: the first one returned.
      {{u"IDEmpresa=5"},
       LinhasParametros({u"IDEmpresa=5"}, u"primeira.example", u"db5a", u"u5a", u"p5a")},
      {{u"IDEmpresa=8"},
       LinhasParametros({u"IDEmpresa=8"}, u" host com espaço ", u"base=x = y", u" usuário ",
                        u"Sé=nha = ç ÿ")},
      {{u"IDEmpresa=10"}, LinhasParametros({u"IDEmpresa=10"}, u"", u"d10", u"u10", u"")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(Utf16ParaUtf8(c.antigo.back()));
    Antigo(c.antigo);
    ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
    const auto lidas = Novo(Arquivo());
    MesmasLinhasParametros(lidas, c.esperadas);
    // After the identifier lines; the password is everything after the first "=" of its line.
    const size_t ids = c.esperadas.size() - 9;
    ASSERT_GT(lidas.size(), ids + 4);
    EXPECT_EQ(lidas[ids], u"DriverName=MySQL");
    EXPECT_EQ(lidas[ids + 4].substr(lidas[ids + 4].find(u'=') + 1),
              c.esperadas[ids + 4].substr(c.esperadas[ids + 4].find(u'=') + 1));
  }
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
  return kServidor->Conta();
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

// An InteracaoTeste that looks at the directory whenever an error is shown: the command shows
// "Empresa ... não encontrada" with the temporary file made and the connection used, before a
// byte of the new contents is written.
struct InteracaoQueOlha : teste::InteracaoTeste {
  std::function<void()> aoErro;
  void Erro(const std::string& texto) override {
    if (aoErro) aoErro();
    InteracaoTeste::Erro(texto);
  }
};

// The new file, and the temporary file from the moment it exists, have the old file's mode and
// (the tests run as root) its owner and group: never readable by more people than the old one.
TEST_F(ComandoParametrosTeste, ModoEDonoDoArquivoAntigo) {
  const struct {
    mode_t modo;
    uid_t dono;  // 0: as made; another: given to the old file
    gid_t grupo;
  } casos[] = {{0600, 0, 0}, {0640, 0, 0}, {0600, 4321, 4322}, {0604, 54321, 0}};
  if (geteuid() != 0) GTEST_SKIP() << "precisa rodar como root";
  for (const auto& c : casos) {
    SCOPED_TRACE(std::to_string(c.modo) + " " + std::to_string(c.dono));
    InteracaoQueOlha olhos;
    ComandoParametros comando(config, olhos);
    const auto rodar = [&] { return comando.Executar(std::nullopt, dir.Caminho().string()); };
    const auto preparar = [&](const std::vector<std::u16string>& linhas) {
      Antigo(linhas);
      ASSERT_EQ(chown(Arquivo().c_str(), c.dono, c.grupo), 0);
      ASSERT_EQ(chmod(Arquivo().c_str(), c.modo), 0);
    };
    const auto mesmo = [&](const fs::path& p) {
      struct stat st {};
      ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
      EXPECT_EQ(st.st_mode & 07777, c.modo) << p;
      EXPECT_EQ(st.st_uid, c.dono) << p;
      EXPECT_EQ(st.st_gid, c.grupo) << p;
    };

    // A company without a row: seen from the error, the temporary file, still empty.
    preparar({u"IDEmpresa=4242"});
    int vistos = 0;
    olhos.aoErro = [&] {
      for (const auto& e : fs::directory_iterator(dir.Caminho())) {
        if (e.path() == Arquivo()) continue;
        ++vistos;
        mesmo(e.path());
        EXPECT_EQ(fs::file_size(e.path()), 0u);
      }
    };
    EXPECT_EQ(rodar(), ResultadoParametros::Falhou);
    EXPECT_EQ(vistos, 1) << "o arquivo temporário não existia ao mostrar o erro";
    ArquivoIntacto();

    preparar({u"IDEmpresa=1"});
    ASSERT_EQ(rodar(), ResultadoParametros::Criado);
    mesmo(Arquivo());
  }
}

// Write permission is this user's own: a file the user may not write, in a directory the user
// may write, is refused before any connection, though its owner may write it. Run in a child
// that becomes "nobody" (65534).
TEST_F(ComandoParametrosTeste, ArquivoQueOUsuarioNaoPodeGravar) {
  if (geteuid() != 0) GTEST_SKIP() << "precisa rodar como root para trocar de usuário";
  const fs::path aberto = dir.Caminho() / "aberto";
  fs::create_directory(aberto);
  fs::permissions(dir.Caminho(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(aberto, fs::perms::all);
  const fs::path arquivo = aberto / "Parametros.DAT";
  teste::EscreverCompactado(arquivo, {u"IDEmpresa=1"});
  fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  const std::string antes = Ler(arquivo);
  const long conexoes = kServidor->Conexoes();

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    teste::InteracaoTeste filho;
    ComandoParametros comando(config, filho);
    const auto r = comando.Executar(std::nullopt, aberto.string());
    _exit(r == ResultadoParametros::Falhou &&
                  filho.Textos("Erro") == std::vector<std::string>{"Não consigo criar o arquivo !"}
              ? 0
              : 1);
  }
  int estado = 0;
  ASSERT_EQ(waitpid(pid, &estado, 0), pid);
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "10: não trocou de usuário; 1: o arquivo foi aceito";
  EXPECT_EQ(Ler(arquivo), antes);
  EXPECT_EQ(kServidor->Conexoes(), conexoes) << "houve tentativa de conexão";
  EXPECT_EQ(teste::Nomes(aberto), std::vector<std::string>{"Parametros.DAT"});
}

// A kept connection idle for longer than the limit is made anew instead of being tried: a link
// that a firewall dropped silently would hold the window for the whole read time-out.
TEST_F(ComandoParametrosTeste, ConexaoOciosaEFeitaDeNovo) {
  config.Central.TempoOcioso = 0;
  Antigo({u"IDEmpresa=1"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  const long primeira = kServidor->Conexoes();
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  EXPECT_EQ(kServidor->Conexoes(), primeira + 1) << "a conexão ociosa foi reusada";

  // Dropped by the server meanwhile: a new one, without a word.
  MatarConexoes();
  Antigo({u"IDEmpresa=-7"});
  ASSERT_EQ(Rodar(), ResultadoParametros::Criado);
  EXPECT_EQ(kServidor->Conexoes(), primeira + 2);
  EXPECT_EQ(Novo(Arquivo())[2], u"HostName=neg.example");
  EXPECT_TRUE(ui.Textos("Erro").empty());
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

// Right after the temporary file is made, a local user renames a link to a victim file over its
// name: the new contents, password and all, go through the handle into the file that was made,
// never into the victim; the link is not put in place of the parameters file, which stays as it
// was, and the command fails with its message.
TEST_F(ComandoParametrosTeste, LigacaoNoLugarDoTemporarioNaoRecebeNemSubstitui) {
  Antigo({u"IDEmpresa=1", u"IDUnidade=3"});
  teste::DiretorioTemporario fora;
  // The temporary file alone: the copy of the server's key has its own test.
  teste::LigacaoSobreOCriado ataque(fora.Caminho() / "vitima", ".parcial");
  EXPECT_EQ(Rodar(), ResultadoParametros::Falhou);
  EXPECT_EQ(ui.Textos("Erro"), std::vector<std::string>{"Não consigo criar o arquivo !"});
  EXPECT_TRUE(ui.Textos("Mensagem").empty());
  ASSERT_EQ(ataque.Trocados().size(), 1u);
  EXPECT_TRUE(ataque.Erros().empty());
  EXPECT_TRUE(ataque.VitimaIntacta());
  EXPECT_FALSE(fs::is_symlink(Arquivo()));
  EXPECT_EQ(Ler(Arquivo()), antigo);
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
