// The fetch of a signed run: every file the manifest lists goes into the staging folder, checked
// there, and is listed for the switch. A file staged and checked by an earlier run that did not
// reach the switch is not asked for again; one whose installed file is a base the manifest lists
// a delta from is built from the delta. With more than one DownloadsSimultaneos the files are
// fetched side by side (BaixarLadoALado) once the plan has been walked, the first failure
// stopping them all.
#pragma once

#include <string>
#include <vector>

#include "BaixarEmSegundoPlano.h"
#include "ConferenciaInstalados.h"
#include "ExecutavelGuardado.h"
#include "PastasDaExecucao.h"
#include "PlanoAtualizacao.h"
#include "PreparoPorDelta.h"
#include "TransacaoInstalacao.h"

namespace atualizador {

// The staging of a signed run: the folders of the updater's that receive the new files and
// hold the current ones during the switch, and the files staged so far, in the plan's order.
struct Preparacao {
  PastaSemLigacao preparo;
  PastaSemLigacao anteriores;
  std::vector<ItemTroca> itens;
  TotaisDeltas deltas;
};

// Fetches the plan's files as above. True when every file is staged (or, for one the manifest
// does not list, fetched into place). The executable's kept copy is settled as soon as its
// fetch has ended.
bool BaixarPreparando(ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano,
                      const std::string& Path, PastasDaExecucao& pastas, CopiaDoExecutavel& copia,
                      const Conferencia& conferencia, Preparacao& preparacao);

}  // namespace atualizador
