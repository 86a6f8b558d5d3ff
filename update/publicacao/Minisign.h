// The publisher's signature in minisign's format: its public keys (the base64 line that starts
// with "RW") and its signature files, both forms (Ed25519 over the file itself, "Ed", and over
// the file's BLAKE2b-512, "ED"), with the trusted comment's own signature.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace atualizador {

// A malformed key or signature file, or a signature that does not verify. what() is a
// Portuguese cause.
class ErroAssinatura : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using IdChave = std::array<std::uint8_t, 8>;

struct ChavePublica {
  IdChave Id{};
  std::array<std::uint8_t, 32> Chave{};
};

struct Assinatura {
  bool PreHash = false;  // "ED": the signature is over the BLAKE2b-512 of the file
  IdChave Id{};
  std::array<std::uint8_t, 64> Valor{};
  std::string ComentarioConfiavel;             // after "trusted comment: ", without the line end
  std::array<std::uint8_t, 64> ValorGlobal{};  // over Valor || ComentarioConfiavel
};

// A key id as minisign shows it: 16 upper-case hexadecimal digits.
std::string DescreverId(const IdChave& id);

// One key: the base64 line of a minisign.pub.
ChavePublica LerChavePublica(std::string_view base64);
// One or more keys separated by blanks (spaces, tabs, line ends). Throws ErroAssinatura for a
// malformed one or for none.
std::vector<ChavePublica> LerChavesPublicas(std::string_view texto);

// A .minisig file: "untrusted comment: ..." line, the signature's base64 line,
// "trusted comment: ..." line, the global signature's base64 line. Lines end with LF (a CR
// before it is dropped); nothing but line ends may follow.
Assinatura LerAssinatura(std::string_view arquivo);

// Returns when a key of `chaves` with the signature's id verifies both the signature of `dados`
// and that of the trusted comment; throws ErroAssinatura otherwise.
void VerificarAssinatura(std::string_view dados, const Assinatura& assinatura,
                         std::span<const ChavePublica> chaves);

}  // namespace atualizador
