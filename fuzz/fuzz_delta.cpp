// Applies arbitrary bytes as a delta against a fixed base: the first four bytes (little-endian)
// are the size the manifest would list (below 1 MiB) and, in their top bit, the form (set: Somas,
// else Prefixo), the rest the delta. Whatever it is, nothing past that size comes out, and an
// accepted delta gives exactly that size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Delta.h"

namespace {
void Verificar(bool condicao) {
  if (!condicao) std::abort();
}

// The base of the seeds in fuzz/sementes/fuzz_delta: byte i is i * 7 mod 251.
const std::string& Base() {
  static const std::string base = [] {
    std::string b(65536, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 % 251);
    return b;
  }();
  return base;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 4) return 0;
  std::uint32_t listado = 0;
  std::memcpy(&listado, dados, 4);
  const auto forma =
      (listado >> 31) != 0 ? atualizador::FormaDelta::Somas : atualizador::FormaDelta::Prefixo;
  listado %= 1u << 20;
  std::size_t pos = 4;
  std::int64_t escritos = 0;
  try {
    atualizador::AplicarDelta(
        forma, Base(),
        [&](void* destino, std::size_t n) -> std::int64_t {
          // Fed in small pieces, so that every boundary of the input is tried.
          n = std::min<std::size_t>({n, tamanho - pos, 7});
          std::memcpy(destino, dados + pos, n);
          pos += n;
          return static_cast<std::int64_t>(n);
        },
        [&](const void*, std::size_t n) {
          escritos += static_cast<std::int64_t>(n);
          Verificar(escritos <= listado);
          return true;
        },
        listado);
  } catch (const atualizador::ErroDelta&) {
    Verificar(escritos <= listado);
    return 0;
  }
  Verificar(escritos == listado);
  return 0;
}
