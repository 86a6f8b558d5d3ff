/*
 * Decides whether a request goes through a proxy, and which one, and converts text between UTF-8
 * and the wide strings of WinHTTP. AbrirSessao takes the configured proxy, else the machine-wide
 * WinHTTP default; when that names none or does not open, it opens a direct session and sets
 * doUsuario. The caller must then run ProxyDoUsuario on the request handle before sending, because
 * the user's settings are applied per request, not per session. Both judge bypass lists through
 * Contornado.
 */
#include "ClienteHttp.h"
#include "LimitesHttp.h"
#include "ProxyWinHttp.h"
#include "Texto.h"

namespace atualizador::winhttp {
namespace {

// Frees the strings WinHTTP hands back in a WINHTTP_PROXY_INFO or an IE configuration.
void Liberar(LPWSTR texto) {
  // WinHTTP allocates these strings from the global heap, so only GlobalFree fits them; a field it
  // left unset is null.
  if (texto != nullptr) GlobalFree(texto);
}

// Whether `texto` matches `padrao`, where '*' stands for any run of characters.
bool Casa(const std::wstring& texto, const std::wstring& padrao) {
  // A greedy match with a single point of return: `estrela` is the last '*' met in the pattern,
  // `volta` the place in the text up to which that '*' has swallowed.
  std::size_t t = 0, p = 0, estrela = std::wstring::npos, volta = 0;
  while (t < texto.size()) {
    if (p < padrao.size() && padrao[p] == L'*') {
      estrela = p++;
      volta = t;
    } else if (p < padrao.size() && padrao[p] == texto[t]) {
      ++p;
      ++t;
    } else if (estrela != std::wstring::npos) {
      // On a mismatch the last '*' takes one more character and the match resumes just after it.
      // With "x.ab.b" and "*.b", the first ".b" attempt fails at 'a', and the '*' grows until it
      // covers "x.ab".
      p = estrela + 1;
      t = ++volta;
    } else {
      return false;
    }
  }
  while (p < padrao.size() && padrao[p] == L'*') ++p;
  // The text is used up; pattern characters left over, other than '*', mean no match.
  return p == padrao.size();
}

// Whether the proxy bypass list `lista` (entries split by ';' or spaces: "<local>" for names
// without a dot, else a host with '*' wildcards, a scheme and a port ignored) sends a request
// to `host` directly. Told here, and the session then opened direct or through the proxy alone,
// so that the program knows where each request goes.
bool Contornado(const std::wstring& host, const wchar_t* lista) {
  if (lista == nullptr) return false;
  const std::wstring h = Minusculas(host);
  std::wstring resto = lista;
  std::size_t inicio = 0;
  // After the last entry `inicio` is one past the size, which ends the loop; an empty list or
  // doubled separators give empty entries, skipped below.
  while (inicio <= resto.size()) {
    auto fim = resto.find_first_of(L"; \t", inicio);
    if (fim == std::wstring::npos) fim = resto.size();
    std::wstring e = Minusculas(resto.substr(inicio, fim - inicio));
    inicio = fim + 1;
    if (e.empty()) continue;
    if (e == L"<local>") {
      // The ':' test keeps an IPv6 address, which may have no dot, from passing as a local name.
      if (h.find(L'.') == std::wstring::npos && h.find(L':') == std::wstring::npos) return true;
      continue;
    }
    if (const auto esquema = e.find(L"://"); esquema != std::wstring::npos)
      e = e.substr(esquema + 3);
    if (const auto porta = e.rfind(L':'); porta != std::wstring::npos && e.front() != L'[') {
      e.resize(porta);
    }
    if (Casa(h, e)) return true;
  }
  return false;
}

}  // namespace

std::wstring Largo(const std::string& utf8) {
  const std::u16string u16 = Utf8ParaUtf16(utf8);
  // wchar_t is 16 bits on Windows, so each UTF-16 unit is copied as it is, surrogate pairs
  // included.
  return std::wstring(u16.begin(), u16.end());
}

std::string Estreito(const std::wstring& w) {
  return Utf16ParaUtf8(std::u16string(w.begin(), w.end()));
}

std::string Decodificar(const std::string& s) {
  const auto valor = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hexadecimal digits after it stays as written: "a%2Fb%" gives "a/b%", since
    // 2 * 16 + 15 is 47, the code of '/'.
    if (s[i] == '%' && i + 2 < s.size() && valor(s[i + 1]) >= 0 && valor(s[i + 2]) >= 0) {
      r += static_cast<char>(valor(s[i + 1]) * 16 + valor(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

Proxy DecomporProxy(const std::string& texto) {
  Proxy p;
  std::string resto = texto;
  if (const auto esquema = resto.find("://"); esquema != std::string::npos) {
    resto = resto.substr(esquema + 3);
  }
  CredenciaisUrl c;
  if (LocalizarCredenciais(resto, c)) {
    const std::string credenciais = resto.substr(0, c.arroba);
    // Split at the first ':' before decoding, so that a "%3A" in the user name is not taken for
    // the separator. Without a ':' the password stays empty.
    const auto doisPontos = credenciais.find(':');
    p.credenciais = true;
    p.usuario = Largo(Decodificar(credenciais.substr(0, doisPontos)));
    if (doisPontos != std::string::npos) {
      p.senha = Largo(Decodificar(credenciais.substr(doisPontos + 1)));
    }
    resto = resto.substr(c.arroba + 1);
  }
  if (const auto barra = resto.find('/'); barra != std::string::npos) resto.resize(barra);
  p.nome = Largo(resto);
  return p;
}

// Picks one scheme in a fixed order, whatever the proxy listed first. Negotiate and NTLM can use
// the logged-on user, so they need no given credentials; Digest and Basic do. NTLM with Basic
// gives NTLM; Basic alone without credentials gives 0, and the 407 is then left as the answer.
DWORD EsquemaParaOProxy(DWORD oferecidos, bool credenciais) {
  for (DWORD e : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
    if (oferecidos & e) return e;
  }
  if (!credenciais) return 0;
  for (DWORD e : {WINHTTP_AUTH_SCHEME_DIGEST, WINHTTP_AUTH_SCHEME_BASIC}) {
    if (oferecidos & e) return e;
  }
  return 0;
}

HINTERNET AbrirSessao(const ConfiguracaoHttp& http, const Proxy& proxy, const std::wstring& host,
                      bool& doUsuario, bool& viaProxy) {
  const std::wstring largo = Largo(kAgenteHttp);
  const wchar_t* agente = largo.c_str();
  doUsuario = false;
  viaProxy = false;
  // Sets viaProxy as well as opening the session. The bypass list is settled here, so WinHTTP is
  // given either the proxy with no exceptions or no proxy.
  const auto abrir = [&](const wchar_t* nome, const wchar_t* contorno) {
    viaProxy = !Contornado(host, contorno);
    return viaProxy ? WinHttpOpen(agente, WINHTTP_ACCESS_TYPE_NAMED_PROXY, nome,
                                  WINHTTP_NO_PROXY_BYPASS, 0)
                    : WinHttpOpen(agente, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  };
  // A configured proxy is final: if its session fails to open, the null goes back and no other
  // source is tried.
  if (!http.Proxy.empty()) return abrir(proxy.nome.c_str(), L"<local>");
  WINHTTP_PROXY_INFO padrao{};
  if (WinHttpGetDefaultProxyConfiguration(&padrao)) {
    const bool nomeado =
        padrao.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && padrao.lpszProxy != nullptr;
    // The session must be opened before the strings are freed, as `abrir` reads both.
    HINTERNET s = nomeado ? abrir(padrao.lpszProxy, padrao.lpszProxyBypass) : nullptr;
    Liberar(padrao.lpszProxy);
    Liberar(padrao.lpszProxyBypass);
    if (s != nullptr) return s;
  }
  doUsuario = true;
  return WinHttpOpen(agente, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

bool ProxyDoUsuario(HINTERNET sessao, HINTERNET pedido, const std::wstring& url,
                    const std::wstring& host) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return false;
  bool viaProxy = false;
  if (ie.fAutoDetect || ie.lpszAutoConfigUrl != nullptr) {
    WINHTTP_AUTOPROXY_OPTIONS opcoes{};
    // A configuration script set by URL is preferred to detection when both are on; the fixed
    // proxy is looked at only when neither is.
    if (ie.lpszAutoConfigUrl != nullptr) {
      opcoes.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      opcoes.lpszAutoConfigUrl = ie.lpszAutoConfigUrl;
    } else {
      opcoes.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      opcoes.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    opcoes.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (WinHttpGetProxyForUrl(sessao, url.c_str(), &opcoes, &info)) {
      viaProxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY &&
                 info.lpszProxy != nullptr && !Contornado(host, info.lpszProxyBypass);
      // The request is given the decision already taken, direct included, with no bypass list, as
      // the host was checked against it above.
      WINHTTP_PROXY_INFO usado{};
      usado.dwAccessType =
          viaProxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
      usado.lpszProxy = viaProxy ? info.lpszProxy : nullptr;
      WinHttpSetOption(pedido, WINHTTP_OPTION_PROXY, &usado, sizeof usado);
      Liberar(info.lpszProxy);
      Liberar(info.lpszProxyBypass);
    }
  } else if (ie.lpszProxy != nullptr && !Contornado(host, ie.lpszProxyBypass)) {
    WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, ie.lpszProxy, nullptr};
    // Counts as going through the proxy only if WinHTTP took the option; otherwise the request
    // stays direct, as its session is.
    viaProxy = WinHttpSetOption(pedido, WINHTTP_OPTION_PROXY, &info, sizeof info) != 0;
  }
  Liberar(ie.lpszAutoConfigUrl);
  Liberar(ie.lpszProxy);
  Liberar(ie.lpszProxyBypass);
  return viaProxy;
}

}  // namespace atualizador::winhttp
