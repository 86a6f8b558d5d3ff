// Fetching one file of the update run: `Processa` runs on the user-interface thread and hands the
// transfer to a worker thread of its own, dispatching events until the worker says it is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Configuracao.h"
#include "Download.h"
#include "Interacao.h"

namespace atualizador {

// The three lines shown for every file that cannot be fetched, joined by CR.
extern const char* const kTextoErroDownload;

// What the workers of one run reach: a copy of the settings, taken once at the start of the run,
// and the way to wake the user-interface thread. The run and every record hold it through a
// shared_ptr, so a worker whose thread lives on for a moment after its call has ended (threads
// are never joined) still finds it; the Interacao is reached only until the run lets go of it.
class ContextoAtualizacao {
 public:
  ContextoAtualizacao(Configuracao configuracao, Interacao& interacao);

  const Configuracao& configuracao() const { return configuracao_; }
  // Any thread: makes the user-interface thread test its wait again. Nothing after Soltar.
  void Despertar();
  // User-interface thread: from now on no worker reaches the Interacao.
  void Soltar();

 private:
  const Configuracao configuracao_;
  std::mutex mutex_;
  Interacao* interacao_;
};

// The record that Processa and its worker share, destroyed by whichever lets go last
// (shared_ptr's count is atomic). The inputs are written before the worker starts; Flag and
// TextoErro are written by the worker before it sets FlagThread (release) and read by Processa
// only after it has seen FlagThread set (acquire).
struct TDownloadArquivo {
  std::string TextoErro;
  std::string Diretorio;                // remote directory: starts with "/", no "/" at its end
  std::string Arquivo;                  // file name, the same locally and on the server
  std::string Path;                     // local directory, as the run passes it
  bool Flag = false;                    // the download succeeded
  std::atomic<bool> FlagThread{false};  // the worker has finished
  std::shared_ptr<ContextoAtualizacao> contexto;
  // Progress of the transfer, written by the worker, read for the wait window.
  std::atomic<std::int64_t> recebidos{0};
  std::atomic<std::int64_t> total{-1};
  // Set from any thread to abandon the transfer; the worker sees it within about a second.
  std::atomic<bool> Cancelar{false};
  // What the fetch came to, for the run's summary and log; written like Flag.
  ResultadoDownload Resultado;
};

// The run's side of the downloads: the context the workers reach, the Interacao of the
// user-interface thread, and the count shown in the wait window.
struct ExecucaoDownloads {
  std::shared_ptr<ContextoAtualizacao> contexto;
  Interacao& interacao;
  int numero = 0;          // downloads started so far
  int totalPlanejado = 0;  // downloads the run plans when all succeed
};

// Fetches `Arquivo` from the remote directory `Diretorio` into the local directory `Path`
// (Path + separator + Arquivo), shows the fixed error text when it cannot, and returns whether
// the file was fetched and stored. The file is received under a temporary name beside the
// target and takes the target's place only when complete: on failure any existing file stays
// as it was.
bool Processa(ExecucaoDownloads& execucao, const std::string& Path, const std::string& Diretorio,
              const std::string& Arquivo);

}  // namespace atualizador
