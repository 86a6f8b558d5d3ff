// The request log of servidor_http.py (--log), read back: one JSON object a line. Portable, so
// that the Windows tests read the log of the server that wine-teste started as the Linux ones do.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace atualizador::teste {

// One request as the server logged it.
struct RequisicaoHttp {
  int conexao = 0;    // number of the TCP connection, from 1
  std::string linha;  // request line, e.g. "GET //download/x HTTP/1.1"
  std::string caminho;
  std::vector<std::pair<std::string, std::string>> cabecalhos;

  // The value of a header (case-insensitive name); empty when absent.
  std::string Cabecalho(const std::string& nome) const;
};

// The requests of the log, in order; none when it is missing.
std::vector<RequisicaoHttp> LerRegistroHttp(const std::filesystem::path& log);

}  // namespace atualizador::teste
