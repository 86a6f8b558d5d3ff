// The installed file a delta is applied against: read whole into memory through its handle on a
// thread of its own, and hashed on another as its bytes arrive, while the delta is applied from
// the bytes already there (AplicarDelta's EsperaBase). So neither the read nor the check of the
// base adds to the time the delta takes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "Cripto.h"
#include "PastaSemLigacao.h"

namespace atualizador {

class BaseDoDelta {
 public:
  // Starts reading `tamanho` bytes of `arquivo` and hashing them. Throws std::bad_alloc when
  // there is no memory for them, std::system_error when a thread cannot start.
  BaseDoDelta(ArquivoAberto arquivo, std::int64_t tamanho);
  // Stops both threads at their next piece, and waits for them.
  ~BaseDoDelta();
  BaseDoDelta(const BaseDoDelta&) = delete;
  BaseDoDelta& operator=(const BaseDoDelta&) = delete;

  // The whole buffer; only the bytes Esperar has said are there may be read.
  std::string_view Bytes() const;
  // Waits until the first `n` bytes are there; false when they never will be (the file could not
  // be read, or ended early).
  bool Esperar(std::int64_t n);
  // Waits for the whole file and its hash: its SHA-256, or nullopt when it was not read whole.
  std::optional<DigestoSha256> Sha256();

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

}  // namespace atualizador
