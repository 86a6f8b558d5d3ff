// The WinHTTP client's choice of a proxy (ClienteHttp.h), and the texts as WinHTTP takes them:
// HttpProxy when it is set, else WinHTTP's own setting, else the user's Internet Options (a PAC
// script, automatic detection or a named proxy), each with its bypass list applied here, so that
// the program knows where each request goes; and the scheme a proxy's challenge is answered
// with.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>

#include "Configuracao.h"

namespace atualizador::winhttp {

// UTF-8 as the UTF-16 WinHTTP speaks, and back.
std::wstring Largo(const std::string& utf8);
std::string Estreito(const std::wstring& w);
// "%XX" as the byte it encodes; anything else as it is.
std::string Decodificar(const std::string& s);

// The proxy of HttpProxy as WinHTTP takes it ("host:port") and its user name and password,
// decoded, when it carries them ("http://user:password@host:port/").
struct Proxy {
  std::wstring nome;
  bool credenciais = false;
  std::wstring usuario;
  std::wstring senha;
};

// The proxy of HttpProxy ("http://user:password@host:port/"), its credentials decoded.
Proxy DecomporProxy(const std::string& texto);

// The scheme to answer a proxy's challenge with, among those it offers: with a user name and
// password, the strongest one; without, only NTLM or Negotiate, with the logged-on user's own
// credentials. 0 when there is none to offer.
DWORD EsquemaParaOProxy(DWORD oferecidos, bool credenciais);

// The session: through HttpProxy when it is set (names without a dot, "<local>", go direct);
// else through WinHTTP's own setting (`netsh winhttp set proxy`) when it names a proxy, its
// bypass list applied; else direct, each request then given the user's Internet Options proxy
// by ProxyDoUsuario. `viaProxy` tells whether the request to `host` goes through a proxy.
HINTERNET AbrirSessao(const ConfiguracaoHttp& http, const Proxy& proxy, const std::wstring& host,
                      bool& doUsuario, bool& viaProxy);

// The user's Internet Options for the request to `url` (to `host`): a PAC script (named, or
// found by automatic detection) asked which proxy serves it, or the proxy written there, its
// bypass list applied; nothing when they say direct. True when the request goes through a
// proxy.
bool ProxyDoUsuario(HINTERNET sessao, HINTERNET pedido, const std::wstring& url,
                    const std::wstring& host);

}  // namespace atualizador::winhttp
