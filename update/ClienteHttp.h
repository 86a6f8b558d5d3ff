// The HTTP client of the update run: one GET of one URL into an open file, over a connection of
// its own that is closed afterwards, through libcurl.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "Configuracao.h"

namespace atualizador {

// A transfer that failed: the server could not be reached, the connection broke or stalled,
// a redirect went somewhere other than http/https, or the final answer was not a success.
class ErroHttp : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Initialises libcurl once per process; safe to call from any thread, any number of times.
void InicializarHttp();

// Called while the body arrives: bytes received so far and the total (-1 while unknown).
// Runs on the transferring thread.
using ProgressoHttp = std::function<void(std::int64_t recebidos, std::int64_t total)>;

// Sends one GET for `url` (HTTP/1.1, redirects followed up to 10, http and https only) and writes
// the body of the final answer into `destino` as it arrives. A final status other than 2xx
// writes nothing of that answer's body. Throws ErroHttp on any failure.
void BaixarUrl(const ConfiguracaoHttp& http, const std::string& url, std::FILE* destino,
               const ProgressoHttp& progresso);

}  // namespace atualizador
