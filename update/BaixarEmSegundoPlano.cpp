#include "BaixarEmSegundoPlano.h"

#include <chrono>

#include "Download.h"
#include "TrabalhoAoFundo.h"

namespace atualizador {

const char* const kTextoErroDownload =
    "Erro ao efetuar o download do aplicativo!\r"
    "Por favor, entre em contato com o suporte ZELMOR!\r"
    "Obrigado,";

namespace {
using Relogio = std::chrono::steady_clock;
}  // namespace

bool BaixarEmSegundoPlano(ExecucaoDownloads& execucao, const PedidoDownload& pedido,
                          const std::function<void(bool sucesso)>& antesDoDialogo) {
  static const std::atomic<bool> nunca{false};
  const std::atomic<bool>& cancelar = execucao.cancelar != nullptr ? *execucao.cancelar : nunca;
  const ConfiguracaoHttp& http = execucao.configuracao.Http;
  Espera& espera = execucao.espera;
  const ArquivoEmCurso emCurso{pedido.Arquivo, ++execucao.numero, execucao.totalPlanejado};
  // The transfer's outcome as the worker left it, for a way out through an exception too.
  std::atomic<bool> baixado{false};
  try {
    espera.ProcessarEventos();
    execucao.eventos.InicioArquivo(emCurso);
    // Progress of the transfer, written by the worker, shown by this thread.
    std::atomic<std::int64_t> recebidos{0};
    std::atomic<std::int64_t> total{-1};
    const auto inicio = Relogio::now();
    TrabalhoAoFundo<ResultadoDownload> transferencia(espera, [&](const std::atomic<bool>&) {
      auto ultimoAviso = Relogio::now();
      ResultadoDownload r =
          BaixarArquivo(http, pedido, cancelar, [&](std::int64_t agoraRecebidos, std::int64_t t) {
            recebidos.store(agoraRecebidos, std::memory_order_relaxed);
            total.store(t, std::memory_order_relaxed);
            const auto agora = Relogio::now();
            if (agora - ultimoAviso >= std::chrono::milliseconds(100)) {
              ultimoAviso = agora;
              espera.Despertar();
            }
          });
      baixado.store(r.Sucesso());
      return r;
    });
    std::int64_t mostrado = -2;
    const ResultadoDownload resultado = transferencia.Esperar([&] {
      const std::int64_t agoraRecebidos = recebidos.load(std::memory_order_relaxed);
      if (agoraRecebidos != mostrado) {
        mostrado = agoraRecebidos;
        execucao.eventos.Progresso(agoraRecebidos, total.load(std::memory_order_relaxed));
      }
    });
    if (execucao.registro != nullptr) {
      execucao.registro->Arquivo(
          pedido.Url, resultado,
          std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio));
    }
    if (antesDoDialogo) antesDoDialogo(resultado.Sucesso());
    // A cancel stops the run through its failure path, with no dialog to answer.
    if (!resultado.Sucesso() && resultado.Situacao != SituacaoDownload::Cancelado) {
      execucao.dialogos.Erro(kTextoErroDownload);
    }
    execucao.eventos.FimArquivo(emCurso, resultado);
  } catch (...) {
    // Dropped without a message; the worker was joined before the exception got here.
  }
  return baixado.load();
}

}  // namespace atualizador
