// Fonts and colours of the windows. Sizes are in pixels, as the windows' layout is.
#pragma once

#include <QColor>
#include <QFont>

namespace atualizador::gui {

inline const QColor kMarinho(0, 0, 128);

// Substitutes for the Windows fonts where they are missing, of about the same width.
void RegistrarSubstitutosDeFontes();

QFont FonteTahoma(int pixels, bool negrito = false);  // "Tahoma"
QFont FonteMsSansSerif();                             // "MS Sans Serif", 11 pixels

}  // namespace atualizador::gui
