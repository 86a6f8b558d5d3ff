// The HTTP client of the update run: one GET of one URL over a connection of its own, closed
// afterwards, or one the same thread kept from its last request (PedidoHttp::ReusarConexao). The
// same contract on every platform: libcurl on Linux, WinHTTP on Windows. It moves bytes and reports
// what the server said; redirects, size, pace and a short body are judged by the policy above it
// (PoliticaHttp.h), what counts as a good answer (status, contents) by its callers, once for both
// platforms. The policy calls TransferirHttp unless its caller hands it another function of the
// same type (TransferenciaHttp, a test's seam).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "Configuracao.h"
#include "Texto.h"

namespace atualizador {

// Why an exchange failed, one kind for both clients and the policy above them. The Portuguese
// cause of each kind is in one table (CausaFalhaHttp).
enum class FalhaHttp {
  Resolucao,                 // the server's (or the proxy's) name did not resolve
  Conexao,                   // no connection could be made
  Tls,                       // the https handshake or the certificate's verification failed
  SemDados,                  // nothing arrived for TempoSemDados seconds (or the connect time-out)
  Interrompida,              // the connection broke, or the body ended before its Content-Length
  RespostaInvalida,          // what came back was not HTTP
  UrlInvalida,               // not an http:// or https:// URL the client can use
  RedirecionamentosDemais,   // more than kMaxRedirecionamentos redirects
  RedirecionamentoRecusado,  // to another scheme, or leaving https
  GrandeDemais,              // the body passes the fetch's size limit
  LentaDemais,               // the body comes slower than VelocidadeMinima (RitmoMinimo)
  ServidorPedeCredenciais,   // 401 and no user name and password were given for the server
  ServidorRecusouCredenciais,  // 401 to the user name and password that were sent
  ProxyPedeCredenciais,        // 407 and nothing we could offer was given for the proxy
  ProxyRecusouCredenciais,     // 407 to the credentials that were sent (given, or the logon's)
  MetodoNaoOferecido,          // 401 or 407 asking only for schemes the client does not offer
  Interna,                     // the HTTP library could not be set up for the request
  Outra                        // any other failure of the library; its own text is the detail
};

// The short Portuguese cause of a kind of failure.
const char* CausaFalhaHttp(FalhaHttp falha);

// The cause followed by its detail: "conexão interrompida (...)"; for GrandeDemais the detail is
// the limit itself ("arquivo maior que o limite de 1048576 bytes").
std::string TextoFalhaHttp(FalhaHttp falha, const std::string& detalhe);

// An exchange failed, or the policy refused it. what() is TextoFalhaHttp. The detail may carry
// the library's own text or error code, never a password (URLs in it go through
// UrlComSenhaMascarada).
class ErroHttp : public std::runtime_error {
 public:
  explicit ErroHttp(FalhaHttp falha, const std::string& detalhe = {})
      : std::runtime_error(TextoFalhaHttp(falha, detalhe)), falha_(falha) {}
  FalhaHttp Falha() const { return falha_; }

 private:
  FalhaHttp falha_;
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

// `texto` (a library's message, an error's text) with the password of each URL of `urls` (or
// proxy "user:password@host:port"), as written there, replaced by "***": what is shown or
// written never carries one.
std::string TextoSemSenhas(std::string texto, std::initializer_list<std::string> urls);

// Whether the URL is one the clients fetch: http:// or https:// (any case).
inline bool UrlHttp(const std::string& url) {
  const auto fim = url.find("://");
  if (fim == std::string::npos) return false;
  const std::string esquema = Minusculas(url.substr(0, fim));
  return esquema == "http" || esquema == "https";
}

// Prepares the HTTP library of the platform. Called once at program start-up, before any worker
// thread exists; later calls do nothing. Throws ErroHttp when the library cannot be initialised.
void InicializarHttp();

struct PedidoHttp {
  std::string Url;
  std::string SeModificadoDesde;  // value of If-Modified-Since; empty: none
  std::int64_t InicioFaixa = -1;  // sends "Range: bytes=N-"; -1: the whole body is asked for
  std::string SeFaixa;            // value of If-Range, sent with a range when not empty
  // Set from any thread to abandon the transfer; it is seen within about a second.
  const std::atomic<bool>* Cancelar = nullptr;
  // The connection may be one this thread kept from an earlier request to the same server, and
  // is kept for the next (libcurl: an easy handle kept per thread; WinHTTP: the session kept per
  // thread). false: a fresh connection, closed afterwards.
  bool ReusarConexao = false;
};

// The answer to the request: a redirect is an answer like any other, with its Location.
struct RespostaHttp {
  int Status = 0;
  std::string TipoConteudo;           // Content-Type, as sent
  std::string UltimaModificacao;      // Last-Modified, as sent
  std::string ETag;                   // ETag, as sent (quotes included)
  std::string FaixaConteudo;          // Content-Range, as sent
  std::string Localizacao;            // Location, as sent
  std::int64_t TamanhoConteudo = -1;  // Content-Length; -1 when absent
  // Transfer-Encoding, as sent. With neither this (chunked) nor Content-Length, the body ends
  // when the server closes the connection, and a cut body looks like a whole one.
  std::string CodificacaoTransferencia;
  // The challenges of a 401 (WWW-Authenticate) and of a 407 (Proxy-Authenticate), as sent,
  // several joined by ", ".
  std::string AutenticacaoServidor;
  std::string AutenticacaoProxy;
  // Whether the request that got this answer carried credentials: the URL's, as Basic, to a
  // server that asks for Basic (or for nothing); the proxy's (the ones given, or on Windows the
  // logged-on user's for NTLM and Negotiate) in answer to its challenge.
  bool CredenciaisServidorEnviadas = false;
  bool CredenciaisProxyEnviadas = false;
};

// The authentication schemes the clients offer a proxy that asks, by their names in a challenge
// (compared without case); a server is offered Basic alone.
inline constexpr const char* kEsquemasOferecidos[] = {"Basic", "Digest", "NTLM", "Negotiate"};

// What the caller does with the answer. Every member runs on the transferring thread; a member
// that returns false stops the transfer at once (nothing more is read).
class ReceptorHttp {
 public:
  virtual ~ReceptorHttp() = default;
  // The answer's status and headers, before any byte of its body.
  virtual bool Resposta(const RespostaHttp& resposta) = 0;
  // The next bytes of the answer's body, in order.
  virtual bool Corpo(const char* dados, std::size_t tamanho) = 0;
  // Called about once a second (or more often) while the transfer lasts, whether bytes arrive
  // or not, with the body bytes received so far.
  virtual bool Continuar(std::int64_t recebidos) = 0;
};

enum class FimTransferencia {
  Completa,     // the whole answer arrived (whatever its status)
  Interrompida  // the receptor stopped it, or Cancelar was set
};

// Sends one GET for pedido.Url and moves its answer: HTTP/1.1, the headers "User-Agent:"
// kAgenteHttp and "Accept:" kAceitarHttp (LimitesHttp.h) plus the conditional and range headers
// asked for, the credentials of the URL, a fresh connection closed afterwards (unless
// ReusarConexao), the proxy of
// ConfiguracaoHttp (else the system's), https verified (against Ca when set). Redirects are not
// followed: a 3xx is the answer, with its Location (PoliticaHttp.h follows them). The library's
// own time-outs are set, TempoConexao to connect and TempoSemDados without a byte, and hold where
// the library honours them (PoliticaHttp holds the second everywhere). Throws ErroHttp when
// the exchange fails (UrlInvalida, with the URL's password masked, for anything but http:// and
// https://). What the answer is worth (its size, its pace, a body shorter than announced) is judged
// above: a body cut before its Content-Length is an ErroHttp Interrompida from libcurl, a
// Completa with fewer bytes from WinHTTP, and PoliticaHttp fails both alike.
FimTransferencia TransferirHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                                ReceptorHttp& receptor);

// A function that moves one exchange as TransferirHttp does: what the policy above calls
// (RegrasBusca::transferir), TransferirHttp when none is given.
using TransferenciaHttp = FimTransferencia (*)(const ConfiguracaoHttp& http,
                                               const PedidoHttp& pedido, ReceptorHttp& receptor);

}  // namespace atualizador
