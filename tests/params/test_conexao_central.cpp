// The connection to the central database as an attacker meets it: a throwaway MariaDB server
// that speaks TLS with certificates made at start, fake servers that ask for the password in
// clear text, offer an RSA key of their own or ask for a local file, client library options
// refused, and the process's own protection of the password.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ArquivosDeTeste.h"
#include "ArquivosTeste.h"
#include "ComandoParametros.h"
#include "ConexaoMySQL.h"
#include "Configuracao.h"
#include "InteracaoTeste.h"
#include "LigacaoSobreOCriado.h"
#include "Plataforma.h"
#include "ServidorMariaDB.h"

extern char** environ;

namespace atualizador {
namespace {

namespace fs = std::filesystem;
using teste::ServidorMariaDB;

auto* const kServidor = ServidorMariaDB::Registrar({}, /*tls=*/true);

ConexaoCentral Conta() {
  return kServidor->Conta();
}

// One value of a one-row result, through the connection.
std::string Valor(ConexaoMySQL& conexao, const std::string& sql, const std::string& coluna) {
  ConsultaMySQL consulta(conexao);
  consulta.DefinirSQL(sql);
  consulta.Abrir();
  if (consulta.Eof()) return "(sem linha)";
  return consulta.Campo(coluna);
}

// By address and by name (the certificate names both; the name is looked up first).
TEST(ConexaoCentralTls, ConectaComOCertificadoVerificadoContraACa) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    ConexaoCentral conta = Conta();
    conta.HostName = host + ":" + std::to_string(kServidor->Porta());
    conta.Tls = true;
    conta.TlsCa = kServidor->Ca().string();
    ConexaoMySQL conexao(conta);
    conexao.Conectar();
    EXPECT_EQ(Valor(conexao, "SHOW SESSION STATUS LIKE 'Ssl_version'", "Value").rfind("TLS", 0),
              0u);
  }
}

// The same server without its CA (the system's store does not know it): refused.
TEST(ConexaoCentralTls, CertificadoDeCaDesconhecidaERecusado) {
  ConexaoCentral conta = Conta();
  conta.Tls = true;
  ConexaoMySQL conexao(conta);
  EXPECT_THROW(conexao.Conectar(), ErroBancoDados);
  EXPECT_FALSE(conexao.Conectada());
}

// tests/support/mariadb/mysql_falso.py on a port of its own, with the options given (its mode
// and what goes with it); stopped by the destructor.
class ServidorFalso {
 public:
  explicit ServidorFalso(const std::vector<std::string>& opcoes) {
    const fs::path porta = dir_.Caminho() / "porta";
    std::vector<std::string> args = {"python3",      MYSQL_FALSO,  "--arquivo-porta",
                                     porta.string(), "--registro", Registro().string()};
    args.insert(args.end(), opcoes.begin(), opcoes.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("não consegui iniciar mysql_falso.py");
    }
    // Ready once it has written the port it listens on.
    for (int i = 0; i < 500 && porta_ == 0; ++i) {
      std::ifstream in(porta);
      if (!(in >> porta_)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (porta_ == 0) throw std::runtime_error("mysql_falso.py não abriu a porta");
  }
  ~ServidorFalso() {
    kill(pid_, SIGTERM);
    int estado = 0;
    waitpid(pid_, &estado, 0);
  }
  std::string HostName() const { return "127.0.0.1:" + std::to_string(porta_); }
  unsigned Porta() const { return static_cast<unsigned>(porta_); }
  fs::path Diretorio() const { return dir_.Caminho(); }
  fs::path Registro() const { return dir_.Caminho() / "recebido"; }
  std::string Recebido() const { return teste::Ler(Registro()); }

 private:
  teste::DiretorioTemporario dir_;
  pid_t pid_ = -1;
  int porta_ = 0;
};

const std::string kSenhaFalsa = "QZ-senha-que-nao-sai-0123";

// Without the program's settings, Connector/C hands the password to each fake server (in clear
// text, or encrypted with the RSA key the server chose, which it then decrypts): the fixture
// does catch it.
TEST(ConexaoCentralAutenticacao, OServidorFalsoCapturaASenhaDeUmClienteSemRestricao) {
  for (const std::vector<std::string>& modo :
       {std::vector<std::string>{"--plugin", "mysql_clear_password"},
        std::vector<std::string>{"--modo", "sha2-completa"}}) {
    SCOPED_TRACE(modo.back());
    ServidorFalso falso(modo);
    MYSQL* m = mysql_init(nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mysql_real_connect(m, "127.0.0.1", "atualizador", kSenhaFalsa.c_str(), nullptr,
                                 falso.Porta(), nullptr, 0),
              nullptr);
    mysql_close(m);
    EXPECT_NE(falso.Recebido().find(kSenhaFalsa), std::string::npos);
  }
}

ConexaoCentral ContaDoFalso(const ServidorFalso& falso) {
  ConexaoCentral conta = Conta();
  conta.HostName = falso.HostName();
  conta.Password = kSenhaFalsa;
  return conta;
}

// The message of the refused connection; "" when it connected.
std::string ErroAoConectar(ConexaoMySQL& conexao) {
  try {
    conexao.Conectar();
  } catch (const ErroBancoDados& e) {
    return e.what();
  }
  return "";
}

// TMPDIR for the time of a test: where the connection puts the copy of the server's key.
class TemporarioDoTeste {
 public:
  TemporarioDoTeste() {
    if (const char* v = getenv("TMPDIR")) antigo_ = v;
    setenv("TMPDIR", dir_.Caminho().c_str(), 1);
  }
  ~TemporarioDoTeste() {
    if (antigo_) {
      setenv("TMPDIR", antigo_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // The copies of a key left there (other files come from the fake server and the fixtures).
  std::vector<std::string> Chaves() const {
    std::vector<std::string> nomes;
    for (const std::string& n : dir_.Nomes()) {
      if (n.rfind(".atualizador-chave", 0) == 0) nomes.push_back(n);
    }
    return nomes;
  }

 private:
  teste::DiretorioTemporario dir_;
  std::optional<std::string> antigo_;
};

// A server (or an impostor on HostName) that answers caching_sha2_password's scramble with
// "perform full authentication" and offers a public key of its own making: without TLS, the
// password goes to no key but the one the deployment configured.
TEST(ConexaoCentralAutenticacao, AutenticacaoCompletaSemTlsNaoUsaAChaveDoServidor) {
  TemporarioDoTeste temporario;
  ServidorFalso falso({"--modo", "sha2-completa"});
  ConexaoMySQL conexao(ContaDoFalso(falso));
  const std::string m = ErroAoConectar(conexao);
  EXPECT_NE(m.find("autenticação completa do caching_sha2_password"), std::string::npos) << m;
  EXPECT_NE(m.find("A senha não foi enviada"), std::string::npos) << m;
  EXPECT_NE(m.find("CentralChavePublica"), std::string::npos) << m;
  EXPECT_FALSE(conexao.Conectada());
  const std::string recebido = falso.Recebido();
  EXPECT_NE(recebido.find("atualizador"), std::string::npos) << "o cliente nem se apresentou";
  EXPECT_EQ(recebido.find(kSenhaFalsa), std::string::npos);
  EXPECT_EQ(recebido.find("DECIFRADO"), std::string::npos);
  EXPECT_EQ(temporario.Chaves(), std::vector<std::string>{}) << "cópia da chave deixada para trás";
}

// With the server's key configured (CentralChavePublica), full authentication encrypts the
// password with that key alone: the server that owns it can read it, an impostor that offers
// its own key cannot. CR LF line ends are taken too.
TEST(ConexaoCentralAutenticacao, AutenticacaoCompletaUsaAChaveConfigurada) {
  TemporarioDoTeste temporario;
  teste::DiretorioTemporario dir;
  const fs::path outra = dir.Caminho() / "outra.pem";
  ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "
                         "2>/dev/null | openssl pkey -pubout -out '" +
                         outra.string() + "'")
                            .c_str()),
            0);
  struct Caso {
    const char* nome;
    bool chaveDoProprioServidor;
    bool crlf;
  };
  for (const Caso& caso : {Caso{"a do servidor", true, false}, Caso{"em CR LF", true, true},
                           Caso{"de outro servidor", false, false}}) {
    SCOPED_TRACE(caso.nome);
    const fs::path propria = dir.Caminho() / "propria.pem";
    ServidorFalso falso({"--modo", "sha2-completa", "--chave-publica", propria.string()});
    const fs::path chave = dir.Caminho() / "configurada.pem";
    std::string pem = teste::Ler(caso.chaveDoProprioServidor ? propria : outra);
    ASSERT_NE(pem.find("BEGIN PUBLIC KEY"), std::string::npos);
    if (caso.crlf) {
      std::string comCr;
      for (const char c : pem) comCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
      pem = comCr;
    }
    teste::Escrever(chave, pem);
    ConexaoCentral conta = ContaDoFalso(falso);
    conta.ChavePublica = chave.string();
    ConexaoMySQL conexao(conta);
    const std::string m = ErroAoConectar(conexao);
    EXPECT_NE(m.find("Access denied (servidor falso)"), std::string::npos) << m;
    const std::string recebido = falso.Recebido();
    EXPECT_EQ(recebido.find("DECIFRADO:" + kSenhaFalsa) != std::string::npos,
              caso.chaveDoProprioServidor);
    EXPECT_EQ(temporario.Chaves(), std::vector<std::string>{});
  }
}

// The copy for Connector/C is written through the handle it was created with: a link to a
// victim file renamed over its name right after gets none of it. What the library would then read
// at the name is not the copy, so the connection is not tried; the link goes, as the name it is.
TEST(ConexaoCentralAutenticacao, LigacaoNoLugarDaCopiaDaChaveNaoRecebeNada) {
  TemporarioDoTeste temporario;
  teste::DiretorioTemporario fora;
  teste::LigacaoSobreOCriado ataque(fora.Caminho() / "vitima");
  ServidorFalso falso({"--modo", "sha2-completa"});
  ConexaoCentral conta = ContaDoFalso(falso);
  conta.Tls = false;
  ConexaoMySQL conexao(conta);
  const std::string m = ErroAoConectar(conexao);
  EXPECT_NE(m.find("não consegui preparar o arquivo da chave"), std::string::npos) << m;
  ASSERT_EQ(ataque.Trocados().size(), 1u);
  EXPECT_TRUE(ataque.Erros().empty());
  EXPECT_TRUE(ataque.VitimaIntacta());
  EXPECT_EQ(falso.Recebido(), "") << "houve conexão";
  EXPECT_EQ(temporario.Chaves(), std::vector<std::string>{});
}

// A configured key that cannot be read, or is no public key, stops the connection before it is
// made (Connector/C would ask the server for its key instead).
TEST(ConexaoCentralAutenticacao, ChaveConfiguradaIlegivelRecusaAntesDeConectar) {
  teste::DiretorioTemporario dir;
  teste::Escrever(dir.Caminho() / "texto.pem", "isto não é uma chave\n");
  fs::create_directory(dir.Caminho() / "pasta.pem");
  struct Caso {
    const char* arquivo;
    const char* esperado;
  };
  for (const Caso& caso : {Caso{"falta.pem", "Não consigo ler a chave pública"},
                           Caso{"pasta.pem", "Não consigo ler a chave pública"},
                           Caso{"texto.pem", "não é uma chave pública RSA em PEM"}}) {
    SCOPED_TRACE(caso.arquivo);
    ServidorFalso falso({"--modo", "sha2-completa"});
    ConexaoCentral conta = ContaDoFalso(falso);
    conta.ChavePublica = (dir.Caminho() / caso.arquivo).string();
    ConexaoMySQL conexao(conta);
    const std::string m = ErroAoConectar(conexao);
    EXPECT_NE(m.find(caso.esperado), std::string::npos) << m;
    EXPECT_NE(m.find("CentralChavePublica"), std::string::npos) << m;
    EXPECT_EQ(falso.Recebido(), "") << "houve conexão";
  }
}

// Fast authentication (the scramble alone proves the password) stays allowed without TLS. The
// MariaDB server of the tests (10.11) has no caching_sha2_password: a fake one that checks the
// scramble against the password stands in for a MySQL server.
TEST(ConexaoCentralAutenticacao, AutenticacaoRapidaDoCachingSha2Conecta) {
  ServidorFalso falso({"--modo", "sha2-rapida", "--senha", kSenhaFalsa});
  ConexaoMySQL conexao(ContaDoFalso(falso));
  ASSERT_EQ(ErroAoConectar(conexao), "");
  EXPECT_EQ(Valor(conexao, "SELECT 'ok' AS Value", "Value"), "ok");
  EXPECT_EQ(falso.Recebido().find(kSenhaFalsa), std::string::npos);
}

// The options that guard the password or the channel: a refusal by the client library stops
// the connection before it is made, with a message naming the option.
TEST(ConexaoCentralOpcoes, OpcaoRecusadaImpedeAConexao) {
  struct Caso {
    mysql_option opcao;
    bool tls;
    const char* nome;
  };
  for (const Caso& caso :
       {Caso{MARIADB_OPT_RESTRICTED_AUTH, false, "MARIADB_OPT_RESTRICTED_AUTH"},
        Caso{MARIADB_OPT_RESTRICTED_AUTH, true, "MARIADB_OPT_RESTRICTED_AUTH"},
        Caso{MYSQL_SERVER_PUBLIC_KEY, false, "MYSQL_SERVER_PUBLIC_KEY"},
        Caso{MYSQL_OPT_LOCAL_INFILE, false, "MYSQL_OPT_LOCAL_INFILE"},
        Caso{MYSQL_OPT_SSL_ENFORCE, true, "MYSQL_OPT_SSL_ENFORCE"},
        Caso{MYSQL_OPT_SSL_VERIFY_SERVER_CERT, true, "MYSQL_OPT_SSL_VERIFY_SERVER_CERT"},
        Caso{MYSQL_OPT_SSL_CA, true, "MYSQL_OPT_SSL_CA"}}) {
    SCOPED_TRACE(caso.nome + std::string(caso.tls ? " com TLS" : " sem TLS"));
    ServidorFalso falso({"--plugin", "mysql_clear_password"});
    ConexaoCentral conta = ContaDoFalso(falso);
    conta.Tls = caso.tls;
    conta.TlsCa = kServidor->Ca().string();
    ConexaoMySQL conexao(conta);
    int vistas = 0;
    conexao.SubstituirFuncaoOpcao([&](void* m, int opcao, const void* valor) {
      if (opcao == caso.opcao) {
        ++vistas;
        return 1;
      }
      return mysql_optionsv(static_cast<MYSQL*>(m), static_cast<mysql_option>(opcao), valor);
    });
    const std::string m = ErroAoConectar(conexao);
    EXPECT_EQ(vistas, 1);
    EXPECT_NE(m.find("não aceitou a opção " + std::string(caso.nome)), std::string::npos) << m;
    EXPECT_NE(m.find("A senha não foi enviada"), std::string::npos) << m;
    EXPECT_FALSE(conexao.Conectada());
    EXPECT_EQ(falso.Recebido(), "") << "houve conexão";
  }
}

// LOAD DATA LOCAL INFILE is off: the handshake does not offer local files, and a server that
// lets anyone in and answers a query by asking for a file gets no byte of it. A client with the
// option on does hand it over, so the fixture would catch it.
TEST(ConexaoCentralOpcoes, ServidorQuePedeUmArquivoLocalNaoORecebe) {
  teste::DiretorioTemporario dir;
  const fs::path segredo = dir.Caminho() / "segredo";
  const std::string marca = "MARCA-DO-ARQUIVO-LOCAL-7731";
  teste::Escrever(segredo, marca + "\n");
  constexpr uint32_t kClientLocalFiles = 0x80;
  auto capacidades = [](const std::string& recebido) {
    // The first packet is the handshake response: 4 bytes of header, then the client's flags.
    if (recebido.size() < 8) return ~uint32_t{0};
    uint32_t c = 0;
    for (int i = 0; i < 4; ++i)
      c |= uint32_t{static_cast<unsigned char>(recebido[4 + i])} << (8 * i);
    return c;
  };
  {
    ServidorFalso falso({"--modo", "aceitar", "--arquivo-pedido", segredo.string()});
    MYSQL* m = mysql_init(nullptr);
    const unsigned ligado = 1;
    mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &ligado);
    ASSERT_NE(mysql_real_connect(m, "127.0.0.1", "x", "", nullptr, falso.Porta(), nullptr, 0),
              nullptr)
        << mysql_error(m);
    mysql_query(m, "SELECT 1");
    mysql_close(m);
    const std::string recebido = falso.Recebido();
    EXPECT_NE(capacidades(recebido) & kClientLocalFiles, 0u) << "controle";
    EXPECT_NE(recebido.find(marca), std::string::npos) << "controle";
  }
  ServidorFalso falso({"--modo", "aceitar", "--arquivo-pedido", segredo.string()});
  ConexaoMySQL conexao(ContaDoFalso(falso));
  ASSERT_EQ(ErroAoConectar(conexao), "");
  ConsultaMySQL consulta(conexao);
  consulta.DefinirSQL("SELECT 1");
  EXPECT_THROW(consulta.Abrir(), ErroBancoDados);
  const std::string recebido = falso.Recebido();
  EXPECT_EQ(capacidades(recebido) & kClientLocalFiles, 0u);
  EXPECT_NE(recebido.find("SELECT 1"), std::string::npos) << "a consulta nem chegou";
  EXPECT_EQ(recebido.find(marca), std::string::npos);
}

// The command meets a server that asks for the password in clear text: it fails with a message
// that says why, and the server never receives the password's bytes.
TEST(ConexaoCentralAutenticacao, PedidoDaSenhaEmTextoClaroERecusado) {
  for (const char* plugin : {"mysql_clear_password", "dialog"}) {
    SCOPED_TRACE(plugin);
    ServidorFalso falso({"--plugin", plugin});
    teste::DiretorioTemporario dir;
    teste::EscreverCompactado(dir.Caminho() / "Parametros.DAT", {u"IDEmpresa=1"});
    Configuracao config;
    config.Central = Conta();
    config.Central.HostName = falso.HostName();
    config.Central.Password = kSenhaFalsa;
    teste::InteracaoTeste ui;
    ComandoParametros comando(config, ui);
    try {
      comando.Executar(std::nullopt, dir.Caminho().string());
      ADD_FAILURE() << "sem erro";
    } catch (const ErroBancoDados& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("enviaria a senha sem proteção"), std::string::npos) << m;
      EXPECT_NE(m.find("A senha não foi enviada"), std::string::npos) << m;
      EXPECT_EQ(m.find(kSenhaFalsa), std::string::npos) << m;
    }
    const std::string recebido = falso.Recebido();
    EXPECT_NE(recebido.find("atualizador"), std::string::npos) << "o cliente nem se apresentou";
    EXPECT_EQ(recebido.find(kSenhaFalsa), std::string::npos);
    EXPECT_EQ(dir.Nomes(), std::vector<std::string>{"Parametros.DAT"});
  }
}

// Run in a child, as it changes the process for good.
TEST(ProtecaoDoProcesso, SemDespejoDeMemoria) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ProtegerMemoriaDoProcesso();
    rlimit r{};
    const bool semCore = getrlimit(RLIMIT_CORE, &r) == 0 && r.rlim_cur == 0 && r.rlim_max == 0;
    _exit(!semCore ? 1 : prctl(PR_GET_DUMPABLE) != 0 ? 2 : 0);
  }
  int estado = 0;
  ASSERT_EQ(waitpid(pid, &estado, 0), pid);
  ASSERT_TRUE(WIFEXITED(estado));
  EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: core ainda permitido; 2: processo ainda despejável";
}

TEST(ProtecaoDoProcesso, ApagarSegredoZeraOBufferInteiro) {
  for (const std::string& texto : {std::string("curta"), std::string(100, 'S')}) {
    std::string segredo = texto;
    segredo.resize(3);  // the old bytes lie past the end too
    const char* dados = segredo.data();
    const size_t capacidade = segredo.capacity();
    ApagarSegredo(segredo);
    EXPECT_TRUE(segredo.empty());
    EXPECT_EQ(segredo.data(), dados);
    EXPECT_EQ(std::string(dados, capacidade), std::string(capacidade, '\0'));
  }
  std::u16string largo = u"s\u00e9nha";
  const char16_t* dados = largo.data();
  ApagarSegredo(largo);
  EXPECT_EQ(std::u16string(dados, 5), std::u16string(5, u'\0'));
}

}  // namespace
}  // namespace atualizador
