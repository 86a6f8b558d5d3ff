#include "Processa.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "ArquivoTemporario.h"
#include "ClienteHttp.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

const char* const kTextoErroDownload =
    "Erro ao efetuar o download do aplicativo!\r"
    "Por favor, entre em contato com o suporte ZELMOR!\r"
    "Obrigado,";

ContextoAtualizacao::ContextoAtualizacao(Configuracao configuracao, Interacao& interacao)
    : configuracao_(std::move(configuracao)), interacao_(&interacao) {}

void ContextoAtualizacao::Despertar() {
  std::lock_guard lock(mutex_);
  if (interacao_ != nullptr) interacao_->Despertar();
}

void ContextoAtualizacao::Soltar() {
  std::lock_guard lock(mutex_);
  interacao_ = nullptr;
}

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

struct FecharArquivo {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The worker: receives the file into a temporary file beside the target and renames it over the
// target when complete. Sets FlagThread on every way out, exceptions of any kind included.
void Trabalhador(std::shared_ptr<TDownloadArquivo> registro) noexcept {
  TDownloadArquivo& r = *registro;
  struct Concluir {
    TDownloadArquivo& r;
    ~Concluir() {
      r.FlagThread.store(true, std::memory_order_release);
      try {
        r.contexto->Despertar();
      } catch (...) {
      }
    }
  } concluir{r};

  try {
    r.Flag = true;
    const Configuracao& cfg = r.contexto->configuracao();
    ArquivoTemporario temporario(CaminhoDeUtf8(r.Path + SeparadorDiretorio() + r.Arquivo));
    std::unique_ptr<std::FILE, FecharArquivo> arquivo(CriarArquivoNovo(temporario.Caminho()));
    if (!arquivo) throw std::runtime_error("o arquivo local não pôde ser criado");
    std::setvbuf(arquivo.get(), nullptr, _IOFBF, 1 << 20);

    // Plain concatenation: the base ends with "/" and the directory starts with "/".
    const std::string url = cfg.URLServidor + r.Diretorio + "/" + r.Arquivo;
    auto ultimoAviso = Relogio::now();
    BaixarUrl(cfg.Http, url, arquivo.get(), [&](std::int64_t recebidos, std::int64_t total) {
      r.recebidos.store(recebidos, std::memory_order_relaxed);
      r.total.store(total, std::memory_order_relaxed);
      const auto agora = Relogio::now();
      if (agora - ultimoAviso >= std::chrono::milliseconds(100)) {
        ultimoAviso = agora;
        r.contexto->Despertar();
      }
    });
    if (std::fclose(arquivo.release()) != 0) throw std::runtime_error("falha ao fechar o arquivo");
    temporario.Confirmar();
  } catch (...) {
    r.Flag = false;
    try {
      r.TextoErro = kTextoErroDownload;
    } catch (...) {
    }
  }
}

}  // namespace

bool Processa(ExecucaoDownloads& execucao, const std::string& Path, const std::string& Diretorio,
              const std::string& Arquivo) {
  Interacao& interacao = execucao.interacao;
  auto registro = std::make_shared<TDownloadArquivo>();
  registro->contexto = execucao.contexto;
  registro->Diretorio = Diretorio;
  registro->Arquivo = Arquivo;
  registro->Path = Path;
  ++execucao.numero;

  bool iniciado = false;
  try {
    interacao.ProcessarEventos();
    interacao.ArquivoAtual(Arquivo, execucao.numero, execucao.totalPlanejado);
    registro->TextoErro.clear();
    std::thread(Trabalhador, registro).detach();
    iniciado = true;

    std::int64_t mostrado = -2;
    interacao.ProcessarEventosAte([&] {
      if (registro->FlagThread.load(std::memory_order_acquire)) return true;
      const std::int64_t recebidos = registro->recebidos.load(std::memory_order_relaxed);
      if (recebidos != mostrado) {
        mostrado = recebidos;
        interacao.Progresso(recebidos, registro->total.load(std::memory_order_relaxed));
      }
      return false;
    });
    if (!registro->TextoErro.empty()) interacao.Erro(registro->TextoErro);
  } catch (...) {
    // Dropped without a message. The worker must be done before its results are read and
    // before the next file starts, so wait for it here without dispatching events.
    if (!iniciado) return false;
    while (!registro->FlagThread.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return registro->Flag;
}

}  // namespace atualizador
