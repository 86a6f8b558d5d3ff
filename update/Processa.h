// Fetching one file of the update run: `Processa` runs on the user-interface thread and hands the
// transfer to a worker thread of its own, dispatching events until the worker says it is done,
// then joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

// One download of the run: where the file comes from and where it goes.
struct ArquivoDownload {
  std::string Diretorio;  // remote directory: starts with "/", no "/" at its end
  std::string Path;       // local directory, as the run builds it
  std::string Arquivo;    // file name, the same locally and on the server
  // Where the installed copy is when it is not in its place (the old executable, kept aside
  // while it is deleted): its size and time decide whether the server is asked conditionally.
  std::filesystem::path Instalado;
  // Where the updater keeps this file's own files (ArquivosDoAtualizador); empty: the local
  // directory's.
  std::filesystem::path Apoio;
  // Called once the transfer is over, before any error dialog, with its outcome: what must be
  // settled before the person is asked anything (the kept executable put back) is settled here.
  std::function<void(bool sucesso)> AntesDoDialogo;
};

// The record that Processa and its worker share (shared_ptr: whichever lets go last destroys
// it). The inputs are written before the worker starts; Flag, TextoErro and resultado are written
// by the worker before it sets FlagThread (release) and read by Processa only after it has seen
// FlagThread set (acquire).
struct TDownloadArquivo {
  std::string TextoErro;
  std::string Diretorio;
  std::string Arquivo;
  std::string Path;
  std::filesystem::path Instalado;
  std::filesystem::path Apoio;
  bool Flag = false;                    // the download succeeded
  std::atomic<bool> FlagThread{false};  // the worker has finished
  ResultadoDownload Resultado;          // what happened, cause included; written like Flag
  // What the worker reaches; both outlive it, since Processa joins it before returning.
  const Configuracao* configuracao = nullptr;
  Espera* espera = nullptr;
  const std::atomic<bool>* cancelar = nullptr;  // the run's: set from any thread to abandon it
  const Manifesto* manifesto = nullptr;         // the run's verified manifest, if any
  // Progress of the transfer, written by the worker, read for the front end.
  std::atomic<std::int64_t> recebidos{0};
  std::atomic<std::int64_t> total{-1};
};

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

// Fetches arquivo.Arquivo from the remote directory into the local directory (Path + separator +
// Arquivo), shows the fixed error text when it cannot, and returns whether the file was fetched
// and stored. The file is received into a part file in the updater's folder and takes
// the target's place only when complete: on failure any existing file stays as it was.
bool Processa(ExecucaoDownloads& execucao, const ArquivoDownload& arquivo);

}  // namespace atualizador
