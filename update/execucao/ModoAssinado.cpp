#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>

#include "BaixaPreparada.h"
#include "BaixarEmSegundoPlano.h"
#include "ConferenciaInstalados.h"
#include "Download.h"
#include "GanchosDaExecucao.h"
#include "ModoDaExecucao.h"
#include "PastaDoAtualizador.h"
#include "PercursoDoPlano.h"
#include "Texto.h"
#include "TrabalhoAoFundo.h"
#include "TransacaoInstalacao.h"
#include "VerificacaoManifesto.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

// The signed mode: unless the run fetches everything, the installed files are hashed in the
// background while the manifest is fetched and verified; then they are compared with it, and
// what matches is not asked for. Every such run hashes them, which also catches a file altered
// behind the updater's back. What differs is staged and switched in whole.
class Assinado : public ModoDaExecucao {
 public:
  explicit Assinado(ContextoDaExecucao& c) : c_(c) {}

  std::optional<ResultadoAtualizacao> Atualizar() override {
    if (const auto r = ObterManifesto()) return r;
    // Part files of earlier runs: kept to be resumed, unless they are stale.
    for (const std::string& aviso : LimparParciais(c_.pastas.apoio)) c_.registro.Linha(aviso);
    if (const auto r = Conferir()) return r;
    // An executable as the manifest lists it is neither deleted nor fetched.
    if (!conferencia_.executavelIgual &&
        !ExcluirExecutavel(c_.frente, c_.pastas.instalacao, c_.copia)) {
      return ResultadoAtualizacao::ExecutavelEmUso;
    }
    if (const auto r = PrepararTroca()) return r;
    if (const auto r = Baixar()) return r;
    Trocar();
    return std::nullopt;
  }

  bool Sucesso() const override { return sucesso_; }

  void AoConcluir() override { GravarManifestoInstalado(c_.pastas.apoio, manifesto_); }

 private:
  using Resultado = std::optional<ResultadoAtualizacao>;

  // Starts the hashing, fetches and verifies the manifest; nothing is deleted or fetched before.
  // A result when the run must end: the manifest refused (its cause shown) or the run cancelled.
  Resultado ObterManifesto() {
    inicio_ = std::chrono::steady_clock::now();
    if (!c_.configuracao.AtualizacaoCompleta) {
      leitura_ = std::make_unique<TrabalhoAoFundo<std::map<std::string, Instalado>>>(
          c_.frente,
          [arquivos = ArquivosDoPlano(c_.plano, c_.pastas), cancelar = c_.cancelar](
              const std::atomic<bool>& parar) { return LerInstalados(arquivos, parar, cancelar); });
    }
    try {
      const auto agora = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch());
      const AcompanhamentoManifesto acompanhamento{
          .cancelar = c_.cancelar,
          .espera = &c_.frente,
          .aoBaixar = [this](const std::string& arquivo) { c_.frente.BuscandoManifesto(arquivo); }};
      manifesto_ =
          ObterManifestoVerificado(c_.configuracao, c_.pastas.apoio, agora.count(), acompanhamento);
    } catch (const VerificacaoCancelada&) {
      c_.frente.FimDownloads();
      return ResultadoAtualizacao::Cancelada;
    } catch (const ErroVerificacao& e) {
      c_.registro.Linha(e.what());
      c_.frente.Beep();
      c_.frente.Erro(e.what());
      return ResultadoAtualizacao::ManifestoRecusado;
    }
    c_.registro.Linha("manifesto assinado verificado: versão " + std::to_string(manifesto_.Versao) +
                      ", expira em " + FormatarInstanteUtc(manifesto_.Expira) + ", " +
                      std::to_string(manifesto_.Arquivos.size()) + " arquivo(s)");
    return std::nullopt;
  }

  // Waits for the hashing ("Conferindo arquivos...") and compares with the manifest and the
  // record of the last complete run. A result when the run was cancelled meanwhile.
  Resultado Conferir() {
    if (!leitura_) return std::nullopt;
    c_.frente.ConferindoArquivos(true);
    const auto instalados = leitura_->Esperar();
    c_.frente.ConferindoArquivos(false);
    if (c_.cancelar != nullptr && c_.cancelar->load()) {
      c_.frente.FimDownloads();
      return ResultadoAtualizacao::Cancelada;
    }
    conferencia_ = atualizador::Conferir(
        instalados, manifesto_, LerManifestoInstalado(c_.pastas.apoio, c_.registro), c_.plano);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - inicio_);
    char segundos[32];
    std::snprintf(segundos, sizeof segundos, "%.3f", static_cast<double>(ms.count()) / 1000.0);
    c_.registro.Linha("conferência: " + std::to_string(conferencia_.iguais.size()) +
                      " arquivo(s) iguais ao manifesto assinado, não pedidos; " +
                      std::to_string(conferencia_.bytesConferidos) + " bytes conferidos em " +
                      segundos + "s, junto com a busca do manifesto");
    return std::nullopt;
  }

  // With a verified manifest the files are staged: the staging folder of an older release is
  // cleared, and the disk must have room for what is still to be received.
  Resultado PrepararTroca() {
    std::error_code ec;
    preparacao_.emplace();
    preparacao_->preparo = c_.pastas.apoio.Subpasta(kPastaPreparo, true, ec, 0755);
    if (preparacao_->preparo) {
      preparacao_->anteriores = c_.pastas.apoio.Subpasta(kPastaAnteriores, true, ec, 0755);
    }
    if (!preparacao_->preparo || !preparacao_->anteriores) {
      return FalharPreparo("Não foi possível criar a pasta de preparação \"" +
                           Utf8DeCaminho(c_.pastas.apoio.Caminho() / kPastaPreparo) + "\"!");
    }
    const PastaSemLigacao& preparo = preparacao_->preparo;
    const std::string versao = std::to_string(manifesto_.Versao);
    const auto lida = preparo.LerTexto(kVersaoPreparo, 64, ec);
    if (!lida || *lida != versao + "\n") {
      for (const fs::path& nome : preparo.Listar()) preparo.Remover(nome);
      if (lida) c_.registro.Linha("preparação de outra versão descartada");
      preparo.GravarTexto(kVersaoPreparo, versao + "\n", ec, 0644);
    }
    const std::int64_t falta = BytesAPreparar();
    const std::uintmax_t livre = EspacoLivre(c_.pastas.apoio.Caminho(), c_.ganchos.espacoLivre);
    // A total that reached the largest number is more than any disk holds.
    if (falta > 0 && (static_cast<std::uintmax_t>(falta) > livre ||
                      falta == std::numeric_limits<std::int64_t>::max())) {
      const std::string texto =
          "Espaço insuficiente no disco para preparar a atualização!\rFaltam " +
          std::to_string(static_cast<std::uintmax_t>(falta) - livre) + " bytes em \"" +
          Utf8DeCaminho(preparo.Caminho()) + "\": são necessários " + std::to_string(falta) +
          " bytes e há " + std::to_string(livre) + " livres.";
      return FalharPreparo(texto);
    }
    return std::nullopt;
  }

  // The bytes the files still to be received take in the staging folder: each file of the plan
  // listed in the manifest and not already as listed, less what its part file or its staged
  // copy already holds.
  std::int64_t BytesAPreparar() const {
    std::int64_t total = 0;
    const Manifesto& m = manifesto_;
    for (const GrupoDownload& grupo : c_.plano) {
      for (const char* nome : grupo.nomes) {
        const std::string relativo = RelativoNoPlano(grupo, nome);
        if (conferencia_.iguais.contains(relativo)) continue;
        const ArquivoManifesto* e = m.Procurar(CaminhoNoManifesto(grupo.remoto, nome));
        if (e == nullptr) continue;
        const fs::path n = NomeNoPreparo(relativo);
        const EntradaPasta preparado = preparacao_->preparo.Consultar(n);
        if (preparado.tipo == EntradaPasta::Tipo::Arquivo && preparado.tamanho == e->Tamanho) {
          continue;
        }
        const EntradaPasta parcial = c_.pastas.apoio.Consultar(fs::path(n) += ".parcial");
        const std::int64_t ja =
            parcial.tipo == EntradaPasta::Tipo::Arquivo ? std::min(parcial.tamanho, e->Tamanho) : 0;
        // Saturates: sizes a signed manifest lists may add up past the largest number.
        const std::int64_t parte = e->Tamanho - ja;
        total = parte > std::numeric_limits<std::int64_t>::max() - total
                    ? std::numeric_limits<std::int64_t>::max()
                    : total + parte;
      }
    }
    return total;
  }

  // The bytes of the files the run is to receive, as the manifest lists them: every file of the
  // plan but those installed as listed (a file staged by an earlier run counts, received).
  std::int64_t BytesAReceber() const {
    std::int64_t total = 0;
    const Manifesto& m = manifesto_;
    for (const GrupoDownload& grupo : c_.plano) {
      for (const char* nome : grupo.nomes) {
        if (conferencia_.iguais.contains(RelativoNoPlano(grupo, nome))) continue;
        if (const ArquivoManifesto* e = m.Procurar(CaminhoNoManifesto(grupo.remoto, nome))) {
          total += e->Tamanho;
        }
      }
    }
    return total;
  }

  // Nothing was fetched: the executable goes back before the message.
  Resultado FalharPreparo(const std::string& texto) {
    const std::string aviso = c_.copia.Resolver();
    c_.registro.Linha(texto);
    c_.frente.FimDownloads();
    c_.frente.Beep();
    c_.frente.Erro(texto);
    if (!aviso.empty()) c_.frente.Erro(aviso);
    return ResultadoAtualizacao::FalhaDownload;
  }

  void RegistrarDeltas(const TotaisDeltas& t) {
    if (t.arquivos == 0) return;
    c_.registro.Linha("deltas: " + std::to_string(t.arquivos) +
                      " arquivo(s) montado(s) por delta, " + std::to_string(t.recebidos) +
                      " bytes recebidos, " + std::to_string(t.economizados) +
                      " bytes economizados");
  }

  // Every file of a signed run staged and checked: they go in place together, or none does.
  void Trocar() {
    const auto& itens = preparacao_->itens;
    if (!sucesso_) {
      c_.registro.Linha("nenhum arquivo trocado: " + std::to_string(itens.size()) +
                        " arquivo(s) preparado(s) ficam para a próxima execução");
      return;
    }
    const auto inicio = std::chrono::steady_clock::now();
    const ResultadoTroca r = TrocarArquivos(c_.pastas.apoio, preparacao_->preparo,
                                            preparacao_->anteriores, itens, c_.ganchos.troca);
    if (r.ok) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - inicio);
      char segundos[32];
      std::snprintf(segundos, sizeof segundos, "%.4f", static_cast<double>(us.count()) / 1000000.0);
      c_.registro.Linha("troca: " + std::to_string(itens.size()) +
                        " arquivo(s) preparado(s) postos no lugar de uma vez em " + segundos + "s");
      for (const ItemTroca& i : itens) {
        if (conferencia_.alterados.contains(i.relativo)) {
          c_.registro.Linha("arquivo " + i.relativo +
                            " reparado: o conteúdo do manifesto assinado está no lugar");
        }
      }
      return;
    }
    sucesso_ = false;
    if (r.abandonada) {
      c_.registro.Linha("troca de arquivos interrompida: " + r.causa);
      return;
    }
    c_.registro.Linha("troca de arquivos desfeita: " + r.causa);
    c_.frente.Beep();
    c_.frente.Erro("Não foi possível instalar a nova versão: " + r.causa +
                   ".\rOs arquivos anteriores foram mantidos.");
  }

  Resultado Baixar() {
    ExecucaoDownloads execucao = DownloadsDaExecucao(c_, &manifesto_);
    execucao.bytesTotal = BytesAReceber();
    sucesso_ = BaixarPreparando(execucao, c_.plano, c_.Path, c_.pastas, c_.copia, conferencia_,
                                *preparacao_);
    c_.frente.FimDownloads();
    RegistrarDeltas(preparacao_->deltas);
    if (Cancelado(execucao)) return ResultadoAtualizacao::Cancelada;
    return std::nullopt;
  }

  ContextoDaExecucao& c_;
  std::chrono::steady_clock::time_point inicio_;
  Manifesto manifesto_;
  Conferencia conferencia_;
  std::optional<Preparacao> preparacao_;
  bool sucesso_ = false;
  // Last: stopped and joined first whatever way the run leaves, before what it reaches goes.
  std::unique_ptr<TrabalhoAoFundo<std::map<std::string, Instalado>>> leitura_;
};

}  // namespace

std::unique_ptr<ModoDaExecucao> ModoAssinado(ContextoDaExecucao& contexto) {
  return std::make_unique<Assinado>(contexto);
}

}  // namespace atualizador
