/*
 * Sounds the default beep by handing the request to Qt.
 */
#include <QApplication>

#include "Sistema.h"

namespace atualizador::gui {

void BeepPadrao() {
  QApplication::beep();
}

}  // namespace atualizador::gui
