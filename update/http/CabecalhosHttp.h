// What the update run reads from a server's headers, each parser taking the text as sent: the
// date of a Last-Modified, the ranges of a Content-Range, the target of a Location and its origin.
// All of it is
// outside input (a server, or anyone on the path of plain HTTP): a malformed or absurd value is
// refused, never half-read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atualizador {

// An HTTP date in the form servers send ("Sun, 06 Nov 1994 08:49:37 GMT"), as a file time.
// nullopt for another form or a date outside the years 1970 to 2200 (anything else is a server's
// broken clock or a forgery, and would not fit the file clock's count on every platform).
std::optional<std::filesystem::file_time_type> LerDataHttp(const std::string& texto);

// A Content-Range of a 206: "bytes A-B/T", A <= B, and B < T when T is known ("*" gives -1).
struct FaixaConteudo {
  std::int64_t inicio = 0;
  std::int64_t fim = 0;
  std::int64_t total = -1;
};
std::optional<FaixaConteudo> LerFaixaConteudo(const std::string& texto);

// The Content-Range of a 416: "bytes */T", the size of the whole.
std::optional<std::int64_t> LerFaixaInsatisfeita(const std::string& texto);

// The URL that a Location header names, seen from the URL `atual` that answered it: absolute,
// scheme-relative ("//host/x"), absolute-path ("/x") or relative ("x", against the directory of
// `atual`, without its query). Empty when it names a scheme other than http or https.
std::string ResolverLocalizacao(const std::string& atual, const std::string& local);

// The origin of an http or https URL as "scheme://host:port": scheme and host in lower case, the
// user name and password left out (after the last '@', as LocalizarCredenciais finds them), the
// scheme's port when none is given. Empty for another scheme, an empty host, or a port that is
// not a number from 1 to 65535. Two URLs of one origin reach the same server the same way.
std::string OrigemUrl(const std::string& url);

// The authentication schemes a WWW-Authenticate or Proxy-Authenticate asks for ("Basic", "NTLM",
// ...), in the order given, each once, as sent. `desafios`: the header's values, several joined
// by ", ". A challenge is a scheme, then a token68 ("Negotiate YII...") or parameters
// (realm="a, b"); quoted strings are skipped whole. Nothing for a text that is no such list.
std::vector<std::string> EsquemasDeAutenticacao(std::string_view desafios);
// Whether `desafios` asks for `esquema` (compared without case).
bool PedeEsquema(std::string_view desafios, std::string_view esquema);

}  // namespace atualizador
