// Whoever runs an update (the desktop window, atualizador-cli, the tests): the dialogs, the wait
// window and the run's events, in one object.
#pragma once

#include "Dialogos.h"
#include "Espera.h"
#include "EventosAtualizacao.h"

namespace atualizador {

class FrenteAtualizacao : public Dialogos, public Espera, public EventosAtualizacao {};

}  // namespace atualizador
