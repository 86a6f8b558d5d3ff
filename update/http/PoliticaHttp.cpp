#include "PoliticaHttp.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CabecalhosHttp.h"
#include "LimitesHttp.h"
#include "RitmoMinimo.h"

namespace atualizador {
namespace {

bool Redirecionamento(const RespostaHttp& r) {
  return (r.Status == 301 || r.Status == 302 || r.Status == 303 || r.Status == 307 ||
          r.Status == 308) &&
         !r.Localizacao.empty();
}

// Statuses whose answer never has a body, whatever its Content-Length says.
bool SemCorpo(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

bool Https(const std::string& url) {
  return OrigemUrl(url).rfind("https://", 0) == 0;
}

// The URL the redirect from `atual` to `local` leads to, with `atual`'s user name and password
// when it is of the same origin and names none of its own. Throws when the policy refuses it.
std::string Destino(const std::string& atual, const std::string& local, bool somenteHttps) {
  std::string destino = ResolverLocalizacao(atual, local);
  if (destino.empty()) {
    throw ErroHttp(FalhaHttp::RedirecionamentoRecusado, "protocolo não suportado");
  }
  if (OrigemUrl(destino).empty()) {
    throw ErroHttp(FalhaHttp::RedirecionamentoRecusado, "endereço inválido");
  }
  if (somenteHttps && !Https(destino)) {
    throw ErroHttp(FalhaHttp::RedirecionamentoRecusado, "sai de https");
  }
  CredenciaisUrl nossas, dele;
  if (LocalizarCredenciais(atual, nossas) && !LocalizarCredenciais(destino, dele) &&
      OrigemUrl(destino) == OrigemUrl(atual)) {
    const auto autoridade = destino.find("://") + 3;
    destino.insert(autoridade, atual.substr(nossas.inicio, nossas.arroba + 1 - nossas.inicio));
  }
  return destino;
}

bool Igual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Why a 401 (the server) or a 407 (the proxy) ends the fetch, with the schemes it asked for:
// credentials that were sent and refused; schemes of which the client offers none (a proxy is
// offered every scheme of kEsquemasOferecidos, a server Basic alone); or nothing given that could
// answer it. Some proxies (tinyproxy) refuse credentials with a 401 of their own: a 401 to a
// request that carried the proxy's credentials and none of the server's is the proxy's refusal.
std::pair<FalhaHttp, std::string> FalhaDeAutenticacao(const RespostaHttp& r) {
  const bool proxy = r.Status == 407;
  const auto esquemas =
      EsquemasDeAutenticacao(proxy ? r.AutenticacaoProxy : r.AutenticacaoServidor);
  std::string pedidos;
  for (const auto& e : esquemas) pedidos += (pedidos.empty() ? "" : ", ") + e;
  const std::string detalhe = pedidos.empty() ? "" : "pedido: " + pedidos;
  if (proxy) {
    if (r.CredenciaisProxyEnviadas) return {FalhaHttp::ProxyRecusouCredenciais, detalhe};
    const bool oferecido = std::ranges::any_of(esquemas, [](const std::string& e) {
      return std::ranges::any_of(kEsquemasOferecidos, [&](const char* n) { return Igual(n, e); });
    });
    if (!esquemas.empty() && !oferecido) {
      return {FalhaHttp::MetodoNaoOferecido, "o proxy pede " + pedidos};
    }
    return {FalhaHttp::ProxyPedeCredenciais, detalhe};
  }
  if (r.CredenciaisServidorEnviadas) return {FalhaHttp::ServidorRecusouCredenciais, detalhe};
  if (r.CredenciaisProxyEnviadas) {
    return {FalhaHttp::ProxyRecusouCredenciais,
            "resposta 401 ao pedido com as credenciais do proxy"};
  }
  if (!esquemas.empty() &&
      std::ranges::none_of(esquemas, [](const std::string& e) { return Igual(e, "Basic"); })) {
    return {FalhaHttp::MetodoNaoOferecido, "o servidor pede " + pedidos};
  }
  return {FalhaHttp::ServidorPedeCredenciais, detalhe};
}

// Between the client and the caller's receptor: holds back redirects, counts the body against
// the size limit and the pace, and keeps the first rule that refused.
class Guarda : public ReceptorHttp {
 public:
  Guarda(ReceptorHttp& receptor, const ConfiguracaoHttp& http, std::int64_t tamanhoMaximo)
      : receptor_(receptor),
        ritmo_(http),
        semDados_(std::chrono::seconds(http.TempoSemDados)),
        tamanhoMaximo_(tamanhoMaximo) {}

  // A new request of the chain begins.
  void Recomecar() {
    local_.clear();
    entregue_ = false;
    resposta_ = RespostaHttp{};
    inicio_ = 0;
    recebidos_ = 0;
  }

  bool Resposta(const RespostaHttp& r) override {
    ultimoDado_ = Relogio::now();
    if (r.Status == 401 || r.Status == 407) {
      const auto [falha, detalhe] = FalhaDeAutenticacao(r);
      return Recusar(falha, detalhe);
    }
    if (Redirecionamento(r)) {
      local_ = r.Localizacao;
      return false;  // its body is not wanted
    }
    entregue_ = true;
    resposta_ = r;
    if (!receptor_.Resposta(r)) return false;
    // The whole size: a 206 continues at its first byte.
    std::int64_t anunciado = r.TamanhoConteudo;
    if (r.Status == 206) {
      if (const auto faixa = LerFaixaConteudo(r.FaixaConteudo)) {
        inicio_ = faixa->inicio;
        anunciado = faixa->total >= 0 ? faixa->total : faixa->fim + 1;
      }
    }
    if (anunciado > tamanhoMaximo_) return Recusar(FalhaHttp::GrandeDemais);
    return true;
  }

  bool Corpo(const char* dados, std::size_t tamanho) override {
    ultimoDado_ = Relogio::now();
    const auto n = static_cast<std::int64_t>(tamanho);
    if (inicio_ + recebidos_ + n > tamanhoMaximo_) return Recusar(FalhaHttp::GrandeDemais);
    recebidos_ += n;
    return receptor_.Corpo(dados, tamanho);
  }

  bool Continuar(std::int64_t) override {
    if (!receptor_.Continuar(recebidos_)) return false;
    // Nothing at all for TempoSemDados seconds, whether or not the client's own time-out holds
    // (WinHTTP's does not under Wine): the server stopped.
    if (Relogio::now() - ultimoDado_ >= semDados_) return Recusar(FalhaHttp::SemDados);
    // A server that sends a few bytes now and then cannot hold the run.
    if (!ritmo_.Suficiente(recebidos_)) return Recusar(FalhaHttp::LentaDemais, ritmo_.Detalhe());
    return true;
  }

  const std::optional<ErroHttp>& Recusa() const { return recusa_; }
  const std::string& Local() const { return local_; }
  // The final answer's body ended before its Content-Length.
  bool Curto() const {
    return entregue_ && !SemCorpo(resposta_.Status) && resposta_.TamanhoConteudo >= 0 &&
           recebidos_ < resposta_.TamanhoConteudo;
  }
  std::string Faltam() const {
    return std::to_string(recebidos_) + " de " + std::to_string(resposta_.TamanhoConteudo) +
           " bytes recebidos";
  }

 private:
  bool Recusar(FalhaHttp falha, const std::string& detalhe = {}) {
    if (!recusa_) {
      recusa_.emplace(falha, falha == FalhaHttp::GrandeDemais
                                 ? std::to_string(tamanhoMaximo_) + " bytes"
                                 : detalhe);
    }
    return false;
  }

  using Relogio = std::chrono::steady_clock;

  ReceptorHttp& receptor_;
  RitmoMinimo ritmo_;
  const Relogio::duration semDados_;
  Relogio::time_point ultimoDado_ = Relogio::now();  // the last answer or body bytes
  const std::int64_t tamanhoMaximo_;
  std::optional<ErroHttp> recusa_;
  std::string local_;           // the Location of a redirect answer
  bool entregue_ = false;       // the final answer went to the receptor
  RespostaHttp resposta_;       // the final answer
  std::int64_t inicio_ = 0;     // the first byte of a 206's body in the whole
  std::int64_t recebidos_ = 0;  // body bytes handed on (redirects have none)
};

}  // namespace

FimTransferencia BuscarHttp(const ConfiguracaoHttp& http, const PedidoHttp& pedido,
                            ReceptorHttp& receptor, const RegrasBusca& regras) {
  // From an https:// URL a fetch never leaves https.
  const bool somenteHttps = regras.SomenteHttps || Https(pedido.Url);
  Guarda guarda(receptor, http, regras.TamanhoMaximo);
  PedidoHttp atual = pedido;
  const TransferenciaHttp transferir =
      regras.transferir != nullptr ? regras.transferir : &TransferirHttp;
  for (int redirecionamentos = 0;; ++redirecionamentos) {
    guarda.Recomecar();
    const FimTransferencia fim = transferir(http, atual, guarda);
    if (guarda.Recusa()) throw *guarda.Recusa();
    if (!guarda.Local().empty()) {
      if (pedido.Cancelar != nullptr && pedido.Cancelar->load()) {
        return FimTransferencia::Interrompida;
      }
      if (redirecionamentos + 1 > kMaxRedirecionamentos) {
        throw ErroHttp(FalhaHttp::RedirecionamentosDemais,
                       "mais de " + std::to_string(kMaxRedirecionamentos));
      }
      atual.Url = Destino(atual.Url, guarda.Local(), somenteHttps);
      continue;
    }
    if (fim == FimTransferencia::Interrompida) return fim;
    if (guarda.Curto()) throw ErroHttp(FalhaHttp::Interrompida, guarda.Faltam());
    return fim;
  }
}

}  // namespace atualizador
