#include "BaixarEmSegundoPlano.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "ClienteHttp.h"
#include "Download.h"
#include "TrabalhoAoFundo.h"

namespace atualizador {

const char* const kTextoErroDownload =
    "Erro ao efetuar o download do aplicativo!\r"
    "Por favor, entre em contato com o suporte ZELMOR!\r"
    "Obrigado,";

namespace {
using Relogio = std::chrono::steady_clock;

// The front end hears of the run's progress at most this often.
constexpr auto kIntervaloAndamento = std::chrono::milliseconds(250);
// A worker wakes the user-interface thread at most this often for its progress.
constexpr auto kIntervaloDespertar = std::chrono::milliseconds(100);

std::string Megabytes(std::int64_t bytes) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.1f MB", static_cast<double>(bytes) / 1e6);
  std::string r = texto;
  for (char& c : r) {
    if (c == '.') c = ',';
  }
  return r;
}

}  // namespace

int AndamentoExecucao::Posicao() const {
  double fracao = 0;
  if (bytesTotal > 0) {
    fracao = static_cast<double>(bytes) / static_cast<double>(bytesTotal);
  } else if (arquivosTotal > 0) {
    fracao = static_cast<double>(arquivosConcluidos) / arquivosTotal;
  }
  return static_cast<int>(std::clamp(fracao, 0.0, 1.0) * 100);
}

std::string TextoAndamento(const AndamentoExecucao& a) {
  std::string r = std::to_string(a.arquivosConcluidos) + " de " + std::to_string(a.arquivosTotal) +
                  (a.arquivosTotal == 1 ? " arquivo" : " arquivos");
  if (a.bytesTotal >= 0) {
    r += " \u2014 " + Megabytes(a.bytes) + " de " + Megabytes(a.bytesTotal);
  }
  if (a.segundosRestantes >= 0) {
    r += " \u2014 cerca de ";
    if (a.segundosRestantes < 60) {
      // In steps of 5 s, never "0 s".
      r += std::to_string(std::max(5, (a.segundosRestantes + 4) / 5 * 5)) + " s";
    } else {
      r += std::to_string((a.segundosRestantes + 30) / 60) + " min";
    }
  }
  return r;
}

void AvisarAndamento(ExecucaoDownloads& execucao, std::int64_t emCurso, bool agora) {
  const auto instante = Relogio::now();
  if (!agora && instante - execucao.ultimoAndamento < kIntervaloAndamento) return;
  execucao.ultimoAndamento = instante;
  AndamentoExecucao a;
  a.arquivosConcluidos = execucao.concluidos;
  a.arquivosTotal = execucao.totalPlanejado;
  a.bytes = execucao.bytesConcluidos + emCurso;
  a.bytesTotal = execucao.bytesTotal;
  if (a.bytesTotal >= 0) a.bytes = std::min(a.bytes, a.bytesTotal);
  a.bytes = std::max(a.bytes, execucao.bytesMostrados);
  execucao.bytesMostrados = a.bytes;
  // What is left at the pace so far, once there has been a second of it.
  const double segundos =
      std::chrono::duration<double>(instante - execucao.inicioAndamento).count();
  double fracao = -1;
  if (a.bytesTotal > 0 && a.bytes > 0) {
    fracao = static_cast<double>(a.bytes) / static_cast<double>(a.bytesTotal);
  } else if (a.bytesTotal < 0 && a.arquivosTotal > 0 && a.arquivosConcluidos > 0) {
    fracao = static_cast<double>(a.arquivosConcluidos) / a.arquivosTotal;
  }
  if (segundos >= 1 && fracao > 0 && fracao < 1) {
    a.segundosRestantes = static_cast<int>(std::ceil(segundos * (1 - fracao) / fracao));
  }
  execucao.frente.Andamento(a);
}

void ConcluirArquivo(ExecucaoDownloads& execucao, std::int64_t bytes) {
  ++execucao.concluidos;
  execucao.bytesConcluidos += std::max<std::int64_t>(0, bytes);
  AvisarAndamento(execucao, 0, true);
}

bool BaixarEmSegundoPlano(ExecucaoDownloads& execucao, const PedidoDownload& pedido,
                          const std::function<void(bool sucesso)>& antesDoDialogo) {
  static const std::atomic<bool> nunca{false};
  const std::atomic<bool>& cancelar = execucao.cancelar != nullptr ? *execucao.cancelar : nunca;
  const ConfiguracaoHttp& http = execucao.configuracao.Http;
  Espera& espera = execucao.frente;
  const ArquivoEmCurso emCurso{pedido.Arquivo, ++execucao.numero, execucao.totalPlanejado};
  // The transfer's outcome as the worker left it, for a way out through an exception too.
  std::atomic<bool> baixado{false};
  try {
    espera.ProcessarEventos();
    execucao.frente.InicioArquivo(emCurso);
    // Progress of the transfer, written by the worker, shown by this thread.
    std::atomic<std::int64_t> recebidos{0};
    std::atomic<std::int64_t> total{-1};
    const auto inicio = Relogio::now();
    TrabalhoAoFundo<ResultadoDownload> transferencia(espera, [&](const std::atomic<bool>&) {
      auto ultimoAviso = Relogio::now();
      ResultadoDownload r = BaixarArquivo(
          http, pedido, cancelar,
          [&](std::int64_t agoraRecebidos, std::int64_t t) {
            recebidos.store(agoraRecebidos, std::memory_order_relaxed);
            total.store(t, std::memory_order_relaxed);
            const auto agora = Relogio::now();
            if (agora - ultimoAviso >= std::chrono::milliseconds(100)) {
              ultimoAviso = agora;
              espera.Despertar();
            }
          },
          execucao.ganchos);
      baixado.store(r.Sucesso());
      return r;
    });
    std::int64_t mostrado = -2;
    const ResultadoDownload resultado = transferencia.Esperar([&] {
      const std::int64_t agoraRecebidos = recebidos.load(std::memory_order_relaxed);
      if (agoraRecebidos != mostrado) {
        mostrado = agoraRecebidos;
        execucao.frente.Progresso(agoraRecebidos, total.load(std::memory_order_relaxed));
        AvisarAndamento(execucao, agoraRecebidos, false);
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
      execucao.frente.Erro(kTextoErroDownload);
    }
    execucao.frente.FimArquivo(emCurso, resultado);
    ConcluirArquivo(execucao, !resultado.Sucesso() ? 0
                              : pedido.Esperado    ? pedido.Esperado->Tamanho
                                                   : resultado.Bytes);
  } catch (...) {
    // Dropped without a message; the worker was joined before the exception got here.
  }
  return baixado.load();
}

namespace {

// The side-by-side fetch of BaixarLadoALado: its workers take the files in turn; this thread
// tells each file as it starts and ends, and the progress of the whole.
class LadoALado {
 public:
  LadoALado(ExecucaoDownloads& execucao, std::vector<TarefaDownload>& tarefas)
      : execucao_(execucao),
        tarefas_(tarefas),
        cancelar_(execucao.cancelar != nullptr ? *execucao.cancelar : nunca_),
        n_(tarefas.size()),
        sucesso_(n_, false),
        estados_(std::make_unique<Estado[]>(n_)),
        ordem_(n_) {
    // The largest files first: the last to start are the short ones, so the transfers end
    // close together instead of one large file going on alone at the end.
    for (std::size_t i = 0; i < n_; ++i) ordem_[i] = i;
    const auto tamanho = [&](std::size_t i) {
      const auto& esperado = tarefas_[i].pedido.Esperado;
      return esperado ? esperado->Tamanho : 0;
    };
    std::ranges::stable_sort(ordem_, std::greater<>{}, tamanho);
  }

  std::vector<bool> Executar(int simultaneos) {
    if (n_ == 0) return sucesso_;
    try {
      const int quantos = static_cast<int>(
          std::min<std::size_t>(n_, static_cast<std::size_t>(std::max(1, simultaneos))));
      // Last: stopped and joined first, whatever way this call leaves.
      std::vector<std::unique_ptr<TrabalhoAoFundo<int>>> trabalhadores;
      for (int t = 0; t < quantos; ++t) {
        trabalhadores.push_back(std::make_unique<TrabalhoAoFundo<int>>(
            execucao_.frente, [this](const std::atomic<bool>& p) { return Trabalhar(p); }));
      }
      for (auto& t : trabalhadores) t->Esperar([this] { Acompanhar(); });
      Acompanhar();
    } catch (...) {
      parar_.store(true);
      throw;
    }
    Encerrar();
    return sucesso_;
  }

 private:
  // One file's state: `fase` and `recebidos` are written by its worker; the rest, once `fase`
  // is 2 (release, read with acquire), belongs to this thread.
  struct Estado {
    std::atomic<int> fase{0};  // 0 not started, 1 in transfer, 2 over
    std::atomic<std::int64_t> recebidos{0};
    ResultadoDownload resultado;
    Relogio::time_point inicio;
    // This thread's own.
    ArquivoEmCurso emCurso;
    bool iniciado = false;
    bool terminado = false;
  };

  // A worker: takes the next file until none is left or the fetch stops.
  int Trabalhar(const std::atomic<bool>& pararTrabalho) {
    for (;;) {
      if (parar_.load() || pararTrabalho.load() || cancelar_.load()) {
        parar_.store(true);
        return 0;
      }
      const std::size_t k = proxima_.fetch_add(1);
      if (k >= n_) return 0;
      const std::size_t i = ordem_[k];
      Estado& e = estados_[i];
      e.inicio = Relogio::now();
      PedidoDownload pedido = tarefas_[i].pedido;
      pedido.ReusarConexao = true;
      e.fase.store(1, std::memory_order_release);
      execucao_.frente.Despertar();
      ResultadoDownload r = BaixarArquivo(
          execucao_.configuracao.Http, pedido, parar_,
          [&](std::int64_t recebidos, std::int64_t) {
            e.recebidos.store(recebidos, std::memory_order_relaxed);
            if (cancelar_.load(std::memory_order_relaxed) || pararTrabalho.load()) {
              parar_.store(true);
            }
            Despertar();
          },
          execucao_.ganchos);
      if (!r.Sucesso()) parar_.store(true);
      e.resultado = std::move(r);
      e.fase.store(2, std::memory_order_release);
      execucao_.frente.Despertar();
    }
  }

  // Wakes the user-interface thread for the progress, at most every kIntervaloDespertar.
  void Despertar() {
    const auto agora = Relogio::now().time_since_epoch().count();
    auto antes = ultimoDespertar_.load(std::memory_order_relaxed);
    if (agora - antes >=
            std::chrono::duration_cast<Relogio::duration>(kIntervaloDespertar).count() &&
        ultimoDespertar_.compare_exchange_strong(antes, agora)) {
      execucao_.frente.Despertar();
    }
  }

  // Tells each file as its worker takes it and as it ends, and the progress of the whole.
  void Acompanhar() {
    if (cancelar_.load()) parar_.store(true);
    std::int64_t emCurso = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      Estado& e = estados_[i];
      const int fase = e.fase.load(std::memory_order_acquire);
      if (fase >= 1 && !e.iniciado) {
        e.iniciado = true;
        e.emCurso = ArquivoEmCurso{tarefas_[i].pedido.Arquivo, ++execucao_.numero,
                                   execucao_.totalPlanejado};
        execucao_.frente.InicioArquivo(e.emCurso);
      }
      if (fase == 1) emCurso += e.recebidos.load(std::memory_order_relaxed);
      if (fase == 2 && !e.terminado) Terminado(i);
    }
    AvisarAndamento(execucao_, emCurso, false);
  }

  // File `i`'s transfer is over: logged, its `aoTerminar` run, and told when it succeeded.
  void Terminado(std::size_t i) {
    Estado& e = estados_[i];
    e.terminado = true;
    const ResultadoDownload& r = e.resultado;
    sucesso_[i] = r.Sucesso();
    if (execucao_.registro != nullptr) {
      execucao_.registro->Arquivo(
          tarefas_[i].pedido.Url, r,
          std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - e.inicio));
    }
    if (tarefas_[i].aoTerminar) tarefas_[i].aoTerminar(r.Sucesso());
    if (r.Sucesso()) {
      execucao_.frente.FimArquivo(e.emCurso, r);
      const auto& esperado = tarefas_[i].pedido.Esperado;
      ConcluirArquivo(execucao_, esperado ? esperado->Tamanho : r.Bytes);
    }
  }

  // Every worker has ended: the first failure in the list's order gives the one dialog, then
  // the files that did not succeed are told, in that order.
  void Encerrar() {
    const bool falhou = std::any_of(estados_.get(), estados_.get() + n_, [](const Estado& e) {
      return e.terminado && e.resultado.Situacao == SituacaoDownload::Falhou;
    });
    if (falhou) execucao_.frente.Erro(kTextoErroDownload);
    for (std::size_t i = 0; i < n_; ++i) {
      const Estado& e = estados_[i];
      if (!e.iniciado && execucao_.registro != nullptr) {
        execucao_.registro->Linha("arquivo " + UrlComSenhaMascarada(tarefas_[i].pedido.Url) +
                                  " não pedido: a execução parou antes dele");
      }
      if (e.terminado && !e.resultado.Sucesso()) {
        execucao_.frente.FimArquivo(e.emCurso, e.resultado);
        ConcluirArquivo(execucao_, 0);
      }
    }
  }

  static inline const std::atomic<bool> nunca_{false};
  ExecucaoDownloads& execucao_;
  std::vector<TarefaDownload>& tarefas_;
  const std::atomic<bool>& cancelar_;
  const std::size_t n_;
  std::vector<bool> sucesso_;
  const std::unique_ptr<Estado[]> estados_;
  std::vector<std::size_t> ordem_;
  // The first failure, a cancel, or the person's way out through an exception: no file is
  // started any more and the transfers running stop.
  std::atomic<bool> parar_{false};
  std::atomic<std::size_t> proxima_{0};
  std::atomic<Relogio::rep> ultimoDespertar_{0};
};

}  // namespace

std::vector<bool> BaixarLadoALado(ExecucaoDownloads& execucao, std::vector<TarefaDownload>& tarefas,
                                  int simultaneos) {
  return LadoALado(execucao, tarefas).Executar(simultaneos);
}

}  // namespace atualizador
