// The connection to the central database as an attacker meets it: a throwaway MariaDB server
// that speaks TLS with certificates made at start, a fake server that asks for the password in
// clear text, and the process's own protection of the password.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ArquivosTeste.h"
#include "ComandoParametros.h"
#include "ConexaoMySQL.h"
#include "Configuracao.h"
#include "InteracaoTeste.h"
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

// tests/support/mariadb/mysql_falso.py on a port of its own; stopped by the destructor.
class ServidorFalso {
 public:
  explicit ServidorFalso(const std::string& plugin) {
    const fs::path porta = dir_.Caminho() / "porta";
    std::vector<std::string> args = {"python3",      MYSQL_FALSO,  "--arquivo-porta",
                                     porta.string(), "--registro", Registro().string(),
                                     "--plugin",     plugin};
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
  fs::path Registro() const { return dir_.Caminho() / "recebido"; }
  std::string Recebido() const { return teste::Bytes(Registro()); }

 private:
  teste::DiretorioTemporario dir_;
  pid_t pid_ = -1;
  int porta_ = 0;
};

const std::string kSenhaFalsa = "QZ-senha-que-nao-sai-0123";

// Without the restriction, Connector/C hands the password to the fake server: the fixture does
// catch it.
TEST(ConexaoCentralAutenticacao, OServidorFalsoCapturaASenhaDeUmClienteSemRestricao) {
  ServidorFalso falso("mysql_clear_password");
  MYSQL* m = mysql_init(nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(
      mysql_real_connect(m, "127.0.0.1", "atualizador", kSenhaFalsa.c_str(), nullptr,
                         static_cast<unsigned>(std::stoi(falso.HostName().substr(10))), nullptr, 0),
      nullptr);
  mysql_close(m);
  EXPECT_NE(falso.Recebido().find(kSenhaFalsa), std::string::npos);
}

// The command meets a server that asks for the password in clear text: it fails with a message
// that says why, and the server never receives the password's bytes.
TEST(ConexaoCentralAutenticacao, PedidoDaSenhaEmTextoClaroERecusado) {
  for (const char* plugin : {"mysql_clear_password", "dialog"}) {
    SCOPED_TRACE(plugin);
    ServidorFalso falso(plugin);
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
