#include "Processa.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "Download.h"
#include "Plataforma.h"
#include "Texto.h"
#include "VerificacaoManifesto.h"

namespace atualizador {

const char* const kTextoErroDownload =
    "Erro ao efetuar o download do aplicativo!\r"
    "Por favor, entre em contato com o suporte ZELMOR!\r"
    "Obrigado,";

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// The worker: fetches the file through BaixarArquivo, which receives it into a part file and puts
// it in place when complete and sound. Sets FlagThread on every way out, exceptions included.
void Trabalhador(std::shared_ptr<TDownloadArquivo> registro) noexcept {
  TDownloadArquivo& r = *registro;
  struct Concluir {
    TDownloadArquivo& r;
    ~Concluir() {
      r.FlagThread.store(true, std::memory_order_release);
      try {
        r.espera->Despertar();
      } catch (...) {
      }
    }
  } concluir{r};

  try {
    r.Flag = true;
    const Configuracao& cfg = *r.configuracao;
    PedidoDownload pedido;
    // Plain concatenation: the base ends with "/" and the directory starts with "/".
    pedido.Url = cfg.URLServidor + r.Diretorio + "/" + r.Arquivo;
    pedido.Destino = CaminhoDeUtf8(r.Path + SeparadorDiretorio() + r.Arquivo);
    pedido.Instalado = r.Instalado;
    pedido.Apoio = r.Apoio;
    pedido.Completo = cfg.AtualizacaoCompleta;
    if (r.manifesto != nullptr) {
      pedido.Verificar = true;
      const auto* e = r.manifesto->Procurar(CaminhoNoManifesto(r.Diretorio, r.Arquivo));
      if (e != nullptr) pedido.Esperado = *e;
    }
    static const std::atomic<bool> nunca{false};
    auto ultimoAviso = Relogio::now();
    r.Resultado = BaixarArquivo(cfg.Http, pedido, r.cancelar != nullptr ? *r.cancelar : nunca,
                                [&](std::int64_t recebidos, std::int64_t total) {
                                  r.recebidos.store(recebidos, std::memory_order_relaxed);
                                  r.total.store(total, std::memory_order_relaxed);
                                  const auto agora = Relogio::now();
                                  if (agora - ultimoAviso >= std::chrono::milliseconds(100)) {
                                    ultimoAviso = agora;
                                    r.espera->Despertar();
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

bool Processa(ExecucaoDownloads& execucao, const ArquivoDownload& arquivo) {
  auto registro = std::make_shared<TDownloadArquivo>();
  registro->Diretorio = arquivo.Diretorio;
  registro->Arquivo = arquivo.Arquivo;
  registro->Path = arquivo.Path;
  registro->Instalado = arquivo.Instalado;
  registro->Apoio = arquivo.Apoio;
  registro->configuracao = &execucao.configuracao;
  registro->espera = &execucao.espera;
  registro->cancelar = execucao.cancelar;
  registro->manifesto = execucao.manifesto;
  const ArquivoEmCurso emCurso{arquivo.Arquivo, ++execucao.numero, execucao.totalPlanejado};

  // Joined on every way out of this call, so no two transfers ever overlap and the worker never
  // outlives what it reaches.
  std::jthread trabalhador;
  const auto inicio = Relogio::now();
  try {
    execucao.espera.ProcessarEventos();
    execucao.eventos.InicioArquivo(emCurso);
    registro->TextoErro.clear();
    trabalhador = std::jthread(Trabalhador, registro);

    std::int64_t mostrado = -2;
    execucao.espera.ProcessarEventosAte([&] {
      if (registro->FlagThread.load(std::memory_order_acquire)) return true;
      const std::int64_t recebidos = registro->recebidos.load(std::memory_order_relaxed);
      if (recebidos != mostrado) {
        mostrado = recebidos;
        execucao.eventos.Progresso(recebidos, registro->total.load(std::memory_order_relaxed));
      }
      return false;
    });
    trabalhador.join();
    if (execucao.registro != nullptr) {
      execucao.registro->Arquivo(
          execucao.configuracao.URLServidor + arquivo.Diretorio + "/" + arquivo.Arquivo,
          registro->Resultado,
          std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio));
    }
    if (arquivo.AntesDoDialogo) arquivo.AntesDoDialogo(registro->Flag);
    if (!registro->TextoErro.empty()) execucao.dialogos.Erro(registro->TextoErro);
    execucao.eventos.FimArquivo(emCurso, registro->Resultado);
  } catch (...) {
    // Dropped without a message; the worker is joined below before its results are read.
  }
  if (trabalhador.joinable()) trabalhador.join();
  return registro->Flag;
}

}  // namespace atualizador
