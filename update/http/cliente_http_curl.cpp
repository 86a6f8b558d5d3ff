// The HTTP client on libcurl.
#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "CabecalhosHttp.h"
#include "ClienteHttp.h"
#include "LimitesHttp.h"

namespace atualizador {
namespace {

struct Transferencia {
  CURL* curl = nullptr;
  bool credenciaisServidor = false;  // the URL's, offered as Basic
  bool credenciaisProxy = false;     // the proxy's, offered for every scheme we know
  bool logonIntegrado = false;       // Negotiate with the user's own ticket, for a proxy without
                                     // credentials
  std::string desafiosProxy;         // of every 407 of the exchange, as sent
  // The proxy's user name and password went as Basic with the first request: a 407 that asks
  // for another scheme is not the answer, the request goes again with what it asks.
  bool podeNegociar = false;
  bool negociar = false;
  const PedidoHttp* pedido = nullptr;
  ReceptorHttp* receptor = nullptr;
  RespostaHttp resposta;          // headers of the answer being read; reset at each status line
  bool respostaEntregue = false;  // Resposta was called for the answer
  bool interrompida = false;      // the receptor or Cancelar stopped the transfer
  std::int64_t recebidos = 0;     // body bytes handed to the receptor
  std::exception_ptr excecao;     // thrown inside a callback, rethrown after the transfer
};

std::string Aparar(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool Cancelado(const Transferencia& t) {
  return t.pedido->Cancelar != nullptr && t.pedido->Cancelar->load(std::memory_order_relaxed);
}

// The answer's headers go to the receptor once, before its first body byte, or at the end of a
// transfer whose answer has no body. Interim answers (100 Continue) never reach the write
// callback, so the headers seen last are the answer's.
bool EntregarResposta(Transferencia& t) {
  if (t.respostaEntregue) return true;
  t.respostaEntregue = true;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  RespostaHttp& r = t.resposta;
  r.Status = static_cast<int>(status);
  if (t.podeNegociar && r.Status == 407 &&
      (PedeEsquema(r.AutenticacaoProxy, "Digest") || PedeEsquema(r.AutenticacaoProxy, "NTLM") ||
       PedeEsquema(r.AutenticacaoProxy, "Negotiate"))) {
    t.negociar = true;
    return false;
  }
  // What libcurl answered the challenges with, as far as the final answer tells.
  r.CredenciaisServidorEnviadas =
      r.Status == 401 && t.credenciaisServidor &&
      (r.AutenticacaoServidor.empty() || PedeEsquema(r.AutenticacaoServidor, "Basic"));
  // The proxy's user name and password went as Basic with the first request; on the second,
  // libcurl answered the 407 with what it asked, when that is one it was given.
  r.CredenciaisProxyEnviadas = t.credenciaisProxy && t.podeNegociar;
  for (const char* esquema : kEsquemasOferecidos) {
    if (PedeEsquema(t.desafiosProxy, esquema) &&
        (t.credenciaisProxy || (t.logonIntegrado && std::string(esquema) == "Negotiate"))) {
      r.CredenciaisProxyEnviadas = true;
    }
  }
  return t.receptor->Resposta(r);
}

size_t Cabecalho(char* dados, size_t, size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  try {
    const std::string linha(dados, n);
    if (linha.rfind("HTTP/", 0) == 0) {
      // A new answer begins (after an interim answer): forget the previous one.
      if (!t->respostaEntregue) t->resposta = RespostaHttp{};
      return n;
    }
    if (t->respostaEntregue) return n;  // trailers
    const auto dois = linha.find(':');
    if (dois == std::string::npos) return n;
    const std::string nome = Minusculas(Aparar(linha.substr(0, dois)));
    const std::string valor = Aparar(linha.substr(dois + 1));
    if (nome == "content-type") t->resposta.TipoConteudo = valor;
    if (nome == "last-modified") t->resposta.UltimaModificacao = valor;
    if (nome == "etag") t->resposta.ETag = valor;
    if (nome == "content-range") t->resposta.FaixaConteudo = valor;
    if (nome == "transfer-encoding") t->resposta.CodificacaoTransferencia = valor;
    if (nome == "location") t->resposta.Localizacao = valor;
    auto juntar = [&valor](std::string& desafios) {
      desafios += (desafios.empty() ? "" : ", ") + valor;
    };
    if (nome == "www-authenticate") juntar(t->resposta.AutenticacaoServidor);
    if (nome == "proxy-authenticate") {
      juntar(t->resposta.AutenticacaoProxy);
      t->desafiosProxy += (t->desafiosProxy.empty() ? "" : ", ") + valor;
    }
    if (nome == "content-length") {
      try {
        t->resposta.TamanhoConteudo = std::stoll(valor);
      } catch (const std::exception&) {
        t->resposta.TamanhoConteudo = -1;
      }
    }
    return n;
  } catch (...) {
    t->excecao = std::current_exception();
    return 0;
  }
}

size_t Escrever(char* dados, size_t, size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  try {
    if (n == 0) return 0;
    if (!EntregarResposta(*t) || !t->receptor->Corpo(dados, n)) {
      t->interrompida = true;
      return 0;
    }
    t->recebidos += static_cast<std::int64_t>(n);
    return n;
  } catch (...) {
    t->excecao = std::current_exception();
    return 0;
  }
}

// Called about once a second while idle and more often while bytes arrive: the place where a
// cancel is seen and where the receptor judges the pace.
int Progredir(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transferencia*>(usuario);
  try {
    if (Cancelado(*t) || !t->receptor->Continuar(t->recebidos)) {
      t->interrompida = true;
      return 1;
    }
    return 0;
  } catch (...) {
    t->excecao = std::current_exception();
    return 1;
  }
}

struct LiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void Exigir(CURLcode r, const char* opcao) {
  if (r != CURLE_OK) {
    throw ErroHttp(FalhaHttp::Interna,
                   std::string("libcurl recusou a opção ") + opcao + ": " + curl_easy_strerror(r));
  }
}

void Acrescentar(std::unique_ptr<curl_slist, LiberarLista>& lista, const std::string& cabecalho) {
  curl_slist* nova = curl_slist_append(lista.get(), cabecalho.c_str());
  if (nova == nullptr) throw ErroHttp(FalhaHttp::Interna, "sem memória para os cabeçalhos");
  lista.release();
  lista.reset(nova);
}

// The kind of a libcurl failure.
FalhaHttp Falha(CURLcode r) {
  switch (r) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FalhaHttp::Resolucao;
    case CURLE_COULDNT_CONNECT:
      return FalhaHttp::Conexao;
    case CURLE_OPERATION_TIMEDOUT:
      return FalhaHttp::SemDados;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return FalhaHttp::Interrompida;
    case CURLE_WEIRD_SERVER_REPLY:
      return FalhaHttp::RespostaInvalida;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FalhaHttp::UrlInvalida;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return FalhaHttp::Tls;
    default:
      return FalhaHttp::Outra;
  }
}

// Who is offered what: the URL's user name and password go to the server as Basic (libcurl's
// own way); the proxy's as below. Sets what `t` needs to tell afterwards what went where.
void ConfigurarAutenticacao(CURL* c, const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                            Transferencia& t) {
  // Without a proxy setting libcurl reads the standard variables (http_proxy, https_proxy,
  // no_proxy) itself, their credentials included.
  CredenciaisUrl credenciais;
  t.credenciaisServidor = LocalizarCredenciais(pedido.Url, credenciais);
  if (!http.Proxy.empty()) {
    Exigir(curl_easy_setopt(c, CURLOPT_PROXY, http.Proxy.c_str()), "PROXY");
    t.credenciaisProxy = LocalizarCredenciais(http.Proxy, credenciais);
  } else {
    for (const char* variavel : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy"}) {
      const char* valor = std::getenv(variavel);
      if (valor != nullptr && LocalizarCredenciais(valor, credenciais)) t.credenciaisProxy = true;
    }
  }
  // A proxy with a user name and password gets them as Basic with the request, and what it asks
  // among Digest, NTLM and Negotiate when it refuses that (the request goes again); without,
  // Negotiate alone, with the user's own Kerberos ticket, where this libcurl has it.
  if (t.credenciaisProxy) {
    Exigir(curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC), "PROXYAUTH");
    t.podeNegociar = true;
  } else if (!http.Proxy.empty() &&
             (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SPNEGO) != 0) {
    Exigir(curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE), "PROXYAUTH");
    Exigir(curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":"), "PROXYUSERPWD");
    t.logonIntegrado = true;
  }
}

// The request's own headers: what it accepts, its condition and its range.
std::unique_ptr<curl_slist, LiberarLista> Cabecalhos(const PedidoHttp& pedido) {
  std::unique_ptr<curl_slist, LiberarLista> cabecalhos;
  Acrescentar(cabecalhos, std::string("Accept: ") + kAceitarHttp);
  if (!pedido.SeModificadoDesde.empty()) {
    Acrescentar(cabecalhos, "If-Modified-Since: " + pedido.SeModificadoDesde);
  }
  if (pedido.InicioFaixa >= 0) {
    Acrescentar(cabecalhos, "Range: bytes=" + std::to_string(pedido.InicioFaixa) + "-");
    if (!pedido.SeFaixa.empty()) Acrescentar(cabecalhos, "If-Range: " + pedido.SeFaixa);
  }

  return cabecalhos;
}

// Every option of the exchange: the URL and its headers, HTTP/1.1 without following redirects,
// the connection's reuse, the time-outs, https verified, who is offered what credentials, and
// the callbacks that hand the answer to `t`.
void Configurar(CURL* c, const ConfiguracaoHttp& http, const PedidoHttp& pedido, Transferencia& t,
                curl_slist* cabecalhos, char* erro) {
  Exigir(curl_easy_setopt(c, CURLOPT_URL, pedido.Url.c_str()), "URL");
  Exigir(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS_STR");
  // A redirect is the answer: PoliticaHttp decides whether and where to go next.
  Exigir(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L), "FOLLOWLOCATION");
  Exigir(curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
         "HTTP_VERSION");
  Exigir(curl_easy_setopt(c, CURLOPT_USERAGENT, kAgenteHttp), "USERAGENT");
  Exigir(curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos), "HTTPHEADER");
  // One connection per file, closed when the file is done, unless the request may reuse one.
  if (!pedido.ReusarConexao) {
    Exigir(curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L), "FRESH_CONNECT");
    Exigir(curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L), "FORBID_REUSE");
  }
  Exigir(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  // A server that does not answer, or stops sending, fails the transfer instead of hanging it;
  // slower paces are judged above (RitmoMinimo).
  Exigir(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, http.TempoConexao), "CONNECTTIMEOUT");
  Exigir(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), "LOW_SPEED_LIMIT");
  Exigir(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, http.TempoSemDados), "LOW_SPEED_TIME");
  Exigir(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
  Exigir(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
  if (!http.Ca.empty()) Exigir(curl_easy_setopt(c, CURLOPT_CAINFO, http.Ca.c_str()), "CAINFO");
  ConfigurarAutenticacao(c, http, pedido, t);
  Exigir(curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L), "BUFFERSIZE");
  Exigir(curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Cabecalho), "HEADERFUNCTION");
  Exigir(curl_easy_setopt(c, CURLOPT_HEADERDATA, &t), "HEADERDATA");
  Exigir(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Escrever), "WRITEFUNCTION");
  Exigir(curl_easy_setopt(c, CURLOPT_WRITEDATA, &t), "WRITEDATA");
  Exigir(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progredir), "XFERINFOFUNCTION");
  Exigir(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t), "XFERINFODATA");
  Exigir(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L), "NOPROGRESS");
  Exigir(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro), "ERRORBUFFER");
}

// Runs the exchange, once more when a proxy asked for a scheme negotiated in a second round.
FimTransferencia Executar(CURL* c, const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                          Transferencia& t, char* erro) {
  for (;;) {
    const CURLcode r = curl_easy_perform(c);
    if (t.excecao) std::rethrow_exception(t.excecao);
    // An answer without a body reaches the receptor here.
    const bool entregue = t.interrompida || r != CURLE_OK || EntregarResposta(t);
    if (t.negociar) {
      Exigir(
          curl_easy_setopt(c, CURLOPT_PROXYAUTH,
                           CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE),
          "PROXYAUTH");
      t.podeNegociar = t.negociar = t.respostaEntregue = t.interrompida = false;
      t.resposta = RespostaHttp{};
      t.recebidos = 0;
      erro[0] = '\0';
      continue;
    }
    if (t.interrompida) return FimTransferencia::Interrompida;
    if (r != CURLE_OK) {
      // A cancel may also surface as an error of the exchange it cut short.
      if (Cancelado(t)) return FimTransferencia::Interrompida;
      throw ErroHttp(Falha(r),
                     TextoSemSenhas(erro[0] != '\0' ? std::string(erro) : curl_easy_strerror(r),
                                    {pedido.Url, http.Proxy}));
    }
    return entregue ? FimTransferencia::Completa : FimTransferencia::Interrompida;
  }
}

}  // namespace

void InicializarHttp() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ErroHttp(FalhaHttp::Interna, "libcurl não pôde ser inicializada");
    }
  });
}

FimTransferencia TransferirHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                                ReceptorHttp& receptor) {
  if (!UrlHttp(pedido.Url))
    throw ErroHttp(FalhaHttp::UrlInvalida, UrlComSenhaMascarada(pedido.Url));
  InicializarHttp();
  // A request that may reuse a connection goes through the easy handle this thread keeps, whose
  // connection cache outlives the request; its options are cleared afterwards, whatever way the
  // request ends, so nothing of this one reaches the next.
  thread_local std::unique_ptr<CURL, LiberarCurl> mantido;
  std::unique_ptr<CURL, LiberarCurl> proprio;
  if (pedido.ReusarConexao) {
    if (!mantido) mantido.reset(curl_easy_init());
  } else {
    proprio.reset(curl_easy_init());
  }
  CURL* c = pedido.ReusarConexao ? mantido.get() : proprio.get();
  if (c == nullptr) throw ErroHttp(FalhaHttp::Interna, "libcurl não criou a transferência");
  struct Limpar {
    CURL* c;
    bool mantido;
    ~Limpar() {
      if (mantido) curl_easy_reset(c);
    }
  } limpar{c, pedido.ReusarConexao};

  const auto cabecalhos = Cabecalhos(pedido);
  Transferencia t;
  t.curl = c;
  t.pedido = &pedido;
  t.receptor = &receptor;
  char erro[CURL_ERROR_SIZE] = {};

  Configurar(c, http, pedido, t, cabecalhos.get(), erro);
  return Executar(c, http, pedido, t, erro);
}

}  // namespace atualizador
