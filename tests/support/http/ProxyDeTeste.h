// A real HTTP proxy on loopback for the tests, started by proxy_teste.py (next to this file):
// tinyproxy, open or asking for Basic authentication with kUsuarioProxy and kSenhaProxy, or squid
// asking for NTLM (its fake helper takes any user name and password). On Linux the object starts
// it and stops it; a Windows test program under Wine gets the three that
// wine-teste --com-proxies starts (a Windows program cannot start a Linux one).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace atualizador::teste {

// The proxy's user name and password. tinyproxy takes letters, digits, '-', '.' and '_' alone.
inline constexpr const char* kUsuarioProxy = "usuario-do-proxy";
inline constexpr const char* kSenhaProxy = "S3nha-do.Proxy_9";

class ProxyDeTeste {
 public:
  enum class Autenticacao { Nenhuma, Basic, Ntlm };
  explicit ProxyDeTeste(Autenticacao autenticacao);
  ~ProxyDeTeste();
  ProxyDeTeste(const ProxyDeTeste&) = delete;
  ProxyDeTeste& operator=(const ProxyDeTeste&) = delete;

  // Whether the proxy is there (on Windows: whether wine-teste started it).
  bool Existe() const { return !endereco_.empty(); }
  // "127.0.0.2:<port>" (proxy_teste.py says why not the server's 127.0.0.1).
  const std::string& Endereco() const { return endereco_; }
  // "http://127.0.0.2:<port>", with `usuario`:`senha`@ when given.
  std::string Url(const std::string& usuario = {}, const std::string& senha = {}) const;
  // What the proxy logged so far: a line per request it handled (tinyproxy's log names the
  // request; squid's access log also its result, TCP_DENIED/407 or TCP_MISS/200, and the user).
  std::string Log() const;

 private:
  std::string endereco_;
  std::filesystem::path dir_;  // its configuration and log
#ifndef _WIN32
  pid_t pid_ = -1;
#endif
};

}  // namespace atualizador::teste
