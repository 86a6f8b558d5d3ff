#include "GlifoConfirmar.h"

namespace atualizador::janelas {
namespace {

enum Cor : std::uint8_t {
  Preto,
  Bordo,
  Verde,
  Oliva,
  Marinho,
  Purpura,
  Cerceta,
  Cinza,
  Prata,
  Vermelho,
  Lima,
  Amarelo,
  Azul,
  Fucsia,
  Agua,
  Branco
};

// The mark, column by column: the row of its upper edge in each column from 3 to 15. Each
// column is three pixels thick: the upper edge, the body and the lower edge.
constexpr int kPrimeiraColuna = 3;
constexpr std::array<int, 13> kTopo = {8, 9, 10, 11, 12, 11, 10, 8, 7, 6, 5, 4, 3};
constexpr int kEspessura = 3;

bool NaMarca(int x, int y) {
  const int i = x - kPrimeiraColuna;
  if (i < 0 || i >= static_cast<int>(kTopo.size())) return false;
  return y >= kTopo[i] && y < kTopo[i] + kEspessura;
}

PixelsGlifo Desenhar() {
  PixelsGlifo p;
  p.fill(Oliva);
  auto pixel = [&p](int x, int y) -> std::uint8_t& { return p[y * kLarguraGlifo + x]; };
  for (int x = 0; x < kLadoGlifo; ++x) {
    for (int y = 0; y < kLadoGlifo; ++y) {
      if (NaMarca(x, y)) {
        // Enabled: bright upper edge, green body, navy lower edge.
        const int topo = kTopo[x - kPrimeiraColuna];
        pixel(x, y) = y == topo ? Lima : (y == topo + kEspessura - 1 ? Marinho : Verde);
        // Disabled: the mark in grey...
        pixel(kLadoGlifo + x, y) = Cinza;
      } else if (x > 0 && y > 0 && NaMarca(x - 1, y - 1)) {
        // ... with a white shadow one pixel down and to the right.
        pixel(kLadoGlifo + x, y) = Branco;
      }
    }
  }
  return p;
}

}  // namespace

const std::array<Rgb, 16> kPaletaGlifo = {{{0, 0, 0},
                                           {128, 0, 0},
                                           {0, 128, 0},
                                           {128, 128, 0},
                                           {0, 0, 128},
                                           {128, 0, 128},
                                           {0, 128, 128},
                                           {128, 128, 128},
                                           {192, 192, 192},
                                           {255, 0, 0},
                                           {0, 255, 0},
                                           {255, 255, 0},
                                           {0, 0, 255},
                                           {255, 0, 255},
                                           {0, 255, 255},
                                           {255, 255, 255}}};

const PixelsGlifo& GlifoConfirmar() {
  static const PixelsGlifo pixels = Desenhar();
  return pixels;
}

}  // namespace atualizador::janelas
