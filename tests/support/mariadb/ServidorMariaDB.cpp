#include "ServidorMariaDB.h"

#include <mysql.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DiretorioTemporario.h"

#ifndef MARIADB_TEMPORARIO
#error "MARIADB_TEMPORARIO must name the script"
#endif

namespace atualizador::teste {

namespace fs = std::filesystem;

namespace {

ServidorMariaDB* g_instancia = nullptr;

std::string LerArquivo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') {
      r += "'\\''";
    } else {
      r += c;
    }
  }
  return r + "'";
}

std::string UsuarioDoSistema() {
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr) return pw->pw_name;
  return "root";
}

}  // namespace

ServidorMariaDB* ServidorMariaDB::Registrar(const fs::path& semente, bool tls) {
  g_instancia = new ServidorMariaDB(semente, tls);
  ::testing::AddGlobalTestEnvironment(g_instancia);
  return g_instancia;
}

ServidorMariaDB& ServidorMariaDB::Instancia() {
  if (g_instancia == nullptr) throw std::logic_error("ServidorMariaDB::Registrar não foi chamado");
  return *g_instancia;
}

void ServidorMariaDB::SetUp() {
  dir_ = CriarDiretorioTemporario();
  std::string cmd = std::string(Aspas(MARIADB_TEMPORARIO)) + " start " + (tls_ ? "--tls " : "") +
                    Aspas(dir_.string());
  if (!semente_.empty()) cmd += " " + Aspas(semente_.string());
  cmd += " >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw std::runtime_error("não consegui iniciar o MariaDB de teste");
  }
  iniciado_ = true;
  porta_ = std::stoi(LerArquivo(dir_ / "porta"));
  senha_ = LerArquivo(dir_ / "senha");
}

void ServidorMariaDB::TearDown() {
  if (admin_ != nullptr) {
    mysql_close(admin_);
    admin_ = nullptr;
  }
  if (!iniciado_) return;
  const std::string cmd =
      std::string(Aspas(MARIADB_TEMPORARIO)) + " stop " + Aspas(dir_.string()) + " >/dev/null";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "mariadb-temporario stop falhou";
  std::error_code ec;
  fs::remove_all(dir_, ec);
  iniciado_ = false;
}

std::string ServidorMariaDB::HostName() const {
  return "127.0.0.1:" + std::to_string(porta_);
}

MYSQL* ServidorMariaDB::ConexaoAdmin() const {
  if (admin_ != nullptr && mysql_ping(admin_) == 0) return admin_;
  if (admin_ != nullptr) mysql_close(admin_);
  admin_ = mysql_init(nullptr);
  if (admin_ == nullptr) throw std::runtime_error("mysql_init falhou");
  const unsigned protocolo = MYSQL_PROTOCOL_SOCKET;
  mysql_optionsv(admin_, MYSQL_OPT_PROTOCOL, &protocolo);
  mysql_optionsv(admin_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const std::string sock = (dir_ / "mariadbd.sock").string();
  const std::string usuario = UsuarioDoSistema();
  if (mysql_real_connect(admin_, nullptr, usuario.c_str(), nullptr, "central", 0, sock.c_str(),
                         0) == nullptr) {
    const std::string erro = mysql_error(admin_);
    mysql_close(admin_);
    admin_ = nullptr;
    throw std::runtime_error("conexão de administrador: " + erro);
  }
  return admin_;
}

std::vector<std::vector<std::string>> ServidorMariaDB::Admin(const std::string& sql) const {
  MYSQL* m = ConexaoAdmin();
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
    throw std::runtime_error("Admin(\"" + sql + "\"): " + mysql_error(m));
  }
  std::vector<std::vector<std::string>> linhas;
  MYSQL_RES* r = mysql_store_result(m);
  if (r == nullptr) {
    if (mysql_field_count(m) != 0) {
      throw std::runtime_error("Admin(\"" + sql + "\"): " + mysql_error(m));
    }
    return linhas;
  }
  const unsigned n = mysql_num_fields(r);
  while (MYSQL_ROW row = mysql_fetch_row(r)) {
    const unsigned long* tam = mysql_fetch_lengths(r);
    std::vector<std::string> linha;
    for (unsigned i = 0; i < n; ++i) {
      linha.emplace_back(row[i] != nullptr ? std::string(row[i], tam[i]) : std::string());
    }
    linhas.push_back(std::move(linha));
  }
  mysql_free_result(r);
  return linhas;
}

std::string ServidorMariaDB::AdminValor(const std::string& sql) const {
  const auto linhas = Admin(sql);
  if (linhas.size() != 1 || linhas[0].size() != 1) {
    throw std::runtime_error("Admin(\"" + sql + "\"): esperava um só valor");
  }
  return linhas[0][0];
}

long ServidorMariaDB::Conexoes() const {
  const auto linhas = Admin("SHOW GLOBAL STATUS LIKE 'Connections'");
  if (linhas.size() != 1 || linhas[0].size() != 2) throw std::runtime_error("Connections?");
  return std::stol(linhas[0][1]);
}

int ServidorMariaDB::PortaSemServidor() {
  // Binds a port without listening, so nothing can take it while the caller uses it briefly;
  // a connection attempt to it is refused.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t tam = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &tam) != 0) {
    throw std::runtime_error("não achei uma porta livre");
  }
  const int porta = ntohs(a.sin_port);
  close(s);
  return porta;
}

ConexaoCentral ServidorMariaDB::Conta() const {
  ConexaoCentral c;
  c.HostName = HostName();
  c.Database = Database();
  c.User_Name = Usuario();
  c.Password = senha_;
  c.PasswordDefinida = true;
  return c;
}

}  // namespace atualizador::teste
