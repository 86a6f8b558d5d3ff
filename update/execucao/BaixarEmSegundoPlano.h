// Fetching one file of the update run in the background: the transfer runs on a worker
// (TrabalhoAoFundo) while the user-interface thread keeps dispatching events and shows its
// progress; the worker is joined before the call returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Configuracao.h"
#include "Dialogos.h"
#include "Download.h"
#include "Espera.h"
#include "EventosAtualizacao.h"
#include "FrenteAtualizacao.h"
#include "GanchosDaExecucao.h"
#include "Manifesto.h"
#include "RegistroAtualizacao.h"

namespace atualizador {

// The three lines shown for every file that cannot be fetched, joined by CR.
extern const char* const kTextoErroDownload;

// The run's side of the downloads: the settings taken at its start, the front end, the cancel
// flag, and the count of downloads shown with each file.
struct ExecucaoDownloads {
  const Configuracao& configuracao;
  FrenteAtualizacao& frente;  // its dialogs, its wait and the run's events
  const std::atomic<bool>* cancelar = nullptr;
  RegistroAtualizacao* registro = nullptr;  // the run's log, when it keeps one
  // The verified manifest when keys are configured: every file is checked against it.
  const Manifesto* manifesto = nullptr;
  // The run's seams (the flush of a complete file, what moves the HTTP exchanges), handed to
  // every fetch; null: the real behaviour.
  const GanchosDaExecucao* ganchos = nullptr;
  int numero = 0;          // downloads started so far
  int totalPlanejado = 0;  // downloads the run plans when all succeed
  // The run's progress as a whole (EventosAtualizacao::Andamento): files over, the bytes of the
  // files over, and the bytes the run is to receive (-1: not known, a run without a manifest).
  int concluidos = 0;
  std::int64_t bytesConcluidos = 0;
  // The most bytes told so far: what is told never goes back (a file ending counts its whole
  // size at once, before the bytes still in flight for the others are added again).
  std::int64_t bytesMostrados = 0;
  std::int64_t bytesTotal = -1;
  std::chrono::steady_clock::time_point inicioAndamento = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ultimoAndamento{};
};

// A file's fetch is over (fetched, found current, or failed): counted with `bytes`, and the
// front end told the run's progress.
void ConcluirArquivo(ExecucaoDownloads& execucao, std::int64_t bytes);

// Tells the front end the run's progress, with `emCurso` bytes of files still in transfer: at
// most about four times a second unless `agora`.
void AvisarAndamento(ExecucaoDownloads& execucao, std::int64_t emCurso, bool agora);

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

namespace atualizador {

// One file of a signed run fetched side by side with others (BaixarLadoALado).
struct TarefaDownload {
  PedidoDownload pedido;
  // Run on the calling thread as soon as the file's transfer is over, with its outcome, before
  // any dialog; may be left empty.
  std::function<void(bool sucesso)> aoTerminar;
};

// Fetches the files at most `simultaneos` at a time, on that many workers, each keeping its
// connection to the server from one file to the next, while this thread keeps dispatching
// events; every worker is joined before the call returns. Each file is told (InicioArquivo,
// FimArquivo) and logged as its transfer starts and ends; the run's progress as a whole
// (Andamento) a few times a second. The first file that fails, and a cancel, stop the transfers
// still running and start no other: then the first file in the list's order that failed (a
// cancel is no failure) gives the one error dialog, once every worker has ended. Returns each
// file's success, in the list's order (false for a file never started).
std::vector<bool> BaixarLadoALado(ExecucaoDownloads& execucao, std::vector<TarefaDownload>& tarefas,
                                  int simultaneos);

}  // namespace atualizador
