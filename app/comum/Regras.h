// Two rules of the desktop windows that both front ends follow.
#pragma once

#include <string>

namespace atualizador::janelas {

// EditPathExit: the install directory in use is the edit box's text less every character of
// code 32 or below at both ends. Nothing else is normalised (a trailing separator, a relative
// path or an empty text stay as typed). UTF-16, as both toolkits hold their texts.
inline std::u16string AparaControles(const std::u16string& texto) {
  std::size_t inicio = 0;
  std::size_t fim = texto.size();
  while (inicio < fim && texto[inicio] <= 32) ++inicio;
  while (fim > inicio && texto[fim - 1] <= 32) --fim;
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
