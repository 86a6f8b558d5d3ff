// How the user-interface thread waits for a worker while the front end stays alive: it keeps
// dispatching its events, so other handlers may run nested inside a wait.
#pragma once

#include <functional>

namespace atualizador {

class Espera {
 public:
  virtual ~Espera() = default;

  // Dispatches the pending events once and returns as soon as the queue is empty.
  virtual void ProcessarEventos() = 0;
  // Dispatches events until pronto() is true. It sleeps while nothing happens: it wakes for an
  // event, or when another thread calls Despertar, and tests pronto() again.
  virtual void ProcessarEventosAte(const std::function<bool()>& pronto) = 0;
  // Any thread: makes a ProcessarEventosAte in progress test its condition again.
  virtual void Despertar() = 0;
};

}  // namespace atualizador
