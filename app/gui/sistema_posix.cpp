#include <QApplication>

#include "Sistema.h"

namespace atualizador::gui {

void BeepPadrao() {
  QApplication::beep();
}

ApartamentoCom::ApartamentoCom() = default;
ApartamentoCom::~ApartamentoCom() = default;

}  // namespace atualizador::gui
