// The cryptographic primitives of the update run, all from libgcrypt: SHA-256 of the published
// files (fed while their bytes arrive), BLAKE2b-512 and Ed25519 for the publisher's signature.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "PastaSemLigacao.h"

namespace atualizador {

// libgcrypt is missing, too old or failed.
class ErroCripto : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks the library's version and finishes its initialisation. Called at program start-up;
// every function below also calls it, so a late first use works too. Throws ErroCripto.
void InicializarCripto();

using DigestoSha256 = std::array<std::uint8_t, 32>;

// SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Adicionar(const void* dados, std::size_t tamanho);
  void Adicionar(std::string_view dados) { Adicionar(dados.data(), dados.size()); }
  // The digest of everything added so far; afterwards the object starts again, empty.
  DigestoSha256 Final();

 private:
  void* contexto_;
};

// SHA-256 of the bytes handed to it, in order, computed on a thread of its own while the caller
// goes on making them: what the caller hands is copied into pieces of 1 MiB, and it waits only
// when a few pieces are already waiting.
class Sha256AoLado {
 public:
  Sha256AoLado();
  ~Sha256AoLado();
  Sha256AoLado(const Sha256AoLado&) = delete;
  Sha256AoLado& operator=(const Sha256AoLado&) = delete;

  void Adicionar(const void* dados, std::size_t tamanho);
  // The digest of everything added; called once, last.
  DigestoSha256 Final();

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// The digest of a whole text.
DigestoSha256 CalcularSha256(std::string_view dados);
std::array<std::uint8_t, 64> CalcularBlake2b512(std::string_view dados);

// Whether `assinatura` (R || S, 64 bytes) is the Ed25519 signature of `mensagem` by `chave`
// (32 bytes). A malformed key or signature does not verify.
bool VerificarEd25519(std::span<const std::uint8_t, 32> chave,
                      std::span<const std::uint8_t, 64> assinatura, std::string_view mensagem);

// The digest of a file's contents, read in pieces; its size in `tamanho` when given. Throws
// std::runtime_error with a Portuguese cause when it cannot be read.
DigestoSha256 CalcularSha256DeArquivo(const std::filesystem::path& arquivo,
                                      std::int64_t* tamanho = nullptr);

// The digest of an open file's contents, read from its start through the handle; its size in
// `tamanho` when given. nullopt when it cannot be read or `parar` was set meanwhile.
std::optional<DigestoSha256> CalcularSha256DoArquivo(ArquivoAberto& arquivo,
                                                     std::int64_t* tamanho = nullptr,
                                                     const std::atomic<bool>* parar = nullptr);

// Whether the open file is, byte for byte, `tamanho` bytes whose SHA-256 is `sha256`: its size
// is looked at first (a file of another size is never hashed), then its contents hashed from its
// start through the handle. False when it cannot be read or `parar` was set meanwhile.
bool ConfereTamanhoESha256(ArquivoAberto& arquivo, std::int64_t tamanho,
                           const DigestoSha256& sha256, const std::atomic<bool>* parar = nullptr);

// A SHA-256 written as 64 lower-case hexadecimal digits; nullopt for anything else.
std::optional<DigestoSha256> LerSha256Hexadecimal(std::string_view texto);

// Lower-case hexadecimal, two digits a byte.
inline std::string Hexadecimal(std::span<const std::uint8_t> bytes) {
  static const char kDigitos[] = "0123456789abcdef";
  std::string r;
  r.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    r += kDigitos[b >> 4];
    r += kDigitos[b & 15];
  }
  return r;
}

}  // namespace atualizador
