#include "VerificacaoManifesto.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "ClienteHttp.h"
#include "Minisign.h"
#include "PoliticaHttp.h"
#include "Texto.h"
#include "TrabalhoAoFundo.h"

namespace atualizador {

const char* const kArquivoManifesto = "manifesto.txt";
const char* const kArquivoAssinatura = "manifesto.txt.minisig";

namespace {

namespace fs = std::filesystem;

const char* const kArquivoVersao = "manifesto.versao";
// The record is one short line: anything larger is no record of ours.
constexpr std::size_t kTamanhoMaximoVersao = 4096;

bool Ligada(const std::atomic<bool>* bandeira) {
  return bandeira != nullptr && bandeira->load(std::memory_order_relaxed);
}

// A small body kept in memory; any other answer than 200 fails. It stops when the run is
// cancelled or `parar` is set; its size and pace are PoliticaHttp's.
class ReceptorTexto : public ReceptorHttp {
 public:
  ReceptorTexto(const std::atomic<bool>* cancelar, const std::atomic<bool>& parar,
                const std::atomic<bool>* outroFalhou)
      : cancelar_(cancelar), parar_(parar), outroFalhou_(outroFalhou) {}
  bool Resposta(const RespostaHttp& r) override {
    status_ = r.Status;
    return r.Status == 200;
  }
  bool Corpo(const char* dados, std::size_t tamanho) override {
    texto_.append(dados, tamanho);
    return true;
  }
  bool Continuar(std::int64_t) override {
    if (Ligada(cancelar_) || parar_.load(std::memory_order_relaxed) || Ligada(outroFalhou_)) {
      cancelado_ = true;
      return false;
    }
    return true;
  }

  int status_ = 0;
  bool cancelado_ = false;
  std::string texto_;

 private:
  const std::atomic<bool>* cancelar_;
  const std::atomic<bool>& parar_;
  const std::atomic<bool>* outroFalhou_;  // the other file of the manifest failed
};

std::string Baixar(const ConfiguracaoHttp& http, const std::string& url, std::int64_t limite,
                   const char* nome, const std::atomic<bool>* cancelar,
                   const std::atomic<bool>& parar, const std::atomic<bool>* outroFalhou) {
  PedidoHttp pedido;
  pedido.Url = url;
  pedido.Cancelar = cancelar;
  ReceptorTexto receptor(cancelar, parar, outroFalhou);
  FimTransferencia fim = FimTransferencia::Interrompida;
  std::string erro;
  bool grande = false;
  try {
    fim = BuscarHttp(http, pedido, receptor, RegrasBusca{limite});
  } catch (const ErroHttp& e) {
    erro = e.what();
    grande = e.Falha() == FalhaHttp::GrandeDemais;
  }
  // A cancel may also surface as a failure of the exchange it cut short.
  if (receptor.cancelado_ || Ligada(cancelar)) {
    throw VerificacaoCancelada(std::string("A busca de ") + nome + " foi cancelada.");
  }
  if (grande) {
    throw ErroVerificacao(std::string("O arquivo ") + nome + " do servidor passa do limite de " +
                          std::to_string(limite) + " bytes.");
  }
  if (!erro.empty()) {
    throw ErroVerificacao(std::string("Não foi possível obter ") + nome + " do servidor: " + erro +
                          ".");
  }
  if (receptor.status_ != 200) {
    throw ErroVerificacao(std::string("O servidor não tem ") + nome + " (resposta HTTP " +
                          std::to_string(receptor.status_) + ").");
  }
  if (fim != FimTransferencia::Completa) {
    throw ErroVerificacao(std::string("O arquivo ") + nome + " chegou incompleto.");
  }
  return receptor.texto_;
}

// Fetches the manifest's two files at the same time, as `acompanhamento` asks: with a wait, on
// two workers while this thread dispatches events (a handler that throws stops both and goes on
// up); without one, the signature on a thread of its own while this thread fetches the
// manifest. What is thrown is the cancel when the run was cancelled, else the manifest's own
// failure, else the signature's.
std::pair<std::string, std::string> BaixarArquivosDoManifesto(
    const Configuracao& configuracao, const AcompanhamentoManifesto& acompanhamento) {
  const std::string urlTexto = UrlDoManifesto(configuracao.URLServidor, kArquivoManifesto);
  const std::string urlAssinatura = UrlDoManifesto(configuracao.URLServidor, kArquivoAssinatura);
  if (acompanhamento.aoBaixar) acompanhamento.aoBaixar(kArquivoManifesto);
  // The manifest's failure stops the signature's transfer; the signature's never stops the
  // manifest's (at most 1 MiB), so that the manifest's own failure is always the one told.
  std::atomic<bool> falhou{false};
  auto busca = [&](const std::string& url, std::int64_t limite, const char* nome, bool manifesto) {
    return [&, url, limite, nome, manifesto](const std::atomic<bool>& parar) {
      try {
        return Baixar(configuracao.Http, url, limite, nome, acompanhamento.cancelar, parar,
                      manifesto ? nullptr : &falhou);
      } catch (...) {
        if (manifesto) falhou.store(true);
        throw;
      }
    };
  };
  auto texto = busca(urlTexto, kTamanhoMaximoManifesto, kArquivoManifesto, true);
  auto assinatura = busca(urlAssinatura, kTamanhoMaximoAssinatura, kArquivoAssinatura, false);
  std::string corpoTexto, corpoAssinatura;
  std::exception_ptr falhaTexto, falhaAssinatura;
  // Only the fetches' own failures are held until both are over; anything else goes up at
  // once, the other transfer stopped and joined on the way.
  auto esperar = [](auto&& obter, std::string& corpo, std::exception_ptr& falha) {
    try {
      corpo = obter();
    } catch (const ErroVerificacao&) {
      falha = std::current_exception();
    } catch (const VerificacaoCancelada&) {
      falha = std::current_exception();
    }
  };
  if (acompanhamento.espera != nullptr) {
    TrabalhoAoFundo<std::string> buscaTexto(*acompanhamento.espera, texto);
    TrabalhoAoFundo<std::string> buscaAssinatura(*acompanhamento.espera, assinatura);
    esperar([&] { return buscaTexto.Esperar(); }, corpoTexto, falhaTexto);
    esperar([&] { return buscaAssinatura.Esperar(); }, corpoAssinatura, falhaAssinatura);
  } else {
    const std::atomic<bool> nunca{false};
    std::exception_ptr inesperada;
    std::jthread outra([&]() noexcept {
      try {
        esperar([&] { return assinatura(nunca); }, corpoAssinatura, falhaAssinatura);
      } catch (...) {
        inesperada = std::current_exception();
        falhou.store(true);
      }
    });
    try {
      esperar([&] { return texto(nunca); }, corpoTexto, falhaTexto);
    } catch (...) {
      falhou.store(true);
      throw;
    }
    outra.join();
    if (inesperada) std::rethrow_exception(inesperada);
  }
  if (Ligada(acompanhamento.cancelar)) {
    throw VerificacaoCancelada(std::string("A busca de ") + kArquivoManifesto + " foi cancelada.");
  }
  for (const std::exception_ptr& falha : {falhaTexto, falhaAssinatura}) {
    if (!falha) continue;
    try {
      std::rethrow_exception(falha);
    } catch (const VerificacaoCancelada&) {
      // Stopped because the other failed: that failure is the one told.
    }
  }
  if (falhaTexto) std::rethrow_exception(falhaTexto);
  if (falhaAssinatura) std::rethrow_exception(falhaAssinatura);
  return {std::move(corpoTexto), std::move(corpoAssinatura)};
}

}  // namespace

std::string CaminhoNoManifesto(const std::string& diretorioRemoto, const std::string& nome) {
  const size_t inicio = !diretorioRemoto.empty() && diretorioRemoto[0] == '/' ? 1 : 0;
  return diretorioRemoto.substr(inicio) + "/" + nome;
}

std::string UrlDoManifesto(const std::string& urlServidor, const char* arquivo) {
  std::string r = urlServidor;
  if (r.empty() || r.back() != '/') r += '/';
  return r + arquivo;
}

std::uint64_t VersaoAceita(const PastaSemLigacao& pastaEstado) {
  const fs::path arquivo = pastaEstado.Caminho() / kArquivoVersao;
  std::error_code ec;
  const auto texto = pastaEstado.LerTexto(kArquivoVersao, kTamanhoMaximoVersao, ec);
  // The record is written whole ("versao N\n"), so anything else is damage: refusing keeps an
  // attacker who can spoil it from rolling the version back by that.
  try {
    if (ec) throw ErroManifesto("ilegível");
    if (!texto) return 0;
    return LerManifesto(*texto + "expira 1970-01-01T00:00:00Z\n").Versao;
  } catch (const ErroManifesto&) {
    throw ErroVerificacao("O registro da versão aceita (\"" + Utf8DeCaminho(arquivo) +
                          "\") está danificado; apague-o para aceitar de novo qualquer versão "
                          "assinada.");
  }
}

std::uint64_t VersaoAceita(const fs::path& pastaEstado) {
  std::error_code ec;
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(pastaEstado, ec);
  if (!pasta) {
    if (ec == std::errc::no_such_file_or_directory) return 0;
    throw ErroVerificacao("Não foi possível abrir o diretório \"" + Utf8DeCaminho(pastaEstado) +
                          "\".");
  }
  return VersaoAceita(pasta);
}

Manifesto ObterManifestoVerificado(const Configuracao& configuracao, const fs::path& pastaEstado,
                                   std::int64_t agora,
                                   const AcompanhamentoManifesto& acompanhamento) {
  std::error_code ec;
  fs::create_directories(pastaEstado, ec);
  const PastaSemLigacao pasta = PastaSemLigacao::Abrir(pastaEstado, ec);
  if (!pasta) {
    throw ErroVerificacao("Não foi possível abrir o diretório \"" + Utf8DeCaminho(pastaEstado) +
                          "\".");
  }
  return ObterManifestoVerificado(configuracao, pasta, agora, acompanhamento);
}

Manifesto ObterManifestoVerificado(const Configuracao& configuracao,
                                   const PastaSemLigacao& pastaEstado, std::int64_t agora,
                                   const AcompanhamentoManifesto& acompanhamento) {
  std::vector<ChavePublica> chaves;
  try {
    chaves = LerChavesPublicas(configuracao.ChavePublica);
  } catch (const ErroAssinatura& e) {
    throw ErroVerificacao(std::string("Configuração ChavePublica inválida: ") + e.what());
  }
  // Both files before the manifest is read: nothing of it counts until it is verified.
  std::string texto, assinatura;
  {
    struct FimDaBusca {
      const AcompanhamentoManifesto& a;
      ~FimDaBusca() {
        try {
          if (a.aoBaixar) a.aoBaixar("");
        } catch (...) {
        }
      }
    } fimDaBusca{acompanhamento};
    std::tie(texto, assinatura) = BaixarArquivosDoManifesto(configuracao, acompanhamento);
  }
  try {
    VerificarAssinatura(texto, LerAssinatura(assinatura), chaves);
  } catch (const ErroAssinatura& e) {
    throw ErroVerificacao(std::string("Manifesto recusado: ") + e.what());
  }
  Manifesto manifesto;
  try {
    manifesto = LerManifesto(texto);
  } catch (const ErroManifesto& e) {
    throw ErroVerificacao(e.what());
  }
  if (manifesto.Expira <= agora) {
    throw ErroVerificacao("Manifesto recusado: expirou em " +
                          FormatarInstanteUtc(manifesto.Expira) +
                          " (UTC). O servidor deve publicar um manifesto assinado mais novo.");
  }
  const std::uint64_t aceita = VersaoAceita(pastaEstado);
  if (manifesto.Versao < aceita) {
    throw ErroVerificacao("Manifesto recusado: a versão " + std::to_string(manifesto.Versao) +
                          " é anterior à versão " + std::to_string(aceita) +
                          ", já aceita neste diretório.");
  }
  if (manifesto.Versao > aceita || aceita == 0) {
    std::error_code ec;
    if (!pastaEstado.GravarTexto(kArquivoVersao,
                                 "versao " + std::to_string(manifesto.Versao) + "\n", ec)) {
      throw ErroVerificacao("Não foi possível registrar a versão aceita do manifesto em \"" +
                            Utf8DeCaminho(pastaEstado.Caminho() / kArquivoVersao) + "\".");
    }
  }
  return manifesto;
}

}  // namespace atualizador
