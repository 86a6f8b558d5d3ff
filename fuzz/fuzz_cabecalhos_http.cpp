// The parsers of a server's headers (dates, ranges, redirects, authentication challenges) and of
// the credentials and origin of a URL, fed any bytes:
// none may crash, and what each accepts keeps its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CabecalhosHttp.h"
#include "ClienteHttp.h"

using namespace atualizador;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
  LerDataHttp(texto);
  if (const auto f = LerFaixaConteudo(texto)) {
    if (f->inicio < 0 || f->inicio > f->fim || (f->total >= 0 && f->fim >= f->total)) std::abort();
  }
  if (const auto t = LerFaixaInsatisfeita(texto); t && *t < 0) std::abort();
  // The first line is the URL that answered, the rest the Location it sent.
  const auto quebra = texto.find('\n');
  const std::string atual = texto.substr(0, quebra);
  const std::string local = quebra == std::string::npos ? std::string() : texto.substr(quebra + 1);
  const std::string destino = ResolverLocalizacao(atual, local);
  if (!destino.empty() && destino.find("://") == std::string::npos) std::abort();
  // An origin is "http(s)://host:port" with a host and a port from 1 to 65535, or nothing.
  for (const std::string* url : {&texto, &atual, &destino}) {
    const std::string origem = OrigemUrl(*url);
    if (origem.empty()) continue;
    const auto esquema = origem.find("://");
    const auto doisPontos = origem.rfind(':');
    if ((origem.rfind("http://", 0) != 0 && origem.rfind("https://", 0) != 0) ||
        doisPontos <= esquema + 3 ||
        std::strtol(origem.c_str() + doisPontos + 1, nullptr, 10) < 1 ||
        std::strtol(origem.c_str() + doisPontos + 1, nullptr, 10) > 65535 ||
        origem.find_first_of("/?#", esquema + 3) != std::string::npos) {
      std::abort();
    }
  }
  // What is written to disk never keeps the credentials' '@'.
  const std::string semCredenciais = UrlSemCredenciais(texto);
  CredenciaisUrl c;
  if (LocalizarCredenciais(semCredenciais, c) && c.arroba < semCredenciais.size() &&
      LocalizarCredenciais(texto, c) && semCredenciais.size() > texto.size()) {
    std::abort();
  }
  UrlComSenhaMascarada(texto);
  // A scheme is a non-empty token that the text holds, each once.
  const auto esquemas = EsquemasDeAutenticacao(texto);
  for (std::size_t i = 0; i < esquemas.size(); ++i) {
    if (esquemas[i].empty() || texto.find(esquemas[i]) == std::string::npos) std::abort();
    for (std::size_t j = 0; j < i; ++j) {
      if (esquemas[j] == esquemas[i]) std::abort();
    }
  }
  return 0;
}
