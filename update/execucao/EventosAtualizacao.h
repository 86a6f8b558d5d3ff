// What an update run tells its front end as it goes: the window maps these events onto its
// buttons, status line and wait window; atualizador-cli onto its progress lines; the tests record
// them. Every member runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "Download.h"

namespace atualizador {

enum class ResultadoAtualizacao {
  Sucesso,            // every download succeeded (the success message was shown)
  FalhaDownload,      // at least one file could not be fetched (its error was shown)
  DiretorioInvalido,  // the install directory neither exists nor could be created
  ExecutavelEmUso,    // the old executable could not be deleted; nothing was fetched
  Cancelada,          // the cancel flag was set: the run stopped, no shortcut was written
  ManifestoRecusado,  // keys are set and the signed manifest was refused; nothing was touched
  EmAndamento,        // another run holds the directory's lock: nothing was touched
  Interrompida,       // an exception left the run (only seen by FimExecucao: it propagates)
};

// The status line while the old executable is deleted.
inline constexpr const char* kTextoExcluindoExecutavel = "Excluindo o executável atual...";
// The status line while the installed files are compared with the signed manifest.
inline constexpr const char* kTextoConferindoArquivos = "Conferindo arquivos...";

// A file of the run as it starts: its name, its place in the run and the downloads planned.
struct ArquivoEmCurso {
  std::string nome;
  int numero = 0;
  int total = 0;
};

// The run's downloads as a whole, for the wait window's bar and its line under the file's name.
struct AndamentoExecucao {
  int arquivosConcluidos = 0;    // files whose fetch is over, those found current included
  int arquivosTotal = 0;         // the downloads the run plans
  std::int64_t bytes = 0;        // bytes received so far, those of finished files by their size
  std::int64_t bytesTotal = -1;  // from the signed manifest; -1 when not known
  int segundosRestantes = -1;    // an estimate; -1 while there is none

  // Where the bar stands, 0 to 100: by bytes when their total is known, else by files.
  int Posicao() const;
};

// "12 de 85 arquivos — 48,2 MB de 301,7 MB — cerca de 1 min": the counts that are known, in
// Portuguese (MB of 1,000,000 bytes, a decimal comma).
std::string TextoAndamento(const AndamentoExecucao& andamento);

class EventosAtualizacao {
 public:
  virtual ~EventosAtualizacao() = default;

  // The run has begun its work: "Downloads" and "Fechar" off, the wait window up.
  virtual void InicioExecucao(int totalPlanejado) = 0;
  // With keys configured, the signed manifest's files are fetched first, both at once, before
  // anything is touched: `arquivo` names the manifest ("manifesto.txt") for the wait window;
  // empty once the fetch is over, whatever way. Events are dispatched while it lasts.
  virtual void BuscandoManifesto(const std::string& arquivo) = 0;
  // The old executable is being deleted (true) or that is over (false): the status line.
  virtual void ExcluindoExecutavel(bool emCurso) = 0;
  // The installed files are being compared with the signed manifest (true) or that is over
  // (false): the status line. Events are dispatched while it lasts.
  virtual void ConferindoArquivos(bool emCurso) = 0;
  virtual void InicioArquivo(const ArquivoEmCurso& arquivo) = 0;
  // Bytes received of the current file; total is -1 while unknown. At most about ten a second.
  // Files fetched side by side have no current file: only Andamento is told.
  virtual void Progresso(std::int64_t recebidos, std::int64_t total) = 0;
  // The run's downloads as a whole: at most about four times a second, and as each file ends.
  virtual void Andamento(const AndamentoExecucao&) {}
  // The current file's outcome, with the cause of a failure; after its error dialog, if any.
  virtual void FimArquivo(const ArquivoEmCurso& arquivo, const ResultadoDownload& resultado) = 0;
  // No more downloads: the wait window goes, the status line is cleared.
  virtual void FimDownloads() = 0;
  // The run is over, whatever way: buttons back; on Sucesso the main window closes once the
  // handler has returned; on DiretorioInvalido the focus goes to the install directory box.
  virtual void FimExecucao(ResultadoAtualizacao resultado) = 0;
};

}  // namespace atualizador
