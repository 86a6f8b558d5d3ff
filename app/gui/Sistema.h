// What the desktop program needs of the operating system itself (sistema_posix.cpp).
#pragma once

namespace atualizador::gui {

// The system's default beep (on Windows, the message beep of type 0).
void BeepPadrao();

}  // namespace atualizador::gui
