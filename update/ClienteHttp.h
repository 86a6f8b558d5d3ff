// The HTTP client of the update run: one GET of one URL over a connection of its own, closed
// afterwards. The same contract on every platform: libcurl on Linux, WinHTTP on Windows. It
// moves bytes and reports what the server said; what counts as a good answer (status, size,
// speed, contents) is decided above it, once for both platforms.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Configuracao.h"

namespace atualizador {

// The exchange failed: the server could not be reached, the name did not resolve, TLS failed,
// the connection broke or stalled for TempoSemDados, or a redirect was refused (more than 10,
// not http/https, or leaving https when SomenteHttps). what() is a short Portuguese cause.
class ErroHttp : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the user name and password of a URL (or of a proxy given as "user:password@host:port")
// are: from `inicio` up to the '@' at `arroba`. A password may hold '#', '/', '?' or '@' that
// nobody encoded, so the '@' taken is the last one of the text: a URL with '@' in its path loses
// more than its credentials, never less.
struct CredenciaisUrl {
  std::size_t inicio = 0;
  std::size_t arroba = 0;
};
inline bool LocalizarCredenciais(const std::string& url, CredenciaisUrl& c) {
  const auto esquema = url.find("://");
  c.inicio = esquema == std::string::npos ? 0 : esquema + 3;
  c.arroba = url.rfind('@');
  return c.arroba != std::string::npos && c.arroba >= c.inicio;
}
// The URL without user name and password: what is written to disk.
inline std::string UrlSemCredenciais(const std::string& url) {
  CredenciaisUrl c;
  if (!LocalizarCredenciais(url, c)) return url;
  return url.substr(0, c.inicio) + url.substr(c.arroba + 1);
}
// The URL with its password (if any) replaced by "***", the user name kept: what is shown.
inline std::string UrlComSenhaMascarada(const std::string& url) {
  CredenciaisUrl c;
  if (!LocalizarCredenciais(url, c)) return url;
  const auto doisPontos = url.find(':', c.inicio);
  if (doisPontos == std::string::npos || doisPontos > c.arroba) return url;
  return url.substr(0, doisPontos + 1) + "***" + url.substr(c.arroba);
}

// Prepares the HTTP library of the platform. Called once at program start-up, before any worker
// thread exists; later calls do nothing. Throws ErroHttp when the library cannot be initialised.
void InicializarHttp();

struct PedidoHttp {
  std::string Url;
  std::string SeModificadoDesde;  // value of If-Modified-Since; empty: none
  std::int64_t InicioFaixa = -1;  // sends "Range: bytes=N-"; -1: the whole body is asked for
  std::string SeFaixa;            // value of If-Range, sent with a range when not empty
  bool SomenteHttps = false;      // a redirect to anything other than https:// is refused
  // Set from any thread to abandon the transfer; it is seen within about a second.
  const std::atomic<bool>* Cancelar = nullptr;
};

// The final answer, after redirects.
struct RespostaHttp {
  int Status = 0;
  std::string TipoConteudo;           // Content-Type, as sent
  std::string UltimaModificacao;      // Last-Modified, as sent
  std::string ETag;                   // ETag, as sent (quotes included)
  std::string FaixaConteudo;          // Content-Range, as sent
  std::int64_t TamanhoConteudo = -1;  // Content-Length; -1 when absent
  // Transfer-Encoding, as sent. With neither this (chunked) nor Content-Length, the body ends
  // when the server closes the connection, and a cut body looks like a whole one.
  std::string CodificacaoTransferencia;
};

// What the caller does with the answer. Every member runs on the transferring thread; a member
// that returns false stops the transfer at once (nothing more is read).
class ReceptorHttp {
 public:
  virtual ~ReceptorHttp() = default;
  // The final answer's status and headers, before any byte of its body.
  virtual bool Resposta(const RespostaHttp& resposta) = 0;
  // The next bytes of the final answer's body, in order.
  virtual bool Corpo(const char* dados, std::size_t tamanho) = 0;
  // Called about once a second (or more often) while the transfer lasts, whether bytes arrive
  // or not, with the body bytes received so far.
  virtual bool Continuar(std::int64_t recebidos) = 0;
};

enum class FimTransferencia {
  Completa,     // the whole answer arrived (whatever its status)
  Interrompida  // the receptor stopped it, or Cancelar was set
};

// Sends one GET for pedido.Url: HTTP/1.1, the headers "User-Agent: Mozilla/3.0 (compatible;
// Indy Library)" and "Accept: text/html, */*" plus the conditional and range headers asked for,
// redirects followed up to 10 (http and https only), a fresh connection closed afterwards, the
// proxy of ConfiguracaoHttp (else the system's), https verified (against Ca when set).
// Throws ErroHttp when the exchange fails.
FimTransferencia TransferirHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                                ReceptorHttp& receptor);

}  // namespace atualizador
