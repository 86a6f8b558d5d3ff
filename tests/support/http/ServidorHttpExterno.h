// The test HTTP server as a Windows test program sees it: servidor_http.py, started on the Linux
// side by wine-teste --com-servidor-http (a Windows program cannot start a Linux one), its root,
// behaviour table and request log reached through Wine's Z: drive. The same members as
// ServidorHttpTeste, so that one source of tests runs against either.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "RegistroHttpTeste.h"

namespace atualizador::teste {

class ServidorHttpExterno {
 public:
  // From ATUALIZADOR_TESTE_HTTP_URL and ATUALIZADOR_TESTE_HTTP_DIR.
  ServidorHttpExterno();

  // Whether wine-teste started the server for this program.
  bool Existe() const;
  // "http://127.0.0.1:<port>/".
  const std::string& Url() const { return url_; }
  int porta() const;

  void Publicar(const std::string& relativo, const std::string& conteudo) const;
  void Comportamentos(const std::string& json) const;
  std::vector<RequisicaoHttp> Requisicoes() const;
  void LimparLog() const;

 private:
  std::string url_;
  std::filesystem::path dir_;
};

}  // namespace atualizador::teste
