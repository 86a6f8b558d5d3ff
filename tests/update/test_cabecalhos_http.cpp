// The parsers of what a server sends in its headers: every one refuses what it cannot read
// whole.
#include <gtest/gtest.h>

#include <chrono>

#include "CabecalhosHttp.h"

namespace atualizador {
namespace {

namespace fs = std::filesystem;

TEST(CabecalhosHttp, DataHttp) {
  const auto sistema = [](int ano, unsigned mes, unsigned dia, int h, int m, int s) {
    return fs::file_time_type::clock::from_sys(
        std::chrono::sys_days(std::chrono::year(ano) / mes / dia) + std::chrono::hours(h) +
        std::chrono::minutes(m) + std::chrono::seconds(s));
  };
  struct Caso {
    const char* texto;
    std::optional<fs::file_time_type> esperado;
  };
  const Caso casos[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", sistema(1994, 11, 6, 8, 49, 37)},
      {"Thu, 01 Jan 1970 00:00:00 GMT", sistema(1970, 1, 1, 0, 0, 0)},
      {"Wed, 31 Dec 2200 23:59:59 GMT", sistema(2200, 12, 31, 23, 59, 59)},
      {"Fri, 31 Dec 1969 23:59:59 GMT", std::nullopt},   // before 1970
      {"Fri, 01 Jan 2201 00:00:00 GMT", std::nullopt},   // after 2200
      {"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},   // would overflow the file clock
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},   // another zone
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},   // no such day
      {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},   // no such month
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},   // no such hour
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},  // the obsolete form
      {"Sun, 99999999999 Nov 1994 08:49:37 GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const Caso& c : casos) EXPECT_EQ(LerDataHttp(c.texto), c.esperado) << c.texto;
}

TEST(CabecalhosHttp, FaixaDeUm206) {
  struct Caso {
    const char* texto;
    bool lida;
    std::int64_t inicio, fim, total;
  };
  const Caso casos[] = {
      {"bytes 100-199/200", true, 100, 199, 200},
      {"bytes 0-0/1", true, 0, 0, 1},
      {"bytes 5-9/*", true, 5, 9, -1},
      {"bytes 100-199/150", false, 0, 0, 0},  // past the end
      {"bytes 200-100/300", false, 0, 0, 0},  // backwards
      {"bytes 100-199/200 ", false, 0, 0, 0},
      {"bytes -1-199/200", false, 0, 0, 0},
      {"bytes 100-/200", false, 0, 0, 0},
      {"bytes */200", false, 0, 0, 0},
      {"items 100-199/200", false, 0, 0, 0},
      {"bytes 99999999999999999999-1/2", false, 0, 0, 0},  // would overflow
      {"", false, 0, 0, 0},
  };
  for (const Caso& c : casos) {
    const auto f = LerFaixaConteudo(c.texto);
    ASSERT_EQ(f.has_value(), c.lida) << c.texto;
    if (!f) continue;
    EXPECT_EQ(f->inicio, c.inicio) << c.texto;
    EXPECT_EQ(f->fim, c.fim) << c.texto;
    EXPECT_EQ(f->total, c.total) << c.texto;
  }
}

TEST(CabecalhosHttp, FaixaDeUm416) {
  EXPECT_EQ(LerFaixaInsatisfeita("bytes */1234"), 1234);
  EXPECT_EQ(LerFaixaInsatisfeita("bytes */0"), 0);
  for (const char* ruim : {"bytes */", "bytes */12x", "bytes */-1", "bytes 0-1/2", "bytes * /1",
                           "bytes */99999999999999999999", ""}) {
    EXPECT_EQ(LerFaixaInsatisfeita(ruim), std::nullopt) << ruim;
  }
}

TEST(CabecalhosHttp, Localizacao) {
  struct Caso {
    const char* atual;
    const char* local;
    const char* esperado;
  };
  const Caso casos[] = {
      {"http://a/b/c.exe", "https://x/y", "https://x/y"},
      {"http://a/b/c.exe", "HTTP://x/y", "HTTP://x/y"},
      {"https://a/b/c.exe", "//x/y", "https://x/y"},
      {"http://a:8080/b/c.exe", "/d/e", "http://a:8080/d/e"},
      {"http://a/b/c.exe?v=1", "d.exe", "http://a/b/d.exe"},
      {"http://a", "d.exe", "http://a/d.exe"},
      {"http://a/b/c.exe", "ftp://x/y", ""},
      {"http://a/b/c.exe", "file:/etc/passwd", ""},
      {"http://a/b/c.exe", "javascript:x", ""},
      {"sem esquema", "d", ""},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(ResolverLocalizacao(c.atual, c.local), c.esperado) << c.atual << " + " << c.local;
  }
}

// The origin decides whether a redirect may carry the URL's credentials: any difference in
// scheme, host or port is another origin, and anything unclear has none.
TEST(CabecalhosHttp, Origem) {
  struct Caso {
    const char* url;
    const char* origem;
  };
  const Caso casos[] = {
      {"http://a/b", "http://a:80"},
      {"HTTP://A.Exemplo/b", "http://a.exemplo:80"},
      {"https://a/b", "https://a:443"},
      {"http://a:8080/b?c#d", "http://a:8080"},
      {"http://a:8080", "http://a:8080"},
      {"http://a?x", "http://a:80"},
      {"http://a#x", "http://a:80"},
      {"http://a:/b", "http://a:80"},
      {"http://u:s@a:81/b", "http://a:81"},
      {"http://u:p#ss/w?rd@a/b", "http://a:80"},  // a raw password: after the last '@'
      {"http://a/b@c/d", "http://c:80"},          // an '@' in the path: never the same as "a"
      {"http://[::1]:8080/b", "http://[::1]:8080"},
      {"http://[::1]/b", "http://[::1]:80"},
      {"http://[::1/b", ""},
      {"http://[::1]x/b", ""},
      {"http://a:0/b", ""},
      {"http://a:65536/b", ""},
      {"http://a:-1/b", ""},
      {"http://a:8o/b", ""},
      {"http://a:99999999999999999999/b", ""},
      {"http:///b", ""},
      {"http://u@/b", ""},
      {"ftp://a/b", ""},
      {"a/b", ""},
      {"", ""},
  };
  for (const Caso& c : casos) EXPECT_EQ(OrigemUrl(c.url), c.origem) << c.url;
}

// The schemes a 401 or 407 asks for, from challenges as servers and proxies send them; a text
// that is no list of challenges gives none.
TEST(CabecalhosHttp, EsquemasDeAutenticacao) {
  using V = std::vector<std::string>;
  const std::pair<std::string, V> casos[] = {
      {"Basic realm=\"tinyproxy\"", {"Basic"}},
      {"NTLM, Negotiate", {"NTLM", "Negotiate"}},
      {"Negotiate, NTLM, Basic realm=\"Proxy, com virgula\"", {"Negotiate", "NTLM", "Basic"}},
      {"Digest realm=\"a\", qop=\"auth,auth-int\", nonce=\"x\\\"y\", Basic realm=b",
       {"Digest", "Basic"}},
      {"Negotiate YIIBhgYGKwYBBQUCoIIBejCCAXY=, NTLM TlRMTVNTUAACAAAA", {"Negotiate", "NTLM"}},
      {"Bearer", {"Bearer"}},
      {"basic realm=x, Basic realm=y", {"basic"}},  // each once, as first sent
      {", , NTLM ,", {"NTLM"}},
      {"", {}},
      {"realm=\"sem esquema\"", {}},
      {"Basic realm=\"nunca fecha", {}},
      {"Basic realm=", {"Basic"}},  // "realm=" is a token68
      {"Basic realm=\"x\" y", {}},
      {"Basic realm=x y", {}},
      {"@Basic", {}},
      {"Negotiate abc=, x=1", {}},  // a parameter after a token68
  };
  for (const auto& [texto, esperado] : casos) {
    EXPECT_EQ(EsquemasDeAutenticacao(texto), esperado) << texto;
  }
}

}  // namespace
}  // namespace atualizador
