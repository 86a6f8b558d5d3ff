// What every program of the project does first, once, on the thread that will be its
// user-interface thread, before any other thread exists.
#pragma once

namespace atualizador {

// In this order: on Windows, DLLs loaded by name come from the system directory only (before
// anything loads one) and COM is initialised for this thread as a single-threaded apartment (the
// desktop shortcuts are made through the shell's COM objects on it); the process's memory is kept
// out of crash dumps (it will hold the central password); the HTTP and the crypto libraries are
// prepared (a failure there is not fatal: it shows again at the first download or signature).
// COM is released when the object goes: it lives as long as the program's main function.
class InicioDoProcesso {
 public:
  InicioDoProcesso();
  ~InicioDoProcesso();
  InicioDoProcesso(const InicioDoProcesso&) = delete;
  InicioDoProcesso& operator=(const InicioDoProcesso&) = delete;

 private:
  bool apartamentoCom_ = false;
};

}  // namespace atualizador
