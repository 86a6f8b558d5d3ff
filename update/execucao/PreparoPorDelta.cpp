#include "PreparoPorDelta.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <tuple>
#include <utility>

#include "BaseDoDelta.h"
#include "Delta.h"
#include "Download.h"
#include "TrabalhoAoFundo.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

// What happened to the delta, on the worker: empty when the staged file holds the manifest's
// contents, else the cause for the log.
struct Aplicacao {
  std::string causa;
  bool cancelado = false;
  // Reading the base, applying and writing; then the checks that were not done by then; then
  // flushing the staged file to the disk.
  std::chrono::microseconds montagem{0};
  std::chrono::microseconds conferencia{0};
  std::chrono::microseconds disco{0};
};

// Applies the delta kept at `nomeDelta` of the staging folder against the installed file into
// the staged file, checking the result against the manifest. The installed file is read and
// hashed again (the check hashed it before the manifest came: anything else now is a change
// since) and the result hashed, each on a thread of its own while the delta is applied: what
// decides is the result's hash, checked before the staged file counts; the base's names the
// cause.
Aplicacao Aplicar(const PedidoDelta& p, FormaDelta forma, const fs::path& nomeDelta,
                  const std::atomic<bool>& parar, const std::atomic<bool>& cancelar) {
  Aplicacao r;
  const auto inicio = Relogio::now();
  const ArquivoManifesto& esperado = *p.esperado;
  std::error_code ec;
  ArquivoAberto aberta = p.pastaBase->AbrirLeitura(p.nomeBase, ec);
  const std::int64_t tamanhoBase = aberta ? aberta.Tamanho() : -1;
  if (tamanhoBase < 0) {
    r.causa = "o arquivo instalado não pôde ser lido";
    return r;
  }
  ArquivoAberto delta = p.preparo->AbrirLeitura(nomeDelta, ec);
  p.preparo->Remover(p.noPreparo);
  ArquivoAberto saida = p.preparo->Criar(p.noPreparo, ec, 0644);
  if (!delta || !saida) {
    r.causa = "o delta ou o arquivo preparado não puderam ser abertos";
    return r;
  }
  auto montado = inicio;
  try {
    BaseDoDelta base(std::move(aberta), tamanhoBase);
    Sha256AoLado digesto;
    AplicarDelta(
        forma, base.Bytes(), [&](void* dados, std::size_t n) { return delta.Ler(dados, n); },
        [&](const void* dados, std::size_t n) {
          digesto.Adicionar(dados, n);
          return saida.Escrever(dados, n);
        },
        esperado.Tamanho, [&] { return parar.load() || cancelar.load(); },
        [&](std::int64_t n) { return base.Esperar(n); });
    montado = Relogio::now();
    if (base.Sha256() != p.base) {
      r.causa = "o arquivo instalado mudou desde a conferência";
    } else if (digesto.Final() != esperado.Sha256) {
      r.causa = "o resultado do delta difere do manifesto assinado";
    }
  } catch (const ErroDelta& e) {
    r.cancelado = parar.load() || cancelar.load();
    r.causa = e.what();
  } catch (const std::bad_alloc&) {
    r.causa = "memória insuficiente para aplicar o delta";
  } catch (const std::system_error&) {
    r.causa = "o delta não pôde ser aplicado (sem linhas de execução)";
  }
  const auto gravacao = Relogio::now();
  if (r.causa.empty() && (!saida.Sincronizar() || !saida.Fechar())) {
    r.causa = "o arquivo preparado não pôde ser gravado no disco";
  }
  if (!r.causa.empty()) {
    saida.Fechar();
    p.preparo->Remover(p.noPreparo);
  }
  const auto fim = Relogio::now();
  const auto duracao = [](auto de, auto ate) {
    return std::chrono::duration_cast<std::chrono::microseconds>(ate - de);
  };
  if (montado == inicio) montado = gravacao;
  r.montagem = duracao(inicio, montado);
  r.conferencia = duracao(montado, gravacao);
  r.disco = duracao(gravacao, fim);
  return r;
}

// The request for the delta from `p.base`, received into the staging folder as `nomeDelta`
// and checked against the manifest's entry for it.
PedidoDownload PedidoDoDelta(const PedidoDelta& p, const DeltaManifesto& delta,
                             const fs::path& nomeDelta) {
  PedidoDownload pedido;
  pedido.Url = p.url + CaminhoDoDelta("", p.base, delta.Forma);
  pedido.Arquivo = p.nome;
  pedido.Completo = true;
  pedido.Destino = p.preparo->Caminho() / nomeDelta;
  pedido.PastaDestino = p.preparo;
  pedido.Apoio = p.arquivosDoAtualizador;
  pedido.PastaApoio = p.apoio;
  pedido.Verificar = true;
  pedido.Esperado = ArquivoManifesto{.Sha256 = delta.Sha256,
                                     .Tamanho = delta.Tamanho,
                                     .Caminho = CaminhoDoDelta("", p.base, delta.Forma),
                                     .Deltas = {}};
  return pedido;
}

// On a worker, while this thread shows the delta's progress: fetches the delta and, when it
// arrived whole and sound, applies it; the delta itself is removed afterwards.
std::pair<ResultadoDownload, Aplicacao> BaixarEAplicar(
    ExecucaoDownloads& execucao, const PedidoDelta& p, const DeltaManifesto& delta,
    const PedidoDownload& pedido, const fs::path& nomeDelta, const std::atomic<bool>& cancelar) {
  std::atomic<std::int64_t> recebidos{0};
  TrabalhoAoFundo<std::pair<ResultadoDownload, Aplicacao>> trabalho(
      execucao.frente, [&](const std::atomic<bool>& parar) {
        p.preparo->Remover(nomeDelta);
        std::pair<ResultadoDownload, Aplicacao> r;
        auto ultimoAviso = Relogio::now();
        r.first = BaixarArquivo(
            execucao.configuracao.Http, pedido, cancelar,
            [&](std::int64_t n, std::int64_t) {
              recebidos.store(n, std::memory_order_relaxed);
              const auto agora = Relogio::now();
              if (agora - ultimoAviso >= std::chrono::milliseconds(100)) {
                ultimoAviso = agora;
                execucao.frente.Despertar();
              }
            },
            execucao.ganchos);
        if (r.first.Sucesso()) r.second = Aplicar(p, delta.Forma, nomeDelta, parar, cancelar);
        p.preparo->Remover(nomeDelta);
        return r;
      });
  std::int64_t mostrado = -1;
  return trabalho.Esperar([&] {
    const std::int64_t n = recebidos.load(std::memory_order_relaxed);
    if (n != mostrado) {
      mostrado = n;
      execucao.frente.Progresso(n, delta.Tamanho);
    }
  });
}

// Of the deltas listed from the installed version (one of each form at most), the smallest
// whose application fits `limite`; nullptr when none does, with `memoria` the least that one of
// them would need.
const DeltaManifesto* EscolherDelta(const ArquivoManifesto& esperado, const DigestoSha256& base,
                                    const EntradaPasta& instalado, std::int64_t limite,
                                    std::int64_t& memoria) {
  const DeltaManifesto* escolhido = nullptr;
  memoria = -1;
  for (const FormaDelta forma : {FormaDelta::Prefixo, FormaDelta::Somas}) {
    const DeltaManifesto* d = esperado.DeltaDe(base, forma);
    if (d == nullptr) continue;
    const std::int64_t m = MemoriaParaAplicar(forma, instalado.tamanho, esperado.Tamanho);
    if (memoria < 0 || m < memoria) memoria = m;
    if (instalado.tipo != EntradaPasta::Tipo::Arquivo ||
        !DeltaPossivel(forma, instalado.tamanho, esperado.Tamanho) || m > limite) {
      continue;
    }
    if (escolhido == nullptr || d->Tamanho < escolhido->Tamanho) escolhido = d;
  }
  return escolhido;
}

}  // namespace

DesfechoDelta PrepararPorDelta(ExecucaoDownloads& execucao, const PedidoDelta& p,
                               TotaisDeltas& totais) {
  const ArquivoManifesto& esperado = *p.esperado;
  const bool listado = esperado.DeltaDe(p.base, FormaDelta::Prefixo) != nullptr ||
                       esperado.DeltaDe(p.base, FormaDelta::Somas) != nullptr;
  if (!listado || execucao.configuracao.AtualizacaoCompleta) return DesfechoDelta::Inteiro;
  auto registrar = [&](const std::string& texto) {
    if (execucao.registro != nullptr) execucao.registro->Linha("arquivo " + p.relativo + texto);
  };
  std::int64_t memoria = 0;
  const DeltaManifesto* delta = EscolherDelta(esperado, p.base, p.pastaBase->Consultar(p.nomeBase),
                                              execucao.configuracao.DeltaMemoriaMaxima, memoria);
  if (delta == nullptr) {
    registrar(": delta não usado, sua aplicação precisaria de " + std::to_string(memoria) +
              " bytes de memória, acima de DeltaMemoriaMaxima (" +
              std::to_string(execucao.configuracao.DeltaMemoriaMaxima) + "); baixado inteiro");
    return DesfechoDelta::Inteiro;
  }

  static const std::atomic<bool> nunca{false};
  const std::atomic<bool>& cancelar = execucao.cancelar != nullptr ? *execucao.cancelar : nunca;
  fs::path nomeDelta = p.noPreparo;
  nomeDelta += kSufixoDeltaNoPreparo;
  const PedidoDownload pedido = PedidoDoDelta(p, *delta, nomeDelta);

  const ArquivoEmCurso emCurso{p.nome, execucao.numero + 1, execucao.totalPlanejado};
  const auto inicio = Relogio::now();
  ResultadoDownload resultado;
  Aplicacao aplicacao;
  try {
    execucao.frente.ProcessarEventos();
    execucao.frente.InicioArquivo(emCurso);
    std::tie(resultado, aplicacao) =
        BaixarEAplicar(execucao, p, *delta, pedido, nomeDelta, cancelar);
  } catch (...) {
    p.preparo->Remover(nomeDelta);
    p.preparo->Remover(p.noPreparo);
    registrar(": delta interrompido por um erro; baixado inteiro");
    return cancelar.load() ? DesfechoDelta::Cancelado : DesfechoDelta::Inteiro;
  }
  if (execucao.registro != nullptr) {
    execucao.registro->Arquivo(
        pedido.Url, resultado,
        std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio));
  }
  if (cancelar.load() || resultado.Situacao == SituacaoDownload::Cancelado || aplicacao.cancelado) {
    return DesfechoDelta::Cancelado;
  }
  if (!resultado.Sucesso()) {
    registrar(": delta não obtido (" + resultado.Causa + "); baixado inteiro");
    return DesfechoDelta::Inteiro;
  }
  if (!aplicacao.causa.empty()) {
    registrar(": delta recusado (" + aplicacao.causa + "); baixado inteiro");
    return DesfechoDelta::Inteiro;
  }
  ++execucao.numero;
  resultado.Situacao = SituacaoDownload::Baixado;
  resultado.PorDelta = true;
  resultado.Economizados = esperado.Tamanho - delta->Tamanho;
  ++totais.arquivos;
  totais.recebidos += delta->Tamanho;
  totais.economizados += resultado.Economizados;
  const auto s = [](std::chrono::microseconds t) { return static_cast<double>(t.count()) / 1e6; };
  char segundos[128];
  std::snprintf(segundos, sizeof segundos,
                "%.3fs (%.3fs para montar, %.3fs para as conferências, %.3fs para o disco)",
                s(aplicacao.montagem + aplicacao.conferencia + aplicacao.disco),
                s(aplicacao.montagem), s(aplicacao.conferencia), s(aplicacao.disco));
  registrar(" montado por delta: " + std::to_string(delta->Tamanho) + " bytes recebidos de " +
            std::to_string(esperado.Tamanho) + ", aplicado em " + segundos +
            "; resultado igual ao manifesto assinado");
  execucao.frente.FimArquivo(emCurso, resultado);
  return DesfechoDelta::Preparado;
}

}  // namespace atualizador
