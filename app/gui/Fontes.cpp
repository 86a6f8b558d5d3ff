/*
 * Makes the windows' two fonts, each function first registering a shared list of substitutes that
 * Qt tries in order when a family is not installed.
 */
#include "Fontes.h"

#include <QStringList>

namespace atualizador::gui {

void RegistrarSubstitutosDeFontes() {
  // Both font functions call this; the flag makes later calls return at once instead of
  // registering the list again.
  static bool feito = false;
  if (feito) return;
  feito = true;
  const QStringList substitutos = {QStringLiteral("DejaVu Sans Condensed"),
                                   QStringLiteral("Liberation Sans Narrow"),
                                   QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
  QFont::insertSubstitutions(QStringLiteral("Tahoma"), substitutos);
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), substitutos);
}

QFont FonteTahoma(int pixels, bool negrito) {
  RegistrarSubstitutosDeFontes();
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(pixels);
  f.setBold(negrito);
  return f;
}

QFont FonteMsSansSerif() {
  RegistrarSubstitutosDeFontes();
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  return f;
}

}  // namespace atualizador::gui
