// A stand-in for two consecutive builds of an executable, for the deltas' tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace atualizador::teste {

// Pieces of code, each ending in a 32-bit address into the data past the code (640 kB). The
// second build grows a function near the start: everything after it moves, and every address
// that points past the change moves with it, so four of every sixteen bytes differ all over the
// file, as in a real rebuild.
inline std::string ExecutavelReconstruido(int versao) {
  std::mt19937 g(11);
  std::mt19937 inserido(12);
  std::string r;
  const std::uint32_t dados = 0x00400000;
  for (int i = 0; i < 40000; ++i) {
    if (versao == 2 && i == 2000) {
      for (int k = 0; k < 300; ++k) r += static_cast<char>(inserido());
    }
    for (int k = 0; k < 12; ++k) r += static_cast<char>(g() % 64);  // few opcodes, repeated
    std::uint32_t endereco = dados + (g() % 4096) * 16;
    if (versao == 2 && i >= 2000) endereco += 0x1000;
    for (int k = 0; k < 4; ++k) r += static_cast<char>(endereco >> (8 * k));
  }
  return r;
}

}  // namespace atualizador::teste
