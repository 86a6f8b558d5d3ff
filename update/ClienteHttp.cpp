#include "ClienteHttp.h"

#include <curl/curl.h>

#ifdef __linux__
#include <fcntl.h>
#include <stdio.h>
#endif

#include <memory>
#include <mutex>

namespace atualizador {
namespace {

constexpr long kMaxRedirecionamentos = 10;

struct Transferencia {
  std::FILE* destino = nullptr;
  CURL* curl = nullptr;
  const ProgressoHttp* progresso = nullptr;
  bool falhaDeEscrita = false;
  bool statusRecusado = false;
  std::int64_t escritos = 0;
  std::int64_t enviadosAoDisco = 0;  // bytes whose writeback has been started
};

// The file is made durable when complete (fsync before the rename). Starting the writeback of
// what has arrived every few megabytes lets the disk work while the network does, so that the
// final flush has little left to do and dirty pages do not pile up. Only a hint: failures here
// are caught by that final flush.
void IniciarGravacaoNoDisco(Transferencia& t) {
#ifdef __linux__
  constexpr std::int64_t kPasso = 8 << 20;
  if (t.escritos - t.enviadosAoDisco < kPasso) return;
  if (std::fflush(t.destino) != 0) return;
  sync_file_range(fileno(t.destino), t.enviadosAoDisco, t.escritos - t.enviadosAoDisco,
                  SYNC_FILE_RANGE_WRITE);
  t.enviadosAoDisco = t.escritos;
#else
  (void)t;
#endif
}

bool StatusDeSucesso(long status) {
  return status >= 200 && status < 300;
}

size_t Escrever(char* dados, size_t, size_t n, void* usuario) {
  auto* t = static_cast<Transferencia*>(usuario);
  // The body of an answer that is not a success never reaches the file.
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!StatusDeSucesso(status)) {
    t->statusRecusado = true;
    return 0;
  }
  if (n == 0) return 0;
  if (std::fwrite(dados, 1, n, t->destino) != n) {
    t->falhaDeEscrita = true;
    return 0;
  }
  t->escritos += static_cast<std::int64_t>(n);
  IniciarGravacaoNoDisco(*t);
  return n;
}

int Progredir(void* usuario, curl_off_t total, curl_off_t recebidos, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transferencia*>(usuario);
  if (t->progresso != nullptr && *t->progresso) {
    (*t->progresso)(static_cast<std::int64_t>(recebidos),
                    total > 0 ? static_cast<std::int64_t>(total) : -1);
  }
  return 0;
}

struct LiberarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void Exigir(CURLcode r, const char* opcao) {
  if (r != CURLE_OK) {
    throw ErroHttp(std::string("libcurl recusou a opção ") + opcao + ": " + curl_easy_strerror(r));
  }
}

}  // namespace

void InicializarHttp() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw ErroHttp("libcurl não pôde ser inicializada");
    }
  });
}

void BaixarUrl(const ConfiguracaoHttp& http, const std::string& url, std::FILE* destino,
               const ProgressoHttp& progresso) {
  InicializarHttp();
  std::unique_ptr<CURL, LiberarCurl> curl(curl_easy_init());
  if (!curl) throw ErroHttp("libcurl não criou a transferência");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, LiberarLista> cabecalhos(
      curl_slist_append(nullptr, "Accept: text/html, */*"));
  if (!cabecalhos) throw ErroHttp("sem memória para os cabeçalhos");

  Transferencia t;
  t.destino = destino;
  t.curl = c;
  t.progresso = &progresso;
  char erro[CURL_ERROR_SIZE] = {};

  Exigir(curl_easy_setopt(c, CURLOPT_URL, url.c_str()), "URL");
  Exigir(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS_STR");
  Exigir(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "REDIR_PROTOCOLS_STR");
  Exigir(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L), "FOLLOWLOCATION");
  Exigir(curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirecionamentos), "MAXREDIRS");
  Exigir(curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)),
         "HTTP_VERSION");
  Exigir(curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)"),
         "USERAGENT");
  Exigir(curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get()), "HTTPHEADER");
  // One connection per file, closed when the file is done.
  Exigir(curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L), "FRESH_CONNECT");
  Exigir(curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L), "FORBID_REUSE");
  Exigir(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
  Exigir(curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L), "FAILONERROR");
  // A server that does not answer, or stops sending, fails the file instead of hanging it.
  Exigir(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, http.TempoConexao), "CONNECTTIMEOUT");
  Exigir(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L), "LOW_SPEED_LIMIT");
  Exigir(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, http.TempoSemDados), "LOW_SPEED_TIME");
  Exigir(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
  Exigir(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
  if (!http.Ca.empty()) Exigir(curl_easy_setopt(c, CURLOPT_CAINFO, http.Ca.c_str()), "CAINFO");
  // Without a proxy setting libcurl reads the standard variables (http_proxy, https_proxy,
  // no_proxy) itself.
  if (!http.Proxy.empty()) Exigir(curl_easy_setopt(c, CURLOPT_PROXY, http.Proxy.c_str()), "PROXY");
  Exigir(curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L), "BUFFERSIZE");
  Exigir(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Escrever), "WRITEFUNCTION");
  Exigir(curl_easy_setopt(c, CURLOPT_WRITEDATA, &t), "WRITEDATA");
  Exigir(curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Progredir), "XFERINFOFUNCTION");
  Exigir(curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t), "XFERINFODATA");
  Exigir(curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L), "NOPROGRESS");
  Exigir(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro), "ERRORBUFFER");

  const CURLcode r = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (t.falhaDeEscrita) throw ErroHttp("falha ao gravar o arquivo local");
  if (r != CURLE_OK) {
    throw ErroHttp(std::string(curl_easy_strerror(r)) + (erro[0] != '\0' ? ": " : "") + erro);
  }
  if (!StatusDeSucesso(status) || t.statusRecusado) {
    throw ErroHttp("resposta HTTP " + std::to_string(status));
  }
  if (std::fflush(destino) != 0) throw ErroHttp("falha ao gravar o arquivo local");
}

}  // namespace atualizador
