// What the desktop program needs of the operating system itself (sistema_posix.cpp).
#pragma once

namespace atualizador::gui {

// The system's default beep (on Windows, the message beep of type 0).
void BeepPadrao();

// COM initialised for the calling thread as a single-threaded apartment, for as long as the
// object lives (the desktop shortcuts are made through COM on the user-interface thread).
// Nothing to do on systems without COM.
class ApartamentoCom {
 public:
  ApartamentoCom();
  ~ApartamentoCom();
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;

  bool Iniciado() const { return iniciado_; }

 private:
  bool iniciado_ = false;
};

}  // namespace atualizador::gui
