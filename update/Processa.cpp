#include "Processa.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Download.h"

namespace atualizador {

const char* const kTextoErroDownload =
    "Erro ao efetuar o download do aplicativo!\r"
    "Por favor, entre em contato com o suporte ZELMOR!\r"
    "Obrigado,";

namespace {

using Relogio = std::chrono::steady_clock;

// What Processa and its worker share, on Processa's stack: the worker is joined before it goes.
// The inputs are set before the worker starts; Flag, TextoErro and Resultado are written by the
// worker before it sets FlagThread (release) and read by Processa only after it has seen
// FlagThread set (acquire).
struct TDownloadArquivo {
  const PedidoDownload& pedido;
  const ConfiguracaoHttp& http;
  Espera& espera;
  const std::atomic<bool>& cancelar;  // the run's: set from any thread to abandon it
  std::string TextoErro{};
  bool Flag = false;                    // the download succeeded
  std::atomic<bool> FlagThread{false};  // the worker has finished
  ResultadoDownload Resultado{};        // what happened, cause included; written like Flag
  // Progress of the transfer, written by the worker, read for the front end.
  std::atomic<std::int64_t> recebidos{0};
  std::atomic<std::int64_t> total{-1};
};

// The worker: fetches the file through BaixarArquivo, which receives it into a part file and puts
// it in place when complete and sound. Sets FlagThread on every way out, exceptions included.
void Trabalhador(TDownloadArquivo& r) noexcept {
  struct Concluir {
    TDownloadArquivo& r;
    ~Concluir() {
      r.FlagThread.store(true, std::memory_order_release);
      try {
        r.espera.Despertar();
      } catch (...) {
      }
    }
  } concluir{r};

  try {
    r.Flag = true;
    auto ultimoAviso = Relogio::now();
    r.Resultado = BaixarArquivo(r.http, r.pedido, r.cancelar,
                                [&](std::int64_t recebidos, std::int64_t total) {
                                  r.recebidos.store(recebidos, std::memory_order_relaxed);
                                  r.total.store(total, std::memory_order_relaxed);
                                  const auto agora = Relogio::now();
                                  if (agora - ultimoAviso >= std::chrono::milliseconds(100)) {
                                    ultimoAviso = agora;
                                    r.espera.Despertar();
                                  }
                                });
    if (r.Resultado.Situacao == SituacaoDownload::Cancelado) {
      // Asked for: the run stops through its failure path, with no dialog to answer.
      r.Flag = false;
      return;
    }
    if (!r.Resultado.Sucesso()) throw std::runtime_error(r.Resultado.Causa);
  } catch (...) {
    r.Flag = false;
    try {
      r.TextoErro = kTextoErroDownload;
    } catch (...) {
    }
  }
}

}  // namespace

bool Processa(ExecucaoDownloads& execucao, const PedidoDownload& pedido,
              const std::function<void(bool sucesso)>& antesDoDialogo) {
  static const std::atomic<bool> nunca{false};
  TDownloadArquivo registro{.pedido = pedido,
                            .http = execucao.configuracao.Http,
                            .espera = execucao.espera,
                            .cancelar = execucao.cancelar != nullptr ? *execucao.cancelar : nunca};
  const ArquivoEmCurso emCurso{pedido.Arquivo, ++execucao.numero, execucao.totalPlanejado};

  // Joined on every way out of this call (declared after the record, so even its destructor
  // joins before the record goes): no two transfers ever overlap and the worker never outlives
  // what it reaches.
  std::jthread trabalhador;
  const auto inicio = Relogio::now();
  try {
    execucao.espera.ProcessarEventos();
    execucao.eventos.InicioArquivo(emCurso);
    registro.TextoErro.clear();
    trabalhador = std::jthread(Trabalhador, std::ref(registro));

    std::int64_t mostrado = -2;
    execucao.espera.ProcessarEventosAte([&] {
      if (registro.FlagThread.load(std::memory_order_acquire)) return true;
      const std::int64_t recebidos = registro.recebidos.load(std::memory_order_relaxed);
      if (recebidos != mostrado) {
        mostrado = recebidos;
        execucao.eventos.Progresso(recebidos, registro.total.load(std::memory_order_relaxed));
      }
      return false;
    });
    trabalhador.join();
    if (execucao.registro != nullptr) {
      execucao.registro->Arquivo(
          pedido.Url, registro.Resultado,
          std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio));
    }
    if (antesDoDialogo) antesDoDialogo(registro.Flag);
    if (!registro.TextoErro.empty()) execucao.dialogos.Erro(registro.TextoErro);
    execucao.eventos.FimArquivo(emCurso, registro.Resultado);
  } catch (...) {
    // Dropped without a message; the worker is joined below before its results are read.
  }
  if (trabalhador.joinable()) trabalhador.join();
  return registro.Flag;
}

}  // namespace atualizador
