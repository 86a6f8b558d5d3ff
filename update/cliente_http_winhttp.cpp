// The HTTP client on Windows: WinHTTP, with the behaviour of the libcurl client on Linux.
//
// WinHTTP calls block, and a stalled server blocks them for the whole no-data time-out, while the
// receptor must hear from the transfer about once a second and Cancelar must be seen within
// about a second. So the blocking calls run on a helper thread that only fills a shared queue;
// the calling thread hands the answer and the bytes to the receptor, calls Continuar, watches
// Cancelar and, to abandon the transfer, tells the helper to stop and lets it go. The helper
// never touches the receptor, only the shared state, which owns the WinHTTP handles: they are
// closed when the last of the two lets go of it, so the helper never calls WinHTTP with a handle
// that was closed (whose value a later transfer may already have been given). A helper left in a
// blocking call ends with WinHTTP's time-outs and stops before its next call.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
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
#include "Texto.h"

namespace atualizador {

namespace {

constexpr int kMaxRedirecionamentos = 10;
constexpr DWORD kBloco = 256 * 1024;
constexpr std::size_t kBlocosNaFila = 8;  // the helper waits when the caller lags this far behind

std::wstring Largo(const std::string& utf8) {
  const std::u16string u16 = Utf8ParaUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string Estreito(const std::wstring& w) {
  return Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
}

std::string Minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A short Portuguese cause for a WinHTTP error code.
std::string Causa(DWORD erro) {
  switch (erro) {
    case ERROR_WINHTTP_TIMEOUT:
      return "tempo esgotado sem resposta do servidor";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "nome do servidor não encontrado";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "não foi possível conectar ao servidor";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "a conexão com o servidor foi interrompida";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "falha na verificação do certificado do servidor (https)";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "resposta inválida do servidor";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return "URL inválida";
    default:
      return "erro de comunicação " + std::to_string(erro);
  }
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
};

std::optional<Url> Decompor(const std::string& texto) {
  const std::wstring w = Largo(texto);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = static_cast<DWORD>(-1);
  c.dwHostNameLength = static_cast<DWORD>(-1);
  c.dwUrlPathLength = static_cast<DWORD>(-1);
  c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &c)) return std::nullopt;
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  Url u;
  u.https = c.nScheme == INTERNET_SCHEME_HTTPS;
  u.host.assign(c.lpszHostName, c.dwHostNameLength);
  u.porta = c.nPort;
  u.caminho.assign(c.lpszUrlPath, c.dwUrlPathLength);
  if (c.lpszExtraInfo != nullptr) u.caminho.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (u.caminho.empty()) u.caminho = L"/";
  return u;
}

bool ComecaCom(const std::string& s, const std::string& prefixo) {
  return Minusculas(s.substr(0, prefixo.size())) == prefixo;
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

// What the helper thread and the calling thread share.
struct Compartilhado {
  std::mutex mutex;
  std::condition_variable mudou;
  // Written by the helper.
  std::optional<RespostaHttp> resposta;
  std::string local;  // Location of a redirect answer
  std::deque<std::vector<char>> blocos;
  bool fim = false;  // the helper is done: the body ended, or `erro` says why not
  std::optional<std::string> erro;
  // Written by the caller.
  bool parar = false;  // nothing more is wanted; the helper stops at its next step
  // Set before the helper starts, closed with the shared state (the request first).
  Handle sessao;
  Handle conexao;
  Handle pedido;
};

// The helper thread: one request, its answer and its body, into `c`.
void Trocar(std::shared_ptr<Compartilhado> compartilhado, std::wstring cabecalhos) {
  Compartilhado& c = *compartilhado;
  auto falhar = [&](const std::string& causa) {
    std::lock_guard lock(c.mutex);
    if (!c.erro) c.erro = causa;
    c.fim = true;
    c.mudou.notify_all();
  };
  HINTERNET pedido = c.pedido.get();  // alive as long as `compartilhado`
  {
    std::lock_guard lock(c.mutex);
    if (c.parar) {
      c.fim = true;
      c.mudou.notify_all();
      return;
    }
  }
  if (!WinHttpSendRequest(pedido, cabecalhos.c_str(), static_cast<DWORD>(cabecalhos.size()),
                          WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(pedido, nullptr)) {
    return falhar(Causa(GetLastError()));
  }

  RespostaHttp r;
  DWORD status = 0;
  DWORD tamanho = sizeof status;
  if (!WinHttpQueryHeaders(pedido, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &tamanho,
                           WINHTTP_NO_HEADER_INDEX)) {
    return falhar(Causa(GetLastError()));
  }
  r.Status = static_cast<int>(status);
  r.TipoConteudo = Cabecalho(pedido, WINHTTP_QUERY_CONTENT_TYPE).value_or("");
  r.UltimaModificacao = Cabecalho(pedido, WINHTTP_QUERY_LAST_MODIFIED).value_or("");
  r.ETag = Cabecalho(pedido, WINHTTP_QUERY_ETAG).value_or("");
  r.FaixaConteudo = Cabecalho(pedido, WINHTTP_QUERY_CONTENT_RANGE).value_or("");
  r.CodificacaoTransferencia = Cabecalho(pedido, WINHTTP_QUERY_TRANSFER_ENCODING).value_or("");
  if (const auto n = Cabecalho(pedido, WINHTTP_QUERY_CONTENT_LENGTH)) {
    try {
      r.TamanhoConteudo = std::stoll(*n);
    } catch (...) {
      r.TamanhoConteudo = -1;
    }
  }
  const std::string local = Cabecalho(pedido, WINHTTP_QUERY_LOCATION).value_or("");
  {
    std::lock_guard lock(c.mutex);
    c.resposta = r;
    c.local = local;
    c.mudou.notify_all();
  }

  for (;;) {
    std::vector<char> bloco(kBloco);
    {
      std::unique_lock lock(c.mutex);
      c.mudou.wait(lock, [&] { return c.parar || c.blocos.size() < kBlocosNaFila; });
      if (c.parar) break;
    }
    DWORD lidos = 0;
    if (!WinHttpReadData(pedido, bloco.data(), kBloco, &lidos)) {
      return falhar(Causa(GetLastError()));
    }
    // A body shorter than its Content-Length ends without an error in WinHTTP: it is a broken
    // connection all the same, as libcurl reports it.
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

bool Redirecionamento(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HINTERNET AbrirSessao(const ConfiguracaoHttp& http) {
  const wchar_t* agente = L"Mozilla/3.0 (compatible; Indy Library)";
  HINTERNET s = nullptr;
  if (!http.Proxy.empty()) {
    const std::wstring proxy = Largo(http.Proxy);
    s = WinHttpOpen(agente, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), L"<local>", 0);
  } else {
    // The system's proxy configuration (Windows 8.1 and later), else WinHTTP's own setting.
    s = WinHttpOpen(agente, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (s == nullptr) {
      s = WinHttpOpen(agente, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    }
  }
  return s;
}

}  // namespace

void InicializarHttp() {
  // WinHTTP needs no process-wide preparation; a session is opened per transfer.
}

FimTransferencia TransferirHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                                ReceptorHttp& receptor) {
  using Relogio = std::chrono::steady_clock;
  std::string urlAtual = pedido.Url;
  for (int redirecionamentos = 0;; ++redirecionamentos) {
    const auto url = Decompor(urlAtual);
    if (!url) {
      throw ErroHttp("URL inválida ou protocolo não suportado: " + UrlComSenhaMascarada(urlAtual));
    }

    auto c = std::make_shared<Compartilhado>();
    // A session of its own per request: a fresh connection, closed with the session.
    c->sessao.reset(AbrirSessao(http));
    if (!c->sessao) throw ErroHttp("WinHTTP não abriu a sessão: " + Causa(GetLastError()));
    const int conexaoMs = static_cast<int>(std::max<long>(1, http.TempoConexao) * 1000);
    const int semDadosMs = static_cast<int>(std::max<long>(1, http.TempoSemDados) * 1000);
    WinHttpSetTimeouts(c->sessao.get(), conexaoMs, conexaoMs, semDadosMs, semDadosMs);
    c->conexao.reset(WinHttpConnect(c->sessao.get(), url->host.c_str(), url->porta, 0));
    if (!c->conexao) throw ErroHttp(Causa(GetLastError()));
    c->pedido.reset(WinHttpOpenRequest(c->conexao.get(), L"GET", url->caminho.c_str(), L"HTTP/1.1",
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       url->https ? WINHTTP_FLAG_SECURE : 0));
    if (!c->pedido) throw ErroHttp(Causa(GetLastError()));
    // Redirects are followed here, where their number and schemes are checked.
    DWORD opcao = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(c->pedido.get(), WINHTTP_OPTION_DISABLE_FEATURE, &opcao, sizeof opcao);

    std::wstring cabecalhos = L"Accept: text/html, */*\r\n";
    if (!pedido.SeModificadoDesde.empty()) {
      cabecalhos += L"If-Modified-Since: " + Largo(pedido.SeModificadoDesde) + L"\r\n";
    }
    if (pedido.InicioFaixa >= 0) {
      cabecalhos += L"Range: bytes=" + std::to_wstring(pedido.InicioFaixa) + L"-\r\n";
      if (!pedido.SeFaixa.empty()) cabecalhos += L"If-Range: " + Largo(pedido.SeFaixa) + L"\r\n";
    }

    // Ends the helper's work: it stops before its next call. The handles stay open while it
    // may still use them.
    struct Encerrar {
      std::shared_ptr<Compartilhado> c;
      ~Encerrar() {
        std::lock_guard lock(c->mutex);
        c->parar = true;
        c->mudou.notify_all();
      }
    };
    std::thread ajudante(Trocar, c, cabecalhos);
    // On every way out that has not joined it, a receptor's exception included, the helper is
    // let go: it touches only the shared state, which it keeps alive.
    struct Soltar {
      std::thread& t;
      ~Soltar() {
        if (t.joinable()) t.detach();
      }
    } soltar{ajudante};
    {
      Encerrar encerrar{c};
      bool respostaEntregue = false;
      bool redirecionar = false;
      std::int64_t recebidos = 0;
      auto proximoAviso = Relogio::now() + std::chrono::seconds(1);
      // Kept here too: WinHTTP's receive time-out does not hold everywhere (not under Wine).
      const auto semDados = std::chrono::seconds(std::max<long>(1, http.TempoSemDados));
      auto ultimoDado = Relogio::now();
      for (;;) {
        std::optional<RespostaHttp> resposta;
        std::deque<std::vector<char>> blocos;
        bool fim = false;
        std::optional<std::string> erro;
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
        if (resposta || !blocos.empty()) {
          ultimoDado = Relogio::now();
        } else if (!fim && !erro && Relogio::now() - ultimoDado > semDados) {
          ajudante.detach();
          throw ErroHttp("tempo esgotado sem dados do servidor");
        }
        if (resposta) {
          respostaEntregue = true;
          if (Redirecionamento(resposta->Status) && !c->local.empty()) {
            redirecionar = true;
            break;
          }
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
          throw ErroHttp(*erro);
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
          if (respostaEntregue && c->resposta->TamanhoConteudo >= 0 &&
              recebidos < c->resposta->TamanhoConteudo) {
            throw ErroHttp("a conexão terminou antes do fim do arquivo");
          }
          return FimTransferencia::Completa;
        }
      }
      if (redirecionar) ajudante.detach();
    }

    // A redirect: checked like libcurl checks it, then followed with a new request.
    if (redirecionamentos + 1 > kMaxRedirecionamentos) {
      throw ErroHttp("redirecionamentos demais (mais de " + std::to_string(kMaxRedirecionamentos) +
                     ")");
    }
    const std::string destino = ResolverLocalizacao(urlAtual, c->local);
    if (destino.empty()) throw ErroHttp("redirecionamento para protocolo não suportado");
    if (pedido.SomenteHttps && !ComecaCom(destino, "https://")) {
      throw ErroHttp("redirecionamento recusado: sai de https");
    }
    urlAtual = destino;
  }
}

}  // namespace atualizador
