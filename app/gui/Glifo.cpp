#include "Glifo.h"

#include <array>

namespace atualizador::gui {
namespace {

// The 16 colours of the system palette, in its usual order.
enum Cor : int {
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

constexpr std::array<QRgb, 16> kPaleta = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

constexpr int kLado = 18;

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

}  // namespace

QImage GlifoConfirmar() {
  QImage img(2 * kLado, kLado, QImage::Format_Indexed8);
  img.setColorCount(16);
  for (int i = 0; i < 16; ++i) img.setColor(i, kPaleta[i]);
  img.fill(Oliva);
  for (int x = 0; x < kLado; ++x) {
    for (int y = 0; y < kLado; ++y) {
      if (!NaMarca(x, y)) continue;
      // Enabled: bright upper edge, green body, navy lower edge.
      const int topo = kTopo[x - kPrimeiraColuna];
      const int cor = y == topo ? Lima : (y == topo + kEspessura - 1 ? Marinho : Verde);
      img.setPixel(x, y, cor);
    }
  }
  // Disabled: the mark in grey, with a white shadow one pixel down and to the right.
  for (int x = 0; x < kLado; ++x) {
    for (int y = 0; y < kLado; ++y) {
      if (NaMarca(x, y)) {
        img.setPixel(kLado + x, y, Cinza);
      } else if (x > 0 && y > 0 && NaMarca(x - 1, y - 1)) {
        img.setPixel(kLado + x, y, Branco);
      }
    }
  }
  return img;
}

QPixmap ImagemDoGlifo(const QImage& bitmap, int quantidade, int indice) {
  if (bitmap.isNull() || quantidade < 1) return {};
  const int largura = bitmap.width() / quantidade;
  const QRgb transparente = bitmap.pixel(0, bitmap.height() - 1);
  QImage parte = bitmap.copy(indice * largura, 0, largura, bitmap.height())
                     .convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < parte.height(); ++y) {
    auto* linha = reinterpret_cast<QRgb*>(parte.scanLine(y));
    for (int x = 0; x < parte.width(); ++x) {
      if ((linha[x] | 0xff000000u) == (transparente | 0xff000000u)) linha[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QPixmap::fromImage(parte);
}

}  // namespace atualizador::gui
