/*
 * Runs the process-wide preparation from the constructor; the destructor undoes only the COM part,
 * and only when the constructor obtained it, so start and release stay paired.
 */
#include "InicioDoProcesso.h"

#include <exception>

#include "ClienteHttp.h"
#include "Cripto.h"
#include "Plataforma.h"

namespace atualizador {

InicioDoProcesso::InicioDoProcesso() {
#ifdef _WIN32
  RestringirBuscaDeBibliotecas();
#endif
  apartamentoCom_ = IniciarApartamentoCom();
  ProtegerMemoriaDoProcesso();
  try {
    InicializarHttp();
  } catch (const std::exception&) {
  }
  try {
    InicializarCripto();
  } catch (const std::exception&) {
  }
}

InicioDoProcesso::~InicioDoProcesso() {
  if (apartamentoCom_) EncerrarApartamentoCom();
}

}  // namespace atualizador
