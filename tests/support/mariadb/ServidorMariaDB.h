// A throwaway MariaDB server for a test program, started once by a GoogleTest environment
// through the script mariadb-temporario (beside this file) and stopped at the end.
//
//   static auto* const kServidor = atualizador::teste::ServidorMariaDB::Registrar("semente.sql");
//
// The server listens on 127.0.0.1 only (with TLS too when asked: certificates made at start,
// Ca() verifies them); the account `atualizador` may read the database
// `central` (table AppEmpresa). Admin() runs statements as the server's administrator through
// the server's own socket, for tests that change rows, kill connections or drop the account.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Configuracao.h"

namespace atualizador::teste {

class ServidorMariaDB : public ::testing::Environment {
 public:
  // Registers the environment with GoogleTest; `semente`: an SQL file run in `central` after
  // the server is ready (may be empty); `tls`: the server also speaks TLS. Returns the instance,
  // which GoogleTest owns.
  static ServidorMariaDB* Registrar(const std::filesystem::path& semente = {}, bool tls = false);
  static ServidorMariaDB& Instancia();

  void SetUp() override;
  void TearDown() override;

  std::string HostName() const;  // "127.0.0.1:<port>"
  int Porta() const { return porta_; }
  std::string Usuario() const { return "atualizador"; }
  std::string Senha() const { return senha_; }
  // The account of the central database on this server, as the settings give it.
  ConexaoCentral Conta() const;
  std::string Database() const { return "central"; }
  std::filesystem::path Diretorio() const { return dir_; }
  // The PEM file of the CA that signed the server's certificate (a server started with TLS).
  std::filesystem::path Ca() const { return dir_ / "tls" / "ca.pem"; }

  // Runs `sql` (one statement) as administrator; throws std::runtime_error on failure. The
  // result rows, each column as text ("" for NULL).
  std::vector<std::vector<std::string>> Admin(const std::string& sql) const;
  // One value of a one-row, one-column result, e.g. a status counter.
  std::string AdminValor(const std::string& sql) const;
  // The server's "Connections" status counter: connection attempts so far. The administrator's
  // connection is opened once and kept, so it does not move the counter between two reads.
  long Conexoes() const;

  // A 127.0.0.1 port on which nothing listens (a server that is down).
  static int PortaSemServidor();

 private:
  ServidorMariaDB(std::filesystem::path semente, bool tls)
      : semente_(std::move(semente)), tls_(tls) {}
  std::filesystem::path semente_;
  bool tls_ = false;
  std::filesystem::path dir_;
  int porta_ = 0;
  std::string senha_;
  bool iniciado_ = false;
  mutable MYSQL* admin_ = nullptr;
  MYSQL* ConexaoAdmin() const;
};

}  // namespace atualizador::teste
