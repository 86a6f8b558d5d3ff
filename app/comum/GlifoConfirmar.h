// The check-mark glyph of "Downloads" and "Criar arquivo Parâmetros": one 16-colour bitmap of
// 36 x 18 pixels holding two 18 x 18 images side by side, the first for the enabled button, the
// second for the disabled one. The colour of the lower-left pixel (olive) is transparent.
#pragma once

#include <array>
#include <cstdint>

namespace atualizador::janelas {

inline constexpr int kLadoGlifo = 18;
inline constexpr int kLarguraGlifo = 2 * kLadoGlifo;
inline constexpr int kImagensGlifo = 2;

struct Rgb {
  std::uint8_t r, g, b;
};

// The 16 colours of the system palette, in its usual order.
extern const std::array<Rgb, 16> kPaletaGlifo;

// The bitmap as palette indices, row by row from the top, kLarguraGlifo per row.
using PixelsGlifo = std::array<std::uint8_t, kLarguraGlifo * kLadoGlifo>;
const PixelsGlifo& GlifoConfirmar();

}  // namespace atualizador::janelas
