// Fetching one file of the update run in the background: the transfer runs on a worker
// (TrabalhoAoFundo) while the user-interface thread keeps dispatching events and shows its
// progress; the worker is joined before the call returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "Configuracao.h"
#include "Dialogos.h"
#include "Download.h"
#include "Espera.h"
#include "EventosAtualizacao.h"
#include "Manifesto.h"
#include "RegistroAtualizacao.h"

namespace atualizador {

// The three lines shown for every file that cannot be fetched, joined by CR.
extern const char* const kTextoErroDownload;

// The run's side of the downloads: the settings taken at its start, the front end, the cancel
// flag, and the count of downloads shown with each file.
struct ExecucaoDownloads {
  const Configuracao& configuracao;
  Dialogos& dialogos;
  Espera& espera;
  EventosAtualizacao& eventos;
  const std::atomic<bool>* cancelar = nullptr;
  RegistroAtualizacao* registro = nullptr;  // the run's log, when it keeps one
  // The verified manifest when keys are configured: every file is checked against it.
  const Manifesto* manifesto = nullptr;
  int numero = 0;          // downloads started so far
  int totalPlanejado = 0;  // downloads the run plans when all succeed
};

// Fetches one file in the background: the request (MontarPedido) is carried out on a worker
// thread while this thread keeps dispatching events, and the worker is joined before the call
// returns. Shows the fixed error text when the file cannot be fetched, and returns whether it was
// fetched and stored. The file is received into a part file in the updater's folder and takes
// the target's place only when complete: on failure any existing file stays as it was.
// `antesDoDialogo`, when given, is called once the transfer is over, before any error dialog,
// with its outcome: what must be settled before the person is asked anything (the kept
// executable put back) is settled there.
bool BaixarEmSegundoPlano(ExecucaoDownloads& execucao, const PedidoDownload& pedido,
                          const std::function<void(bool sucesso)>& antesDoDialogo = {});

}  // namespace atualizador
