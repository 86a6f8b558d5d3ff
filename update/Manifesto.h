// The publisher's list of the published files: version, expiry, and for each file its SHA-256,
// size and path on the server. UTF-8 text with LF line ends, exactly:
//
//   versao 2026121401
//   expira 2027-01-14T00:00:00Z
//   <sha256, 64 lower-case hex> <size in bytes> <path>
//   ...
//
// <path> is the remote directory without its first "/", a "/" and the file name, each path once.
// Anything else is refused, so that a manifest that is read back and written again gives the
// same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Cripto.h"

namespace atualizador {

// A malformed manifest; what() names the line and what is wrong, in Portuguese.
class ErroManifesto : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ArquivoManifesto {
  DigestoSha256 Sha256{};
  std::int64_t Tamanho = 0;
  std::string Caminho;
};

struct Manifesto {
  std::uint64_t Versao = 0;
  std::int64_t Expira = 0;  // seconds since 1970-01-01T00:00:00Z
  std::vector<ArquivoManifesto> Arquivos;

  // The entry of a path, or nullptr.
  const ArquivoManifesto* Procurar(std::string_view caminho) const;
};

Manifesto LerManifesto(std::string_view texto);
// Throws ErroManifesto when `manifesto` could not be read back (a path that is not allowed, one
// listed twice, an expiry outside the years 1970 to 9999).
std::string EscreverManifesto(const Manifesto& manifesto);

// "YYYY-MM-DDTHH:MM:SSZ", for the years 1970 to 9999.
std::string FormatarInstanteUtc(std::int64_t segundos);
std::optional<std::int64_t> LerInstanteUtc(std::string_view texto);

// Whether `caminho` may be listed: "/"-separated names, none empty, "." or "..", no "\", no
// blank, no control character.
bool CaminhoDeManifestoValido(std::string_view caminho);

}  // namespace atualizador
