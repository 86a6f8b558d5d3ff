/*
 * Carries out an update with no manifest: the old executable is deleted first, then the plan is
 * walked and each file fetched in its turn. The outcome is split in two, a result returned when
 * the run must end and a flag read afterwards through Sucesso(). The builder of the downloads'
 * settings also lives here and serves the signed mode too.
 */
#include "BaixarEmSegundoPlano.h"
#include "Download.h"
#include "ModoDaExecucao.h"
#include "PercursoDoPlano.h"

namespace atualizador {

namespace {

class SemAssinatura : public ModoDaExecucao {
 public:
  explicit SemAssinatura(ContextoDaExecucao& c) : c_(c) {}

  std::optional<ResultadoAtualizacao> Atualizar() override {
    c_.registro.Linha("arquivos não verificados: nenhuma ChavePublica configurada");
    // Part files of earlier runs: kept to be resumed, unless they are stale.
    for (const std::string& aviso : LimparParciais(c_.pastas.apoio)) c_.registro.Linha(aviso);
    if (!ExcluirExecutavel(c_.frente, c_.pastas.instalacao, c_.copia)) {
      return ResultadoAtualizacao::ExecutavelEmUso;
    }
    ExecucaoDownloads execucao = DownloadsDaExecucao(c_, nullptr);
    const FimDoPercurso fim =
        PercorrerPlano(execucao, c_.plano, c_.Path, c_.pastas, [&](const ArquivoNoPlano& a) {
          PedidoDownload pedido = PedidoNoPlano(execucao, a, c_.Path, c_.pastas);
          return BaixarNaVez(execucao, pedido, a, c_.copia);
        });
    // Recorded before the cancellation check, and the end of the downloads is announced in either
    // case. A walk that failed without being cancelled still returns nullopt, so the caller has to
    // ask Sucesso().
    sucesso_ = fim == FimDoPercurso::Sucesso;
    c_.frente.FimDownloads();
    if (Cancelado(execucao)) return ResultadoAtualizacao::Cancelada;
    return std::nullopt;
  }

  bool Sucesso() const override { return sucesso_; }

 private:
  ContextoDaExecucao& c_;
  bool sucesso_ = false;
};

}  // namespace

std::unique_ptr<ModoDaExecucao> ModoSemAssinatura(ContextoDaExecucao& contexto) {
  return std::make_unique<SemAssinatura>(contexto);
}

// The result points at the context's log and hooks and at the given manifest, so it must not
// outlive them. A null manifest is how the unsigned mode says there is nothing to compare with.
ExecucaoDownloads DownloadsDaExecucao(const ContextoDaExecucao& c, const Manifesto* manifesto) {
  return ExecucaoDownloads{.configuracao = c.configuracao,
                           .frente = c.frente,
                           .cancelar = c.cancelar,
                           .registro = &c.registro,
                           .manifesto = manifesto,
                           .ganchos = &c.ganchos,
                           .totalPlanejado = DownloadsPlanejados(c.plano)};
}

}  // namespace atualizador
