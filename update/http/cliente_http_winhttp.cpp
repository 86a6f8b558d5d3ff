// The HTTP client on Windows: WinHTTP, with the behaviour of the libcurl client on Linux: one
// request, its answer as it came (a redirect included, never followed here).
//
// WinHTTP calls block, and a stalled server blocks them for the whole no-data time-out, while the
// receptor must hear from the transfer about once a second and Cancelar must be seen within
// about a second. So the blocking calls run on a helper thread that only fills a shared queue;
// the calling thread hands the answer and the bytes to the receptor, calls Continuar, watches
// Cancelar and, to abandon the transfer, tells the helper to stop and lets it go. The helper
// never touches the receptor, only the shared state, which owns the WinHTTP handles: they are
// closed when the last of the two lets go of it, so the helper never calls WinHTTP with a handle
// that was closed (whose value a later transfer may already have been given). A helper left in a
// blocking call ends with WinHTTP's time-outs and stops before its next call. Those time-outs do
// not hold everywhere (not under Wine): a server that stops sending is failed by PoliticaHttp,
// which hears from Continuar. Which proxy a request goes through is chosen in ProxyWinHttp.h.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CabecalhosHttp.h"
#include "ClienteHttp.h"
#include "LimitesHttp.h"
#include "ProxyWinHttp.h"
#include "Texto.h"

namespace atualizador {

namespace {

using winhttp::AbrirSessao;
using winhttp::Decodificar;
using winhttp::DecomporProxy;
using winhttp::EsquemaParaOProxy;
using winhttp::Estreito;
using winhttp::Largo;
using winhttp::Proxy;
using winhttp::ProxyDoUsuario;

constexpr DWORD kBloco = 256 * 1024;
constexpr std::size_t kBlocosNaFila = 8;  // the helper waits when the caller lags this far behind

// The kind of a WinHTTP error code.
FalhaHttp Falha(DWORD erro) {
  switch (erro) {
    case ERROR_WINHTTP_TIMEOUT:
      return FalhaHttp::SemDados;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return FalhaHttp::Resolucao;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return FalhaHttp::Conexao;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return FalhaHttp::Interrompida;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return FalhaHttp::Tls;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return FalhaHttp::RespostaInvalida;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return FalhaHttp::UrlInvalida;
    default:
      return FalhaHttp::Outra;
  }
}

// The failure of a WinHTTP error code, the code kept as its detail.
ErroHttp Erro(DWORD erro) {
  return ErroHttp(Falha(erro), "WinHTTP " + std::to_string(erro));
}

struct FecharHandle {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, FecharHandle>;

struct Url {
  bool https = false;
  std::wstring host;
  INTERNET_PORT porta = 0;
  std::wstring caminho;  // path and query, as given
  std::string usuario;   // user name and password, as written in the URL (percent-encoded)
  std::string senha;
  bool credenciais = false;
};

std::string Base64(const std::string& s) {
  static const char kAlfabeto[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string r;
  for (std::size_t i = 0; i < s.size(); i += 3) {
    const auto byte = [&](std::size_t j) {
      return j < s.size() ? static_cast<unsigned>(static_cast<unsigned char>(s[j])) : 0u;
    };
    const unsigned n = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    r += kAlfabeto[(n >> 18) & 63];
    r += kAlfabeto[(n >> 12) & 63];
    r += i + 1 < s.size() ? kAlfabeto[(n >> 6) & 63] : '=';
    r += i + 2 < s.size() ? kAlfabeto[n & 63] : '=';
  }
  return r;
}

std::optional<Url> Decompor(const std::string& texto) {
  const std::wstring w = Largo(texto);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = static_cast<DWORD>(-1);
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  c.dwUserNameLength = static_cast<DWORD>(-1);
  c.dwPasswordLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &c)) return std::nullopt;
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  Url u;
  u.https = c.nScheme == INTERNET_SCHEME_HTTPS;
  u.host.assign(c.lpszHostName, c.dwHostNameLength);
  u.porta = c.nPort;
  u.caminho.assign(c.lpszUrlPath, c.dwUrlPathLength);
  if (c.lpszExtraInfo != nullptr) u.caminho.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (u.caminho.empty()) u.caminho = L"/";
  if (c.lpszUserName != nullptr && c.dwUserNameLength > 0) {
    u.credenciais = true;
    u.usuario = Estreito(std::wstring(c.lpszUserName, c.dwUserNameLength));
    if (c.lpszPassword != nullptr) {
      u.senha = Estreito(std::wstring(c.lpszPassword, c.dwPasswordLength));
    }
  }
  return u;
}

std::optional<std::string> Cabecalho(HINTERNET pedido, DWORD qual) {
  DWORD tamanho = 0;
  WinHttpQueryHeaders(pedido, qual, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &tamanho, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || tamanho == 0) return std::nullopt;
  std::wstring valor(tamanho / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(pedido, qual, WINHTTP_HEADER_NAME_BY_INDEX, valor.data(), &tamanho,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  valor.resize(tamanho / sizeof(wchar_t));
  return Estreito(valor);
}

// A GET request on `conexao`, its redirects reported, never followed. Without `manterConexao` the
// connection goes with the request (one connection per file); NTLM and Negotiate need it kept
// through their handshake, and a request that may reuse its connection leaves it open for the
// next one of its session (it still goes with the session).
HINTERNET AbrirPedido(HINTERNET conexao, const std::wstring& caminho, bool https,
                      bool manterConexao) {
  HINTERNET pedido =
      WinHttpOpenRequest(conexao, L"GET", caminho.c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0);
  if (pedido == nullptr) return nullptr;
  // A redirect is the answer: PoliticaHttp decides whether and where to go next.
  DWORD politica = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(pedido, WINHTTP_OPTION_REDIRECT_POLICY, &politica, sizeof politica);
  DWORD opcao = WINHTTP_DISABLE_REDIRECTS | (manterConexao ? 0 : WINHTTP_DISABLE_KEEP_ALIVE);
  WinHttpSetOption(pedido, WINHTTP_OPTION_DISABLE_FEATURE, &opcao, sizeof opcao);
  // No automatic logon with the logged-on user's credentials unless a proxy the request went
  // through asks for it (EnviarRespondendoAoProxy lowers this then).
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  WinHttpSetOption(pedido, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
  return pedido;
}

// A session with its proxy and time-outs and its connection to one server, which WinHTTP keeps
// open between the requests made on it. Shared by the requests on it and, for requests that may
// reuse their connection, kept by the thread for its next request to the same server with the
// same settings (SessaoMantida).
struct Sessao {
  ConfiguracaoHttp http;  // what it was opened with
  std::wstring host;
  INTERNET_PORT porta = 0;
  bool https = false;
  bool proxyDoUsuario = false;  // each request is given the user's Internet Options proxy
  bool viaProxy = false;        // requests to `host` go through a proxy
  Handle sessao;                // closed after the connection
  Handle conexao;

  bool Serve(const ConfiguracaoHttp& outra, const Url& url) const {
    return http == outra && host == url.host && porta == url.porta && https == url.https;
  }
};

// The session this thread keeps for its next request that may reuse its connection; let go
// whenever a request on it does not end whole (its connection is then in no state to serve
// another), and with the thread.
std::shared_ptr<Sessao>& SessaoMantida() {
  thread_local std::shared_ptr<Sessao> mantida;
  return mantida;
}

// What the helper thread and the calling thread share.
struct Compartilhado {
  std::mutex mutex;
  std::condition_variable mudou;
  // Written by the helper.
  std::optional<RespostaHttp> resposta;
  std::deque<std::vector<char>> blocos;
  bool fim = false;  // the helper is done: the body ended, or `erro` says why not
  std::optional<DWORD> erro;
  // Written by the caller.
  bool parar = false;  // nothing more is wanted; the helper stops at its next step
  // Set before the helper starts, closed with the shared state (the request first).
  Proxy proxy;                       // HttpProxy's, when it is set
  bool viaProxy = false;             // the request goes through a proxy, not to the server
  bool credenciaisServidor = false;  // the URL's, sent with the request
  std::wstring caminho;              // of the request, as AbrirPedido takes it
  bool https = false;
  bool proxyDoUsuario = false;  // the request's proxy comes from the user's Internet Options
  std::wstring url;             // then, the URL it was asked for
  std::wstring host;            // the server's name
  std::shared_ptr<Sessao> sessao;
  Handle pedido;  // closed before the session lets go of its handles
};

// Sends the request and reads its status. A proxy that asks for authentication is answered
// once (EsquemaParaOProxy), and the request sent again, on a connection that stays for NTLM and
// Negotiate; what it then says is the answer, `respondido` set when credentials went to it. The
// request's handle may be replaced (`pedido` follows it). Gives the WinHTTP error, or 0.
DWORD EnviarRespondendoAoProxy(Compartilhado& c, HINTERNET& pedido, const std::wstring& cabecalhos,
                               DWORD& status, bool& respondido) {
  respondido = false;
  for (;;) {
    if (!WinHttpSendRequest(pedido, cabecalhos.c_str(), static_cast<DWORD>(cabecalhos.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(pedido, nullptr)) {
      return GetLastError();
    }
    DWORD tamanho = sizeof status;
    if (!WinHttpQueryHeaders(pedido, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &tamanho,
                             WINHTTP_NO_HEADER_INDEX)) {
      return GetLastError();
    }
    // A 407 from a server asked directly is no proxy's: neither the proxy's user name and
    // password nor the user's logon go to it.
    if (status != HTTP_STATUS_PROXY_AUTH_REQ || respondido || !c.viaProxy) return 0;
    DWORD oferecidos = 0, primeiro = 0, alvo = 0;
    if (!WinHttpQueryAuthSchemes(pedido, &oferecidos, &primeiro, &alvo)) return 0;
    const DWORD esquema = EsquemaParaOProxy(oferecidos, c.proxy.credenciais);
    if (esquema == 0) return 0;
    if (esquema == WINHTTP_AUTH_SCHEME_NEGOTIATE || esquema == WINHTTP_AUTH_SCHEME_NTLM) {
      // The handshake holds one connection: the request again, on one that stays.
      Handle novo(AbrirPedido(c.sessao->conexao.get(), c.caminho, c.https, true));
      if (!novo) return GetLastError();
      if (c.proxyDoUsuario) ProxyDoUsuario(c.sessao->sessao.get(), novo.get(), c.url, c.host);
      std::lock_guard lock(c.mutex);
      c.pedido = std::move(novo);
      pedido = c.pedido.get();
    }
    if (!c.proxy.credenciais) {
      // The logged-on user's credentials, which WinHTTP gives only where the policy lets it.
      DWORD politica = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
      WinHttpSetOption(pedido, WINHTTP_OPTION_AUTOLOGON_POLICY, &politica, sizeof politica);
    }
    if (!WinHttpSetCredentials(pedido, WINHTTP_AUTH_TARGET_PROXY, esquema,
                               c.proxy.credenciais ? c.proxy.usuario.c_str() : nullptr,
                               c.proxy.credenciais ? c.proxy.senha.c_str() : nullptr, nullptr)) {
      return 0;
    }
    respondido = true;
  }
}

// The helper thread: one request, its answer and its body, into `c`.
void Trocar(std::shared_ptr<Compartilhado> compartilhado, std::wstring cabecalhos) {
  Compartilhado& c = *compartilhado;
  auto falhar = [&](DWORD erro) {
    std::lock_guard lock(c.mutex);
    if (!c.erro) c.erro = erro;
    c.fim = true;
    c.mudou.notify_all();
  };
  HINTERNET pedido = c.pedido.get();  // alive as long as `compartilhado`, or until replaced
  {
    std::lock_guard lock(c.mutex);
    if (c.parar) {
      c.fim = true;
      c.mudou.notify_all();
      return;
    }
  }
  RespostaHttp r;
  DWORD status = 0;
  if (const DWORD erro =
          EnviarRespondendoAoProxy(c, pedido, cabecalhos, status, r.CredenciaisProxyEnviadas)) {
    return falhar(erro);
  }
  r.Status = static_cast<int>(status);
  r.AutenticacaoServidor = Cabecalho(pedido, WINHTTP_QUERY_WWW_AUTHENTICATE).value_or("");
  // The URL's user name and password went with the request as Basic.
  r.CredenciaisServidorEnviadas =
      c.credenciaisServidor && status == HTTP_STATUS_DENIED &&
      (r.AutenticacaoServidor.empty() || PedeEsquema(r.AutenticacaoServidor, "Basic"));
  r.AutenticacaoProxy = Cabecalho(pedido, WINHTTP_QUERY_PROXY_AUTHENTICATE).value_or("");
  r.TipoConteudo = Cabecalho(pedido, WINHTTP_QUERY_CONTENT_TYPE).value_or("");
  r.UltimaModificacao = Cabecalho(pedido, WINHTTP_QUERY_LAST_MODIFIED).value_or("");
  r.ETag = Cabecalho(pedido, WINHTTP_QUERY_ETAG).value_or("");
  r.FaixaConteudo = Cabecalho(pedido, WINHTTP_QUERY_CONTENT_RANGE).value_or("");
  r.CodificacaoTransferencia = Cabecalho(pedido, WINHTTP_QUERY_TRANSFER_ENCODING).value_or("");
  r.Localizacao = Cabecalho(pedido, WINHTTP_QUERY_LOCATION).value_or("");
  if (const auto n = Cabecalho(pedido, WINHTTP_QUERY_CONTENT_LENGTH)) {
    try {
      r.TamanhoConteudo = std::stoll(*n);
    } catch (...) {
      r.TamanhoConteudo = -1;
    }
  }
  {
    std::lock_guard lock(c.mutex);
    c.resposta = r;
    c.mudou.notify_all();
  }

  for (;;) {
    std::vector<char> bloco(kBloco);
    {
      std::unique_lock lock(c.mutex);
      c.mudou.wait(lock, [&] { return c.parar || c.blocos.size() < kBlocosNaFila; });
      if (c.parar) break;
    }
    // What has arrived, without waiting for a whole block: a slow body reaches the receptor as
    // it comes (its progress, and the pace judged on what really arrived).
    DWORD disponivel = 0;
    if (!WinHttpQueryDataAvailable(pedido, &disponivel)) return falhar(GetLastError());
    DWORD lidos = 0;
    if (disponivel > 0 &&
        !WinHttpReadData(pedido, bloco.data(), std::min(disponivel, kBloco), &lidos)) {
      return falhar(GetLastError());
    }
    // A body shorter than its Content-Length ends here too, without an error: PoliticaHttp
    // tells it from a whole one.
    if (lidos == 0) break;
    bloco.resize(lidos);
    std::lock_guard lock(c.mutex);
    c.blocos.push_back(std::move(bloco));
    c.mudou.notify_all();
  }
  std::lock_guard lock(c.mutex);
  c.fim = true;
  c.mudou.notify_all();
}

// The request's own headers: the accept header, the URL's user name and password (decoded, as
// Basic, as libcurl sends them), the conditional and range headers asked for.
std::wstring Cabecalhos(const Url& url, const PedidoHttp& pedido) {
  std::wstring cabecalhos = L"Accept: " + Largo(kAceitarHttp) + L"\r\n";
  if (url.credenciais) {
    cabecalhos += L"Authorization: Basic " +
                  Largo(Base64(Decodificar(url.usuario) + ":" + Decodificar(url.senha))) + L"\r\n";
  }
  if (!pedido.SeModificadoDesde.empty()) {
    cabecalhos += L"If-Modified-Since: " + Largo(pedido.SeModificadoDesde) + L"\r\n";
  }
  if (pedido.InicioFaixa >= 0) {
    cabecalhos += L"Range: bytes=" + std::to_wstring(pedido.InicioFaixa) + L"-\r\n";
    if (!pedido.SeFaixa.empty()) cabecalhos += L"If-Range: " + Largo(pedido.SeFaixa) + L"\r\n";
  }
  return cabecalhos;
}

// A session for `url` with the proxy and the time-outs of `http`, and its connection to the
// server. Throws ErroHttp when WinHTTP refuses one.
std::shared_ptr<Sessao> AbrirSessaoPara(const ConfiguracaoHttp& http, const Proxy& proxy,
                                        const Url& url) {
  auto s = std::make_shared<Sessao>();
  s->http = http;
  s->host = url.host;
  s->porta = url.porta;
  s->https = url.https;
  s->sessao.reset(AbrirSessao(http, proxy, url.host, s->proxyDoUsuario, s->viaProxy));
  if (!s->sessao) throw Erro(GetLastError());
  const int conexaoMs = static_cast<int>(std::max<long>(1, http.TempoConexao) * 1000);
  const int semDadosMs = static_cast<int>(std::max<long>(1, http.TempoSemDados) * 1000);
  WinHttpSetTimeouts(s->sessao.get(), conexaoMs, conexaoMs, semDadosMs, semDadosMs);
  s->conexao.reset(WinHttpConnect(s->sessao.get(), url.host.c_str(), url.porta, 0));
  if (!s->conexao) throw Erro(GetLastError());
  return s;
}

// The handles of one request, in the state the helper thread shares: the session this thread
// kept, when the request may reuse its connection and the session serves it; else a session
// of its own (a fresh connection, closed with the session), kept for the next request when this
// one may reuse it; and the request. Throws ErroHttp when WinHTTP refuses one.
std::shared_ptr<Compartilhado> Preparar(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                                        const Url& url) {
  auto c = std::make_shared<Compartilhado>();
  if (!http.Proxy.empty()) c->proxy = DecomporProxy(http.Proxy);
  c->credenciaisServidor = url.credenciais;
  auto& mantida = SessaoMantida();
  if (pedido.ReusarConexao && mantida && mantida->Serve(http, url)) {
    c->sessao = mantida;
  } else {
    c->sessao = AbrirSessaoPara(http, c->proxy, url);
    if (pedido.ReusarConexao) mantida = c->sessao;
  }
  c->viaProxy = c->sessao->viaProxy;
  c->caminho = url.caminho;
  c->host = url.host;
  c->https = url.https;
  c->pedido.reset(
      AbrirPedido(c->sessao->conexao.get(), c->caminho, c->https, pedido.ReusarConexao));
  if (!c->pedido) throw Erro(GetLastError());
  if (c->sessao->proxyDoUsuario) {
    c->proxyDoUsuario = true;
    c->url = Largo(UrlSemCredenciais(pedido.Url));
    c->viaProxy = ProxyDoUsuario(c->sessao->sessao.get(), c->pedido.get(), c->url, url.host);
  }
  return c;
}

// On the calling thread while the helper fills the shared state: hands the answer and the
// bytes to the receptor, calls Continuar about once a second, watches Cancelar. The helper is
// joined once it has ended, else let go.
FimTransferencia Acompanhar(const std::shared_ptr<Compartilhado>& c, std::thread& ajudante,
                            const PedidoHttp& pedido, ReceptorHttp& receptor) {
  using Relogio = std::chrono::steady_clock;
  bool respostaEntregue = false;
  std::int64_t recebidos = 0;
  auto proximoAviso = Relogio::now() + std::chrono::seconds(1);
  for (;;) {
    std::optional<RespostaHttp> resposta;
    std::deque<std::vector<char>> blocos;
    bool fim = false;
    std::optional<DWORD> erro;
    {
      std::unique_lock lock(c->mutex);
      c->mudou.wait_until(
          lock, std::min(proximoAviso, Relogio::now() + std::chrono::milliseconds(250)),
          [&] { return (!respostaEntregue && c->resposta) || !c->blocos.empty() || c->fim; });
      if (!respostaEntregue) resposta = c->resposta;
      blocos.swap(c->blocos);
      fim = c->fim;
      erro = c->erro;
      c->mudou.notify_all();
    }
    if (pedido.Cancelar != nullptr && pedido.Cancelar->load()) {
      ajudante.detach();
      return FimTransferencia::Interrompida;
    }
    if (resposta) {
      respostaEntregue = true;
      if (!receptor.Resposta(*resposta)) {
        ajudante.detach();
        return FimTransferencia::Interrompida;
      }
    }
    for (const auto& b : blocos) {
      recebidos += static_cast<std::int64_t>(b.size());
      if (!receptor.Corpo(b.data(), b.size())) {
        ajudante.detach();
        return FimTransferencia::Interrompida;
      }
    }
    if (erro) {
      ajudante.join();
      throw Erro(*erro);
    }
    if (Relogio::now() >= proximoAviso || fim) {
      proximoAviso = Relogio::now() + std::chrono::seconds(1);
      if (!receptor.Continuar(recebidos)) {
        ajudante.detach();
        return FimTransferencia::Interrompida;
      }
    }
    if (fim) {
      ajudante.join();
      return FimTransferencia::Completa;
    }
  }
}

}  // namespace

void InicializarHttp() {
  // WinHTTP needs no process-wide preparation; a session is opened per transfer, or kept per
  // thread (SessaoMantida).
}

FimTransferencia TransferirHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                                ReceptorHttp& receptor) {
  const auto url = Decompor(pedido.Url);
  if (!url) throw ErroHttp(FalhaHttp::UrlInvalida, UrlComSenhaMascarada(pedido.Url));

  // A kept session whose request did not end whole is let go of, whatever way it ended.
  struct Largar {
    bool completa = false;
    ~Largar() {
      if (!completa) SessaoMantida().reset();
    }
  } largar{!pedido.ReusarConexao};
  const auto c = Preparar(http, pedido, *url);

  const std::wstring cabecalhos = Cabecalhos(*url, pedido);

  // Ends the helper's work: it stops before its next call. The handles stay open while it may
  // still use them.
  struct Encerrar {
    std::shared_ptr<Compartilhado> c;
    ~Encerrar() {
      std::lock_guard lock(c->mutex);
      c->parar = true;
      c->mudou.notify_all();
    }
  };
  std::thread ajudante(Trocar, c, cabecalhos);
  // On every way out that has not joined it, a receptor's exception included, the helper is let
  // go: it touches only the shared state, which it keeps alive.
  struct Soltar {
    std::thread& t;
    ~Soltar() {
      if (t.joinable()) t.detach();
    }
  } soltar{ajudante};
  Encerrar encerrar{c};
  const FimTransferencia fim = Acompanhar(c, ajudante, pedido, receptor);
  largar.completa = fim == FimTransferencia::Completa;
  return fim;
}

}  // namespace atualizador
