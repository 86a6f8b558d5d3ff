// The two ways through an update run, chosen once, when its directory is open, its lock held and
// its log started: without publisher keys each file is fetched straight into its place; with
// them the run fetches and verifies the signed manifest, compares the installed files with it,
// stages what differs and switches it in whole. Each mode owns its steps from the manifest (or
// its absence) to the files in place.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BaixarEmSegundoPlano.h"
#include "Configuracao.h"
#include "EventosAtualizacao.h"
#include "ExecutavelGuardado.h"
#include "FrenteAtualizacao.h"
#include "PastasDaExecucao.h"
#include "PlanoAtualizacao.h"
#include "RegistroAtualizacao.h"

namespace atualizador {

struct GanchosDaExecucao;

// What a mode works with, opened and taken by the run before the mode is chosen.
struct ContextoDaExecucao {
  const Configuracao& configuracao;
  FrenteAtualizacao& frente;
  const std::string& Path;  // the install directory, as given
  const std::atomic<bool>* cancelar;
  PastasDaExecucao& pastas;
  const std::vector<GrupoDownload>& plano;
  RegistroAtualizacao& registro;
  CopiaDoExecutavel& copia;
  const GanchosDaExecucao& ganchos;
};

class ModoDaExecucao {
 public:
  virtual ~ModoDaExecucao() = default;
  // Its steps, in order. The run's result when the run ends in one of them; otherwise Sucesso()
  // says whether every file is in place.
  virtual std::optional<ResultadoAtualizacao> Atualizar() = 0;
  virtual bool Sucesso() const = 0;
  // Every file in place and the run over: what the mode keeps for the next run.
  virtual void AoConcluir() {}
};

// Without keys: "arquivos não verificados", each file into its place, one after another.
std::unique_ptr<ModoDaExecucao> ModoSemAssinatura(ContextoDaExecucao& contexto);

// With keys: nothing is deleted or fetched before the signed manifest is verified.
std::unique_ptr<ModoDaExecucao> ModoAssinado(ContextoDaExecucao& contexto);

// The downloads' side of the run, as a mode's fetch step builds it.
ExecucaoDownloads DownloadsDaExecucao(const ContextoDaExecucao& contexto,
                                      const Manifesto* manifesto);

}  // namespace atualizador
