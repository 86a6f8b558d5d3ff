// The program's message loop, and the nested loops that run inside a handler (an update run's
// wait): one way of dispatching a message for all of them.
#pragma once

#include <windows.h>

namespace atualizador::win {

// Dispatches one message as the program's loop does: keyboard navigation of the window it is
// for (IsDialogMessage), else translated and dispatched. A WM_QUIT is kept for the main loop.
void DespacharMensagem(MSG& mensagem);
// Dispatches the messages waiting in the queue, and returns once it is empty (or a WM_QUIT came).
void DespacharPendentes();
// Whether a WM_QUIT came through a nested loop; its exit code.
bool SaidaPedida(int& codigo);

}  // namespace atualizador::win
