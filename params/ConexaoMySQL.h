// A small database layer over MariaDB Connector/C with what the parameters command needs from
// one: a connection to the central company database made from its settings, and a query that
// runs one statement and gives the columns of its current row as text.
//
// HostName is "host", "host:port" or "[v6addr]:port" (TCP; port 3306 when not given). The
// connection always uses utf8mb4. Only authentication methods that never send the password
// itself are accepted (mysql_native_password, caching_sha2_password, client_ed25519); those that
// do (mysql_clear_password, dialog) only over TLS with a verified certificate. Without TLS,
// caching_sha2_password's full authentication (the password encrypted with an RSA key) uses
// only the key file of the account's ChavePublica, never a key the server sends; without that
// file it is refused. LOAD DATA LOCAL INFILE is off. Every option that guards the password or
// the channel must be accepted by Connector/C, or no connection is made. Error messages are
// Portuguese, hold the server's own message, and never the password.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Configuracao.h"

namespace atualizador {

class ErroBancoDados : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConexaoMySQL {
 public:
  explicit ConexaoMySQL(ConexaoCentral conta);
  // Closes the connection and overwrites the copy of the password.
  ~ConexaoMySQL();
  ConexaoMySQL(const ConexaoMySQL&) = delete;
  ConexaoMySQL& operator=(const ConexaoMySQL&) = delete;

  // Opens the connection. An open one is kept while it was used within the account's
  // TempoOcioso; an older one is closed and made anew. Throws ErroBancoDados.
  void Conectar();
  void Desconectar();
  bool Conectada() const;
  // The server's id of this connection (CONNECTION_ID()); 0 when closed.
  unsigned long IdConexao() const;

  // For the tests: the call that hands Connector/C one option of a new connection (`mysql` a
  // MYSQL*, `opcao` an enum mysql_option, `valor` its argument), in place of mysql_optionsv.
  // A non-zero result stands for a refused option.
  using FuncaoOpcao = std::function<int(void* mysql, int opcao, const void* valor)>;
  void SubstituirFuncaoOpcao(FuncaoOpcao f) { funcaoOpcao_ = std::move(f); }

 private:
  friend class ConsultaMySQL;
  struct Nativa;  // the Connector/C handle and when it was last used
  ConexaoCentral conta_;
  std::unique_ptr<Nativa> nativa_;
  FuncaoOpcao funcaoOpcao_;
};

class ConsultaMySQL {
 public:
  explicit ConsultaMySQL(ConexaoMySQL& conexao);
  ~ConsultaMySQL();
  ConsultaMySQL(const ConsultaMySQL&) = delete;
  ConsultaMySQL& operator=(const ConsultaMySQL&) = delete;

  void DefinirSQL(std::string sql) { sql_ = std::move(sql); }

  // Runs the statement and places the result on its first row; connects first when the
  // connection is closed. When the server dropped the connection, connects again and runs it
  // once more. Throws ErroBancoDados.
  void Abrir();
  // Closes the result, overwriting the values it held; does nothing when it is closed.
  void Fechar();
  // No current row: the result is empty (or past its last row).
  bool Eof() const;
  // The named column of the current row as UTF-8 text ("" for NULL). Throws ErroBancoDados for
  // an unknown column or when there is no current row.
  std::string Campo(const std::string& nome) const;

 private:
  struct Resultado;  // the Connector/C result and its current row
  ConexaoMySQL& conexao_;
  std::string sql_;
  std::unique_ptr<Resultado> resultado_;
};

}  // namespace atualizador
