#include "ConexaoMySQL.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cstdlib>
#include <optional>

namespace atualizador {

namespace {

constexpr unsigned kTempoConexao = 15;  // seconds to establish the connection
constexpr unsigned kTempoLeitura = 60;  // seconds for the server's answer

struct Parametros {
  std::string host;
  unsigned porta = 0;
  std::string database;
  std::string usuario;
  std::string senha;
  bool comprimido = false;
  bool cifrado = false;
};

bool Logico(const std::string& chave, const std::string& v) {
  if (v == "True" || v == "true" || v == "TRUE") return true;
  if (v == "False" || v == "false" || v == "FALSE") return false;
  throw ErroBancoDados("Parâmetro de conexão inválido: " + chave + "=" + v +
                       " (use True ou False).");
}

// "host", "host:port", "[v6]" or "[v6]:port".
void SepararHost(const std::string& valor, Parametros& p) {
  std::string host = valor;
  std::optional<std::string> porta;
  if (!valor.empty() && valor[0] == '[') {
    const auto fecha = valor.find(']');
    if (fecha == std::string::npos) {
      throw ErroBancoDados("HostName inválido: \"" + valor + "\".");
    }
    host = valor.substr(1, fecha - 1);
    if (fecha + 1 < valor.size()) {
      if (valor[fecha + 1] != ':') throw ErroBancoDados("HostName inválido: \"" + valor + "\".");
      porta = valor.substr(fecha + 2);
    }
  } else if (const auto dp = valor.find(':');
             dp != std::string::npos && valor.find(':', dp + 1) == std::string::npos) {
    host = valor.substr(0, dp);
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
    p.porta = static_cast<unsigned>(n);
  }
  if (host.empty()) throw ErroBancoDados("HostName vazio nos parâmetros de conexão.");
  p.host = host;
}

Parametros Interpretar(const std::vector<std::string>& linhas) {
  Parametros p;
  for (const auto& linha : linhas) {
    const auto igual = linha.find('=');
    const std::string chave = linha.substr(0, igual);
    const std::string valor = igual == std::string::npos ? std::string() : linha.substr(igual + 1);
    if (chave == "DriverName") {
      if (valor != "MySQL") throw ErroBancoDados("Driver de banco de dados desconhecido: " + valor);
    } else if (chave == "HostName") {
      SepararHost(valor, p);
    } else if (chave == "Database") {
      p.database = valor;
    } else if (chave == "User_Name") {
      p.usuario = valor;
    } else if (chave == "Password") {
      p.senha = valor;
    } else if (chave == "Compressed") {
      p.comprimido = Logico(chave, valor);
    } else if (chave == "Encrypted") {
      p.cifrado = Logico(chave, valor);
    } else if (chave == "BlobSize" || chave == "LocaleCode") {
      // Every column is read whole and as text; nothing to set.
    } else {
      // The name only: the line may be the password's.
      throw ErroBancoDados("Parâmetro de conexão desconhecido: " + chave);
    }
  }
  if (p.host.empty()) throw ErroBancoDados("HostName ausente nos parâmetros de conexão.");
  return p;
}

bool ConexaoPerdida(unsigned erro) {
  return erro == CR_SERVER_GONE_ERROR || erro == CR_SERVER_LOST || erro == ER_CONNECTION_KILLED;
}

}  // namespace

ConexaoMySQL::~ConexaoMySQL() {
  Desconectar();
}

void ConexaoMySQL::ExigirTls(bool exigir, std::string ca) {
  tls_ = exigir;
  ca_ = std::move(ca);
}

void ConexaoMySQL::Desconectar() {
  if (mysql_ != nullptr) {
    mysql_close(mysql_);
    mysql_ = nullptr;
  }
}

unsigned long ConexaoMySQL::IdConexao() const {
  return mysql_ != nullptr ? mysql_thread_id(mysql_) : 0;
}

void ConexaoMySQL::Conectar() {
  if (mysql_ != nullptr) {
    if (mysql_ping(mysql_) == 0) return;
    Desconectar();  // dropped by the server meanwhile: connect anew
  }
  const Parametros p = Interpretar(params_);

  MYSQL* m = mysql_init(nullptr);
  if (m == nullptr) throw ErroBancoDados("Sem memória para a conexão com o banco central.");
  const unsigned protocolo = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocolo);
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &kTempoConexao);
  mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &kTempoLeitura);
  mysql_optionsv(m, MYSQL_OPT_WRITE_TIMEOUT, &kTempoLeitura);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const my_bool nao = 0;
  mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &nao);
  if (p.comprimido) mysql_optionsv(m, MYSQL_OPT_COMPRESS, nullptr);
  if (tls_ || p.cifrado) {
    const my_bool sim = 1;
    mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &sim);
    mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &sim);
    if (!ca_.empty()) mysql_optionsv(m, MYSQL_OPT_SSL_CA, ca_.c_str());
  }

  const unsigned porta = p.porta != 0 ? p.porta : 3306;
  if (mysql_real_connect(m, p.host.c_str(), p.usuario.c_str(), p.senha.c_str(),
                         p.database.empty() ? nullptr : p.database.c_str(), porta, nullptr,
                         0) == nullptr) {
    const std::string erro = mysql_error(m);
    mysql_close(m);
    throw ErroBancoDados("Não consegui conectar ao banco central (" + p.host + ":" +
                         std::to_string(porta) + "): " + erro);
  }
  mysql_ = m;
}

ConsultaMySQL::~ConsultaMySQL() {
  Fechar();
}

void ConsultaMySQL::Fechar() {
  if (resultado_ != nullptr) {
    mysql_free_result(resultado_);
    resultado_ = nullptr;
  }
  linha_ = nullptr;
  tamanhos_ = nullptr;
}

void ConsultaMySQL::Abrir() {
  Fechar();
  for (int tentativa = 0;; ++tentativa) {
    conexao_.Conectar();
    MYSQL* m = conexao_.Handle();
    if (mysql_real_query(m, sql_.data(), sql_.size()) == 0) {
      resultado_ = mysql_store_result(m);
      if (resultado_ == nullptr) {
        const std::string erro = mysql_field_count(m) == 0
                                     ? std::string("o comando não devolveu linhas")
                                     : std::string(mysql_error(m));
        throw ErroBancoDados("Erro na consulta ao banco central: " + erro);
      }
      linha_ = mysql_fetch_row(resultado_);
      tamanhos_ = linha_ != nullptr ? mysql_fetch_lengths(resultado_) : nullptr;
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
  if (resultado_ == nullptr || linha_ == nullptr) {
    throw ErroBancoDados("Consulta sem linha atual ao ler a coluna " + nome + ".");
  }
  const unsigned n = mysql_num_fields(resultado_);
  const MYSQL_FIELD* campos = mysql_fetch_fields(resultado_);
  for (unsigned i = 0; i < n; ++i) {
    if (nome == campos[i].name) {
      return linha_[i] != nullptr ? std::string(linha_[i], tamanhos_[i]) : std::string();
    }
  }
  throw ErroBancoDados("Coluna " + nome + " não encontrada no resultado da consulta.");
}

}  // namespace atualizador
