#include "ConexaoMySQL.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <chrono>
#include <optional>

#include "Plataforma.h"

namespace atualizador {

namespace {

using Relogio = std::chrono::steady_clock;

constexpr unsigned kTempoConexao = 15;  // seconds to establish the connection
constexpr unsigned kTempoLeitura = 60;  // seconds for the server's answer

// Methods that prove the password without sending it, and those that send it as typed: the
// latter would hand it to anyone answering on HostName unless TLS has verified the server.
const char* const kAutenticacaoSegura =
    "mysql_native_password,caching_sha2_password,client_ed25519";
const char* const kAutenticacaoComTls =
    "mysql_native_password,caching_sha2_password,client_ed25519,mysql_clear_password,dialog";

struct Endereco {
  std::string host;
  unsigned porta = 3306;
};

// "host", "host:port", "[v6]" or "[v6]:port".
Endereco SepararHost(const std::string& valor) {
  Endereco e;
  e.host = valor;
  std::optional<std::string> porta;
  if (!valor.empty() && valor[0] == '[') {
    const auto fecha = valor.find(']');
    if (fecha == std::string::npos) {
      throw ErroBancoDados("HostName inválido: \"" + valor + "\".");
    }
    e.host = valor.substr(1, fecha - 1);
    if (fecha + 1 < valor.size()) {
      if (valor[fecha + 1] != ':') throw ErroBancoDados("HostName inválido: \"" + valor + "\".");
      porta = valor.substr(fecha + 2);
    }
  } else if (const auto dp = valor.find(':');
             dp != std::string::npos && valor.find(':', dp + 1) == std::string::npos) {
    e.host = valor.substr(0, dp);
    porta = valor.substr(dp + 1);
  }
  if (porta) {
    unsigned long n = 0;
    bool ok = !porta->empty() && porta->size() <= 5;
    for (const char c : *porta) {
      ok = ok && c >= '0' && c <= '9';
      if (ok) n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (!ok || n == 0 || n > 65535) {
      throw ErroBancoDados("Porta inválida em HostName: \"" + valor + "\".");
    }
    e.porta = static_cast<unsigned>(n);
  }
  if (e.host.empty()) throw ErroBancoDados("HostName vazio nos parâmetros de conexão.");
  return e;
}

bool ConexaoPerdida(unsigned erro) {
  return erro == CR_SERVER_GONE_ERROR || erro == CR_SERVER_LOST || erro == ER_CONNECTION_KILLED;
}

// Applies the account's settings to a fresh handle.
void Configurar(MYSQL* m, const ConexaoCentral& conta) {
  const unsigned protocolo = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocolo);
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &kTempoConexao);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &kTempoLeitura);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &kTempoLeitura);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const my_bool nao = 0;
  mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &nao);
  if (conta.Tls) {
    const my_bool sim = 1;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &sim);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &sim);
    if (!conta.TlsCa.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, conta.TlsCa.c_str());
  }
  mysql_optionsv(m, MARIADB_OPT_RESTRICTED_AUTH,
                 conta.Tls ? kAutenticacaoComTls : kAutenticacaoSegura);
}

}  // namespace

struct ConexaoMySQL::Nativa {
  MYSQL* mysql = nullptr;
  Relogio::time_point ultimoUso;
};

struct ConsultaMySQL::Resultado {
  MYSQL_RES* res = nullptr;
  MYSQL_ROW linha = nullptr;
  unsigned long* tamanhos = nullptr;
};

ConexaoMySQL::ConexaoMySQL(ConexaoCentral conta)
    : conta_(std::move(conta)), nativa_(std::make_unique<Nativa>()) {}

ConexaoMySQL::~ConexaoMySQL() {
  Desconectar();
  ApagarSegredo(conta_.Password);
}

void ConexaoMySQL::Desconectar() {
  if (nativa_->mysql != nullptr) {
    mysql_close(nativa_->mysql);
    nativa_->mysql = nullptr;
  }
}

bool ConexaoMySQL::Conectada() const {
  return nativa_->mysql != nullptr;
}

unsigned long ConexaoMySQL::IdConexao() const {
  return nativa_->mysql != nullptr ? mysql_thread_id(nativa_->mysql) : 0;
}

void ConexaoMySQL::Conectar() {
  if (nativa_->mysql != nullptr) {
    // A recent connection is used as it is; a query that finds it dropped by the server makes
    // it anew. An idle one is not tried: through a link that a firewall dropped silently, the
    // attempt would block for the whole read time-out.
    if (Relogio::now() - nativa_->ultimoUso <= std::chrono::seconds(conta_.TempoOcioso)) return;
    Desconectar();
  }
  const Endereco e = SepararHost(conta_.HostName);
  // The database client's connect time-out does not cover the name's lookup.
  if (std::string erro; !ResolverNome(e.host, std::chrono::seconds(kTempoConexao), erro)) {
    throw ErroBancoDados("Não consegui conectar ao banco central (" + e.host + ":" +
                         std::to_string(e.porta) + "): o nome não foi resolvido (" + erro + ").");
  }

  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) throw ErroBancoDados("Sem memória para a conexão com o banco central.");
  Configurar(m, conta_);
  if (mysql_real_connect(m, e.host.c_str(), conta_.User_Name.c_str(), conta_.Password.c_str(),
                         conta_.Database.empty() ? nullptr : conta_.Database.c_str(), e.porta,
                         nullptr, 0) == nullptr) {
    const unsigned codigo = mysql_errno(m);
    const std::string erro = mysql_error(m);
    mysql_close(m);
    const std::string onde = "(" + e.host + ":" + std::to_string(e.porta) + ")";
    if (codigo == CR_PLUGIN_NOT_ALLOWED) {
      throw ErroBancoDados(
          "Conexão ao banco central recusada " + onde +
          ": o servidor pediu um método de autenticação que enviaria a senha sem proteção. "
          "A senha não foi enviada. Use TLS com verificação do certificado (CentralTLS=1 e "
          "CentralCA) ou uma conta com mysql_native_password, caching_sha2_password ou ed25519. "
          "(" +
          erro + ")");
    }
    throw ErroBancoDados("Não consegui conectar ao banco central " + onde + ": " + erro);
  }
  nativa_->mysql = m;
  nativa_->ultimoUso = Relogio::now();
}

ConsultaMySQL::ConsultaMySQL(ConexaoMySQL& conexao)
    : conexao_(conexao), resultado_(std::make_unique<Resultado>()) {}

ConsultaMySQL::~ConsultaMySQL() {
  Fechar();
}

void ConsultaMySQL::Fechar() {
  if (resultado_->res != nullptr) {
    // The rows hold the company database's password: overwritten before they are freed.
    const unsigned n = mysql_num_fields(resultado_->res);
    mysql_data_seek(resultado_->res, 0);
    while (MYSQL_ROW linha = mysql_fetch_row(resultado_->res)) {
      const unsigned long* tamanhos = mysql_fetch_lengths(resultado_->res);
      for (unsigned i = 0; i < n; ++i) {
        volatile char* p = linha[i];  // volatile: the stores are kept though freed next
        for (unsigned long j = 0; p != nullptr && j < tamanhos[i]; ++j) p[j] = 0;
      }
    }
    mysql_free_result(resultado_->res);
    resultado_->res = nullptr;
  }
  resultado_->linha = nullptr;
  resultado_->tamanhos = nullptr;
}

bool ConsultaMySQL::Eof() const {
  return resultado_->linha == nullptr;
}

void ConsultaMySQL::Abrir() {
  Fechar();
  for (int tentativa = 0;; ++tentativa) {
    if (!conexao_.Conectada()) conexao_.Conectar();
    MYSQL* m = conexao_.nativa_->mysql;
    if (mysql_real_query(m, sql_.data(), sql_.size()) == 0) {
      conexao_.nativa_->ultimoUso = Relogio::now();
      resultado_->res = mysql_store_result(m);
      if (resultado_->res == nullptr) {
        const std::string erro = mysql_field_count(m) == 0
                                     ? std::string("o comando não devolveu linhas")
                                     : std::string(mysql_error(m));
        throw ErroBancoDados("Erro na consulta ao banco central: " + erro);
      }
      resultado_->linha = mysql_fetch_row(resultado_->res);
      resultado_->tamanhos =
          resultado_->linha != nullptr ? mysql_fetch_lengths(resultado_->res) : nullptr;
      return;
    }
    const unsigned erro = mysql_errno(m);
    const std::string texto = mysql_error(m);
    if (ConexaoPerdida(erro)) {
      conexao_.Desconectar();
      if (tentativa == 0) continue;  // a reading statement may run again
    }
    throw ErroBancoDados("Erro na consulta ao banco central: " + texto);
  }
}

std::string ConsultaMySQL::Campo(const std::string& nome) const {
  if (resultado_->res == nullptr || resultado_->linha == nullptr) {
    throw ErroBancoDados("Consulta sem linha atual ao ler a coluna " + nome + ".");
  }
  const unsigned n = mysql_num_fields(resultado_->res);
  const MYSQL_FIELD* campos = mysql_fetch_fields(resultado_->res);
  for (unsigned i = 0; i < n; ++i) {
    if (nome == campos[i].name) {
      return resultado_->linha[i] != nullptr
                 ? std::string(resultado_->linha[i], resultado_->tamanhos[i])
                 : std::string();
    }
  }
  throw ErroBancoDados("Coluna " + nome + " não encontrada no resultado da consulta.");
}

}  // namespace atualizador
