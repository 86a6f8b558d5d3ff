// The publisher's list of the published files: version, expiry, and for each file its SHA-256,
// size and path on the server. UTF-8 text with LF line ends, exactly:
//
//   versao 2026121401
//   expira 2027-01-14T00:00:00Z
//   <sha256, 64 lower-case hex> <size in bytes> <path>
//   <delta's sha256> <delta's size> <path>.delta-<base's sha256>
//   <delta's sha256> <delta's size> <path>.somas-<base's sha256>
//   ...
//
// <path> is the remote directory without its first "/", a "/" and the file name, each path once.
// Under a file's line come its deltas, none or more (see Delta.h): each is served beside the file,
// under the name on its line, and turns the file's earlier version whose SHA-256 ends that name
// (the base) into the file; ".delta-" names the form Prefixo, ".somas-" the form Somas. A
// delta's line has the form of a file's, so a program that knows no deltas (or not the form
// Somas) reads it as one more published file that none of its runs asks for, and ignores it.
// A path ending in ".delta-" or ".somas-" and 64 lower-case hex digits is a delta's, and must
// follow its own file's line (or that file's other deltas); a file has at most one delta of each
// form from a base (the path says both), and its deltas of the form Prefixo come before those of
// the form Somas (else a program that knows only the first would find one of its deltas under
// what it takes for another file).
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
#include "Delta.h"

namespace atualizador {

// A malformed manifest; what() names the line and what is wrong, in Portuguese.
class ErroManifesto : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A delta of a published file, from one earlier version of it.
struct DeltaManifesto {
  DigestoSha256 Base{};    // the earlier version's SHA-256
  DigestoSha256 Sha256{};  // the delta's own
  std::int64_t Tamanho = 0;
  FormaDelta Forma = FormaDelta::Prefixo;
};

struct ArquivoManifesto {
  DigestoSha256 Sha256{};
  std::int64_t Tamanho = 0;
  std::string Caminho;
  std::vector<DeltaManifesto> Deltas = {};

  // The delta of that form from the version whose SHA-256 is `base`, or nullptr.
  const DeltaManifesto* DeltaDe(const DigestoSha256& base, FormaDelta forma) const;
};

// Where a file's delta from `base` is on the server, as its line lists it: the file's path,
// ".delta-" (".somas-" for the form Somas) and the base's SHA-256.
std::string CaminhoDoDelta(std::string_view caminho, const DigestoSha256& base,
                           FormaDelta forma = FormaDelta::Prefixo);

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
