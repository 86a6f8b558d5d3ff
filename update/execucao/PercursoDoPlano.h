// The walk of an update run through its plan, shared by its modes: the groups in order, each as
// its rule says (one that needs every earlier file fetched, one that stops at its first
// failure), each folder made and opened once and checked before each of its files; a cancel
// stops the walk before the next file. What is done with each file is the mode's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "BaixarEmSegundoPlano.h"
#include "ExecutavelGuardado.h"
#include "PastasDaExecucao.h"
#include "PlanoAtualizacao.h"

namespace atualizador {

// A file of the plan as the walk reaches it.
struct ArquivoNoPlano {
  const GrupoDownload* grupo = nullptr;
  const char* nome = nullptr;
  std::string relativo;  // its path below the install directory
  std::string local;     // its folder, as a path
  // That folder, opened without following links; null when it could not be (its fetch fails
  // and says so).
  const PastaSemLigacao* pasta = nullptr;
  bool executavel = false;  // the application's executable, in the install directory
};

// What became of a file at its turn.
enum class DesfechoNoPlano {
  Resolvido,  // nothing fetched at its turn: counted unchanged, staged, or left for later
  Baixado,    // fetched at its turn
  Falhou,     // its fetch failed (its message was shown)
  Cancelado   // the run was cancelled: the walk stops
};

// How a walk ended.
enum class FimDoPercurso {
  Sucesso,      // no file failed
  Falhou,       // some file failed
  Interrompido  // cancelled: the walk stopped before the plan's end
};

// Walks the plan. A group's folder that is a link, or that moved away or became a link since it
// was opened, fails its files.
FimDoPercurso PercorrerPlano(
    ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano, const std::string& Path,
    PastasDaExecucao& pastas,
    const std::function<DesfechoNoPlano(const ArquivoNoPlano&)>& aoArquivo);

// Whether the folder `local`, opened as `pasta`, moved away or had a link put at its name since:
// what is written through the handle would not be where the application looks. A folder that
// could not be made at all (`pasta` null) counts only when a link stands there: its downloads
// fail and say so.
bool PastaDesviada(const std::string& local, const PastaSemLigacao* pasta);

// Whether the run's cancel flag is set.
bool Cancelado(const ExecucaoDownloads& execucao);

// The request for a file of the plan, its own files in the updater's folder, and both folders
// as the run opened them.
PedidoDownload PedidoNoPlano(const ExecucaoDownloads& execucao, const ArquivoNoPlano& arquivo,
                             const std::string& Path, const PastasDaExecucao& pastas);

// A file not asked for (as the manifest lists it, or staged already): told and counted with
// `bytes`, with `linha` in the log.
void ContarSemPedir(ExecucaoDownloads& execucao, const ArquivoNoPlano& arquivo,
                    SituacaoDownload situacao, std::int64_t bytes, const std::string& linha);

// Fetches one file at its turn on the worker. The executable is asked about its kept copy (the
// old one is deleted by now; a 304 puts the copy back), and whatever the outcome the copy is
// settled before any dialog waits for the person: a kill then cannot leave the workstation
// without it. `aoConseguir` runs when the fetch succeeded.
DesfechoNoPlano BaixarNaVez(ExecucaoDownloads& execucao, PedidoDownload& pedido,
                            const ArquivoNoPlano& arquivo, CopiaDoExecutavel& copia,
                            const std::function<void()>& aoConseguir = {});

}  // namespace atualizador
