// A real HTTP server on loopback for the tests: servidor_http.py (next to this file) started with
// posix_spawn, serving a temporary root directory, stopped when the object goes away.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DiretorioTemporario.h"
#include "RegistroHttpTeste.h"

namespace atualizador::teste {

class ServidorHttpTeste {
 public:
  struct Opcoes {
    std::filesystem::path cert;  // with key: https
    std::filesystem::path key;
    bool validadores = false;  // Last-Modified, ETag, 304 and ranges (--validadores)
  };

  // Starts the server over a fresh temporary directory; waits until it listens.
  ServidorHttpTeste();
  explicit ServidorHttpTeste(const Opcoes& opcoes);
  ~ServidorHttpTeste();
  ServidorHttpTeste(const ServidorHttpTeste&) = delete;
  ServidorHttpTeste& operator=(const ServidorHttpTeste&) = delete;

  int porta() const { return porta_; }
  // "http://127.0.0.1:<port>/" (https:// with a certificate).
  std::string Url() const;
  const std::filesystem::path& raiz() const { return raiz_; }

  // Writes a file under the root (relative path such as "download/dll/x").
  void Publicar(const std::string& relativo, const std::string& conteudo) const;
  // Replaces the table of behaviours: a JSON object as servidor_http.py describes it.
  void Comportamentos(const std::string& json) const;
  // The requests logged so far, in order; LimparLog forgets them.
  std::vector<RequisicaoHttp> Requisicoes() const;
  void LimparLog() const;

  // Path of the server script.
  static std::filesystem::path Script();

 private:
  void Parar();

  std::filesystem::path dir_;   // temporary directory of this server
  std::filesystem::path raiz_;  // dir_/raiz
  bool tls_ = false;
  pid_t pid_ = -1;
  int porta_ = 0;
};

// Writes a self-signed CA and a server certificate for 127.0.0.1 into `dir` with openssl:
// dir/ca.pem, dir/servidor.pem, dir/servidor.key. False when openssl fails.
bool GerarCertificados(const std::filesystem::path& dir);

}  // namespace atualizador::teste
