// A small database layer over MariaDB Connector/C with what the parameters command needs from
// one: a connection set up from "Nome=Valor" parameter lines, and a query that runs one
// statement and gives the columns of its current row as text.
//
// Parameter lines understood by ConexaoMySQL:
//   DriverName=MySQL        the only driver
//   HostName=host[:port]    server (TCP; "[v6addr]:port" for IPv6); port 3306 when not given
//   Database=, User_Name=, Password=
//   BlobSize=, LocaleCode=  accepted, no effect (every column is read whole, as text)
//   Compressed=True|False   the client/server protocol compression
//   Encrypted=True|False    TLS with verification of the server's certificate
// The connection always uses utf8mb4. Error messages are Portuguese, hold the server's own
// message, and never the password.
#pragma once

#include <mysql.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace atualizador {

class ErroBancoDados : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConexaoMySQL {
 public:
  ConexaoMySQL() = default;
  ~ConexaoMySQL();
  ConexaoMySQL(const ConexaoMySQL&) = delete;
  ConexaoMySQL& operator=(const ConexaoMySQL&) = delete;

  // The parameter lines; they may be changed while the connection is open and count from the
  // next connection on.
  std::vector<std::string>& Params() { return params_; }

  // TLS with verification of the server's certificate against `ca` (a PEM file; empty: the
  // system's store), whatever "Encrypted=" says.
  void ExigirTls(bool exigir, std::string ca = {});

  // Opens the connection; does nothing when it is open and the server still answers. When the
  // server dropped it meanwhile, it connects again. Throws ErroBancoDados.
  void Conectar();
  void Desconectar();
  bool Conectada() const { return mysql_ != nullptr; }
  // The server's id of this connection (CONNECTION_ID()); 0 when closed.
  unsigned long IdConexao() const;

  MYSQL* Handle() { return mysql_; }

 private:
  std::vector<std::string> params_;
  bool tls_ = false;
  std::string ca_;
  MYSQL* mysql_ = nullptr;
};

class ConsultaMySQL {
 public:
  explicit ConsultaMySQL(ConexaoMySQL& conexao) : conexao_(conexao) {}
  ~ConsultaMySQL();
  ConsultaMySQL(const ConsultaMySQL&) = delete;
  ConsultaMySQL& operator=(const ConsultaMySQL&) = delete;

  void DefinirSQL(std::string sql) { sql_ = std::move(sql); }
  const std::string& SQL() const { return sql_; }

  // Runs the statement and places the result on its first row. When the server dropped the
  // connection, connects again and runs it once more. Throws ErroBancoDados.
  void Abrir();
  // Closes the result; does nothing when it is closed.
  void Fechar();
  bool Ativa() const { return resultado_ != nullptr; }
  // No current row: the result is empty (or past its last row).
  bool Eof() const { return linha_ == nullptr; }
  // The named column of the current row as UTF-8 text ("" for NULL). Throws ErroBancoDados for
  // an unknown column or when there is no current row.
  std::string Campo(const std::string& nome) const;

 private:
  ConexaoMySQL& conexao_;
  std::string sql_;
  MYSQL_RES* resultado_ = nullptr;
  MYSQL_ROW linha_ = nullptr;
  unsigned long* tamanhos_ = nullptr;
};

}  // namespace atualizador
