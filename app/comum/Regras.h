// Two rules of the desktop windows that both front ends follow.
#pragma once

#include <string>

namespace atualizador::janelas {

// EditPathExit: the install directory in use is the edit box's text less every character of
// code 32 or below at both ends. Nothing else is normalised (a trailing separator, a relative
// path or an empty text stay as typed). UTF-8: every byte of a character beyond ASCII is above
// 127, so the bytes trimmed are exactly those characters.
inline std::string AparaControles(const std::string& texto) {
  std::size_t inicio = 0;
  std::size_t fim = texto.size();
  auto controle = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (inicio < fim && controle(texto[inicio])) ++inicio;
  while (fim > inicio && controle(texto[fim - 1])) --fim;
  return texto.substr(inicio, fim - inicio);
}

// The wait window belongs to the update run from its creation to its release: while the run
// holds it, a close request (the window has no close box, but the system, a window manager or
// an automation tool can still send one) is refused, so that the run never writes into a window
// that is gone. Once released, a close request closes it.
class TravaAguarde {
 public:
  void Prender(bool preso) { preso_ = preso; }
  bool Preso() const { return preso_; }
  bool AceitaFechar() const { return !preso_; }

 private:
  bool preso_ = false;
};

}  // namespace atualizador::janelas
