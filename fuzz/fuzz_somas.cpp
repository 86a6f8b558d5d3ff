// Makes the form Somas of a delta between two arbitrary files and applies it back: the first two
// bytes (little-endian) are the earlier file's size, the rest the two files one after the other.
// Whatever they are, the delta gives the second file exactly. The suffix array the publisher
// searches is checked against the order of the suffixes on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Delta.h"
#include "VetorDeSufixos.h"

namespace {
void Verificar(bool condicao) {
  if (!condicao) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho < 2) return 0;
  std::uint16_t n = 0;
  std::memcpy(&n, dados, 2);
  const std::string_view resto(reinterpret_cast<const char*>(dados) + 2, tamanho - 2);
  const std::string_view base = resto.substr(0, std::min<std::size_t>(n, resto.size()));
  const std::string_view novo = resto.substr(base.size());
  const auto sufixos = atualizador::VetorDeSufixos(base);
  Verificar(sufixos.size() == base.size());
  for (std::size_t i = 1; i < sufixos.size(); ++i) {
    Verificar(base.substr(static_cast<std::size_t>(sufixos[i - 1])) <
              base.substr(static_cast<std::size_t>(sufixos[i])));
  }
  const std::string delta = atualizador::CriarDeltaDeSomas(base, novo);
  const std::string resultado = atualizador::AplicarDelta(
      atualizador::FormaDelta::Somas, base, delta, static_cast<std::int64_t>(novo.size()));
  Verificar(resultado == novo);
  return 0;
}
