#include "BaixaPreparada.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "Download.h"
#include "PercursoDoPlano.h"
#include "Plataforma.h"
#include "Texto.h"

namespace atualizador {

namespace fs = std::filesystem;

namespace {

// A file of a signed run staged from its delta when the installed file (for the executable, its
// kept copy) is a base the manifest lists one from; Inteiro when it is to be fetched whole.
DesfechoDelta TentarDelta(ExecucaoDownloads& execucao, Preparacao& preparacao,
                          const Conferencia& conferencia, const PedidoDownload& pedido,
                          const std::string& relativo, const PastaSemLigacao& pasta,
                          const char* nome, const std::string& Path, const PastaSemLigacao& apoio,
                          const fs::path& copiaDoExecutavel, const fs::path& noPreparo) {
  const auto base = conferencia.diferentes.find(relativo);
  if (base == conferencia.diferentes.end() || !pedido.Esperado) return DesfechoDelta::Inteiro;
  PedidoDelta p{.relativo = relativo,
                .nome = nome,
                .url = pedido.Url,
                .esperado = &*pedido.Esperado,
                .base = base->second,
                .pastaBase = copiaDoExecutavel.empty() ? &pasta : &apoio,
                .nomeBase = copiaDoExecutavel.empty() ? CaminhoDeUtf8(nome) : copiaDoExecutavel,
                .preparo = &preparacao.preparo,
                .noPreparo = noPreparo,
                .apoio = &apoio,
                .arquivosDoAtualizador =
                    ArquivosDoAtualizador(CaminhoDeUtf8(Path), relativo + kSufixoDeltaNoPreparo)};
  return PrepararPorDelta(execucao, p, preparacao.deltas);
}

// Whether the staged file `nome` holds, byte for byte, what the manifest lists: staged by an
// earlier run that did not reach the switch.
bool JaPreparado(const PastaSemLigacao& preparo, const fs::path& nome,
                 const ArquivoManifesto& esperado) {
  const EntradaPasta e = preparo.Consultar(nome);
  if (e.tipo != EntradaPasta::Tipo::Arquivo || e.tamanho != esperado.Tamanho) return false;
  std::error_code ec;
  ArquivoAberto a = preparo.AbrirLeitura(nome, ec);
  return a && ConfereTamanhoESha256(a, esperado.Tamanho, esperado.Sha256);
}

// The walk of a signed run, file by file, and what is left to do once the plan is walked.
class BaixaPreparada {
 public:
  BaixaPreparada(ExecucaoDownloads& execucao, const std::string& Path, PastasDaExecucao& pastas,
                 CopiaDoExecutavel& copia, const Conferencia& conferencia, Preparacao& preparacao)
      : execucao_(execucao),
        Path_(Path),
        pastas_(pastas),
        copia_(copia),
        conferencia_(conferencia),
        preparacao_(preparacao),
        ladoALado_(execucao.configuracao.DownloadsSimultaneos > 1) {}

  DesfechoNoPlano Arquivo(const ArquivoNoPlano& a) {
    ordem_.emplace(a.relativo, ordem_.size());
    if (conferencia_.iguais.contains(a.relativo)) {
      ContarSemPedir(execucao_, a, SituacaoDownload::Inalterado, 0,
                     "arquivo " + a.relativo +
                         " conferido: tamanho e SHA-256 iguais ao manifesto, não pedido");
      return DesfechoNoPlano::Resolvido;
    }
    const bool alterado = conferencia_.alterados.contains(a.relativo);
    if (alterado) {
      Registrar("arquivo " + a.relativo +
                " alterado na estação: difere do manifesto assinado e da última instalação; será "
                "baixado de novo");
    }
    PedidoDownload pedido = PedidoNoPlano(execucao_, a, Path_, pastas_);
    // Staged only where its folder is open: otherwise the fetch fails and says so, as always.
    const bool preparar = pedido.Esperado && a.pasta != nullptr;
    std::optional<ItemTroca> item;
    if (preparar) {
      item = ItemTroca{a.relativo,
                       a.pasta,
                       CaminhoDeUtf8(a.nome),
                       pedido.Esperado->Tamanho,
                       pedido.Esperado->Sha256,
                       std::nullopt};
      if (const auto d = SemBuscar(a, pedido, *item)) return *d;
      Redirecionar(a, pedido);
    }
    if (ladoALado_) {
      Enfileirar(a, std::move(pedido), item, alterado);
      return DesfechoNoPlano::Resolvido;
    }
    // The staged file as its bytes were checked, for the switch to compare with.
    IdentidadeArquivo gravado;
    if (preparar) pedido.Gravado = &gravado;
    return BaixarNaVez(execucao_, pedido, a, copia_, [&] {
      if (preparar) {
        // Staged now; a 304 (the installed file is current) stages nothing.
        if (Preparado(a.relativo)) {
          if (gravado.tamanho >= 0) item->conferido = gravado;
          preparacao_.itens.push_back(*item);
        }
      } else if (alterado) {
        Registrar("arquivo " + a.relativo +
                  " reparado: o conteúdo do manifesto assinado está no lugar");
      }
    });
  }

  // The plan walked (`sucesso` its outcome): the files left for later are fetched side by side.
  bool Concluir(bool sucesso) {
    if (!ladoALado_) return sucesso;
    if (!tarefas_.empty()) {
      if (Cancelado(execucao_)) {
        sucesso = false;
      } else {
        sucesso = BaixarFila() && sucesso;
      }
    }
    // Whatever way the fetches ended, the executable's copy is settled.
    if (avisoExecutavel_.empty()) avisoExecutavel_ = copia_.Resolver();
    if (!avisoExecutavel_.empty()) execucao_.frente.Erro(avisoExecutavel_);
    return sucesso;
  }

 private:
  void Registrar(const std::string& linha) {
    if (execucao_.registro != nullptr) execucao_.registro->Linha(linha);
  }

  bool Preparado(const std::string& relativo) const {
    return preparacao_.preparo.Consultar(NomeNoPreparo(relativo)).tipo ==
           EntradaPasta::Tipo::Arquivo;
  }

  // The executable's fetch is over: its kept copy settled, the message shown.
  void ResolverExecutavel(const ArquivoNoPlano& a) {
    if (!a.executavel) return;
    const std::string aviso = copia_.Resolver();
    if (!aviso.empty()) execucao_.frente.Erro(aviso);
  }

  // A file that needs no transfer of its own: staged by an earlier run, or built from its
  // delta. Nothing when it is to be fetched whole.
  std::optional<DesfechoNoPlano> SemBuscar(const ArquivoNoPlano& a, const PedidoDownload& pedido,
                                           const ItemTroca& item) {
    const fs::path noPreparo = NomeNoPreparo(a.relativo);
    if (JaPreparado(preparacao_.preparo, noPreparo, *pedido.Esperado)) {
      // Staged and checked by an earlier run that did not reach the switch: not requested.
      ContarSemPedir(execucao_, a, SituacaoDownload::Retomado, pedido.Esperado->Tamanho,
                     "arquivo " + a.relativo +
                         " já preparado por uma execução anterior: tamanho e SHA-256 iguais ao "
                         "manifesto, não pedido");
      preparacao_.itens.push_back(item);
      ResolverExecutavel(a);
      return DesfechoNoPlano::Resolvido;
    }
    const DesfechoDelta delta = TentarDelta(
        execucao_, preparacao_, conferencia_, pedido, a.relativo, *a.pasta, a.nome, Path_,
        pastas_.apoio, a.executavel ? copia_.NomeDaCopia() : fs::path(), noPreparo);
    if (delta == DesfechoDelta::Cancelado) return DesfechoNoPlano::Cancelado;
    if (delta == DesfechoDelta::Preparado) {
      preparacao_.itens.push_back(item);
      ResolverExecutavel(a);
      return DesfechoNoPlano::Resolvido;
    }
    return std::nullopt;
  }

  // The file is received into the staging folder; a conditional request is about the installed
  // file, in its own folder.
  void Redirecionar(const ArquivoNoPlano& a, PedidoDownload& pedido) {
    const fs::path noPreparo = NomeNoPreparo(a.relativo);
    preparacao_.preparo.Remover(noPreparo);
    pedido.Destino = preparacao_.preparo.Caminho() / noPreparo;
    pedido.PastaDestino = &preparacao_.preparo;
    pedido.Instalado = CaminhoDeUtf8(a.local) / CaminhoDeUtf8(a.nome);
    pedido.PastaInstalado = a.pasta;
  }

  // Left for the side-by-side transfers, settled as its transfer ends; the executable's copy
  // goes back at once, its message waits for the other transfers.
  void Enfileirar(const ArquivoNoPlano& a, PedidoDownload pedido,
                  const std::optional<ItemTroca>& item, bool alterado) {
    IdentidadeArquivo* gravado = nullptr;
    if (item) {
      gravado = &gravados_.emplace_back();
      pedido.Gravado = gravado;
    }
    if (a.executavel) {
      pedido.Instalado = copia_.Copia();
      pedido.PastaInstalado = nullptr;
    }
    tarefas_.push_back({std::move(pedido), [this, item, alterado, executavel = a.executavel,
                                            relativo = a.relativo, gravado](bool baixado) {
                          if (baixado && item) {
                            if (Preparado(relativo)) {
                              ItemTroca conferido = *item;
                              if (gravado->tamanho >= 0) conferido.conferido = *gravado;
                              preparacao_.itens.push_back(conferido);
                            }
                          } else if (baixado && alterado) {
                            Registrar("arquivo " + relativo +
                                      " reparado: o conteúdo do manifesto assinado está no lugar");
                          }
                          if (executavel) avisoExecutavel_ = copia_.Resolver();
                        }});
    if (a.local != Path_) pastasUsadas_.emplace(a.local, a.pasta);
  }

  // The side-by-side transfers; false when one failed or a folder moved away meanwhile. The
  // staged files are put back in the plan's order.
  bool BaixarFila() {
    const auto baixados = BaixarLadoALado(
        execucao_, tarefas_, static_cast<int>(execucao_.configuracao.DownloadsSimultaneos));
    bool sucesso = std::ranges::find(baixados, false) == baixados.end();
    // A folder moved away, or a link put at its name, while its files arrived: they would not go
    // where the application looks. Nothing is switched.
    for (const auto& [local, pasta] : pastasUsadas_) {
      if (PastaDesviada(local, pasta)) sucesso = false;
    }
    std::ranges::stable_sort(preparacao_.itens, {}, [&](const ItemTroca& i) {
      const auto o = ordem_.find(i.relativo);
      return o == ordem_.end() ? ordem_.size() : o->second;
    });
    return sucesso;
  }

  ExecucaoDownloads& execucao_;
  const std::string& Path_;
  PastasDaExecucao& pastas_;
  CopiaDoExecutavel& copia_;
  const Conferencia& conferencia_;
  Preparacao& preparacao_;
  const bool ladoALado_;
  std::vector<TarefaDownload> tarefas_;
  // The staged files' identities as their bytes were checked, one per side-by-side transfer (a
  // deque: each keeps its place while others are added).
  std::deque<IdentidadeArquivo> gravados_;
  // The files in the plan's order, whatever order they arrive in.
  std::map<std::string, std::size_t> ordem_;
  // The kept executable's message, when it could not go back, shown once the fetches are over.
  std::string avisoExecutavel_;
  // The folders below the install directory that received files side by side, checked again
  // once the transfers are over.
  std::map<std::string, const PastaSemLigacao*> pastasUsadas_;
};

}  // namespace

bool BaixarPreparando(ExecucaoDownloads& execucao, const std::vector<GrupoDownload>& plano,
                      const std::string& Path, PastasDaExecucao& pastas, CopiaDoExecutavel& copia,
                      const Conferencia& conferencia, Preparacao& preparacao) {
  BaixaPreparada baixa(execucao, Path, pastas, copia, conferencia, preparacao);
  const FimDoPercurso fim = PercorrerPlano(
      execucao, plano, Path, pastas, [&](const ArquivoNoPlano& a) { return baixa.Arquivo(a); });
  if (fim == FimDoPercurso::Interrompido) return false;
  return baixa.Concluir(fim == FimDoPercurso::Sucesso);
}

}  // namespace atualizador
