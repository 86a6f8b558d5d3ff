/*
 * Turns the glyph's palette and pixel indices into a Qt image, and cuts one image out of such a
 * strip with its background made transparent.
 */
#include "Glifo.h"

#include "GlifoConfirmar.h"

namespace atualizador::gui {

QImage GlifoConfirmar() {
  using namespace atualizador::janelas;
  QImage img(kLarguraGlifo, kLadoGlifo, QImage::Format_Indexed8);
  img.setColorCount(static_cast<int>(kPaletaGlifo.size()));
  for (std::size_t i = 0; i < kPaletaGlifo.size(); ++i) {
    const Rgb c = kPaletaGlifo[i];
    img.setColor(static_cast<int>(i), qRgb(c.r, c.g, c.b));
  }
  const PixelsGlifo& pixels = janelas::GlifoConfirmar();
  for (int y = 0; y < kLadoGlifo; ++y) {
    // The indices are stored row by row: with 36 columns, x = 2 and y = 1 read entry 38.
    for (int x = 0; x < kLarguraGlifo; ++x) img.setPixel(x, y, pixels[y * kLarguraGlifo + x]);
  }
  return img;
}

QPixmap ImagemDoGlifo(const QImage& bitmap, int quantidade, int indice) {
  if (bitmap.isNull() || quantidade < 1) return {};
  // A 36-pixel strip of 2 images gives 18, so image 1 starts at column 18.
  const int largura = bitmap.width() / quantidade;
  const QRgb transparente = bitmap.pixel(0, bitmap.height() - 1);
  QImage parte = bitmap.copy(indice * largura, 0, largura, bitmap.height())
                     .convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < parte.height(); ++y) {
    auto* linha = reinterpret_cast<QRgb*>(parte.scanLine(y));
    for (int x = 0; x < parte.width(); ++x) {
      // Alpha is forced to opaque on both sides, so only the colour is compared.
      if ((linha[x] | 0xff000000u) == (transparente | 0xff000000u)) linha[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QPixmap::fromImage(parte);
}

}  // namespace atualizador::gui
