// The check-mark glyph of "Downloads" and "Criar arquivo Parâmetros": one 16-colour bitmap of
// 36 x 18 pixels holding two 18 x 18 images side by side, the first for the enabled button, the
// second for the disabled one. The colour of the lower-left pixel (olive) is transparent.
#pragma once

#include <QImage>
#include <QPixmap>

namespace atualizador::gui {

// The bitmap itself, as an indexed image with a 16-entry colour table.
QImage GlifoConfirmar();

// Image `indice` (0 enabled, 1 disabled) of a bitmap that holds `quantidade` square images side
// by side, with the colour of the bitmap's lower-left pixel made transparent.
QPixmap ImagemDoGlifo(const QImage& bitmap, int quantidade, int indice);

}  // namespace atualizador::gui
