// Work done on a thread of its own while the user-interface thread keeps answering: the one way
// the update run works in the background (a file's transfer, the hashing of the installed files,
// the manifest's fetch).
//
// The work starts when the object is made. Esperar dispatches the front end's events until it is
// done and gives its result, or throws what it threw. The worker is joined on every way out (the
// destructor first sets the stop flag the work was given), so it never outlives what it reaches.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "Espera.h"

namespace atualizador {

template <class Resultado>
class TrabalhoAoFundo {
 public:
  // `trabalho` runs on the worker with the stop flag, set when the caller gives up on it; it may
  // call espera.Despertar() to have Esperar's `aCada` run (for progress).
  TrabalhoAoFundo(Espera& espera, std::function<Resultado(const std::atomic<bool>& parar)> trabalho)
      : espera_(espera), trabalho_(std::move(trabalho)) {
    trabalhador_ = std::jthread([this]() noexcept { Trabalhar(); });
  }
  ~TrabalhoAoFundo() { Parar(); }
  TrabalhoAoFundo(const TrabalhoAoFundo&) = delete;
  TrabalhoAoFundo& operator=(const TrabalhoAoFundo&) = delete;

  // Dispatches events until the work is done, running `aCada` on this thread each time it wakes
  // (an event, or the worker's Despertar); then joins the worker and returns its result or throws
  // its exception. An exception of the dispatch itself stops the work, joins it and goes on up.
  Resultado Esperar(const std::function<void()>& aCada = {}) {
    try {
      espera_.ProcessarEventosAte([&] {
        if (pronto_.load(std::memory_order_acquire)) return true;
        if (aCada) aCada();
        return false;
      });
    } catch (...) {
      Parar();
      throw;
    }
    if (trabalhador_.joinable()) trabalhador_.join();
    if (falha_) std::rethrow_exception(falha_);
    return std::move(*resultado_);
  }

  // Tells the work to stop and waits for it; its result, if any, is dropped.
  void Parar() noexcept {
    parar_.store(true);
    if (trabalhador_.joinable()) trabalhador_.join();
  }

 private:
  void Trabalhar() noexcept {
    try {
      resultado_.emplace(trabalho_(parar_));
    } catch (...) {
      falha_ = std::current_exception();
    }
    // Everything above is written before `pronto_` (release), read after it (acquire).
    pronto_.store(true, std::memory_order_release);
    try {
      espera_.Despertar();
    } catch (...) {
    }
  }

  Espera& espera_;
  std::function<Resultado(const std::atomic<bool>&)> trabalho_;
  std::optional<Resultado> resultado_;
  std::exception_ptr falha_;
  std::atomic<bool> parar_{false};
  std::atomic<bool> pronto_{false};
  std::jthread trabalhador_;  // last: started once everything it reaches exists
};

}  // namespace atualizador
