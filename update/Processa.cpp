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

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

struct FecharArquivo {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Creates the file; fails when the name exists already (temporary names are fresh).
std::FILE* CriarArquivo(const fs::path& caminho) {
#ifdef _WIN32
  return _wfopen(caminho.c_str(), L"wbx");
#else
  return std::fopen(caminho.c_str(), "wbx");
#endif
}

// The worker: receives the file into a temporary file beside the target and renames it over the
// target when complete. Sets FlagThread on every way out, exceptions of any kind included.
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
    ArquivoTemporario temporario(CaminhoDeUtf8(r.Path + SeparadorDiretorio() + r.Arquivo));
    std::unique_ptr<std::FILE, FecharArquivo> arquivo(CriarArquivo(temporario.Caminho()));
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
        r.espera->Despertar();
      }
    });
    if (std::fclose(arquivo.release()) != 0) throw std::runtime_error("falha ao fechar o arquivo");
    temporario.Confirmar();
    r.resultado.Situacao = SituacaoDownload::Baixado;
    r.resultado.Bytes = r.recebidos.load(std::memory_order_relaxed);
  } catch (const std::exception& e) {
    r.Flag = false;
    try {
      r.resultado.Situacao = SituacaoDownload::Falhou;
      r.resultado.Causa = e.what();
      r.TextoErro = kTextoErroDownload;
    } catch (...) {
    }
  } catch (...) {
    r.Flag = false;
    try {
      r.resultado.Situacao = SituacaoDownload::Falhou;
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
  registro->configuracao = &execucao.configuracao;
  registro->espera = &execucao.espera;
  registro->cancelar = execucao.cancelar;
  const ArquivoEmCurso emCurso{arquivo.Arquivo, ++execucao.numero, execucao.totalPlanejado};

  // Joined on every way out of this call, so no two transfers ever overlap and the worker never
  // outlives what it reaches.
  std::jthread trabalhador;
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
    if (!registro->TextoErro.empty()) execucao.dialogos.Erro(registro->TextoErro);
    execucao.eventos.FimArquivo(emCurso, registro->resultado);
  } catch (...) {
    // Dropped without a message; the worker is joined below before its results are read.
  }
  if (trabalhador.joinable()) trabalhador.join();
  return registro->Flag;
}

}  // namespace atualizador
