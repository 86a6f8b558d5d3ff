#include "Atualizacao.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Atalhos.h"
#include "ExecutavelGuardado.h"
#include "LayoutAntigo.h"
#include "ModoDaExecucao.h"
#include "PastaDoAtualizador.h"
#include "PastasDaExecucao.h"
#include "PlanoAtualizacao.h"
#include "Plataforma.h"
#include "RegistroAtualizacao.h"
#include "Texto.h"
#include "TransacaoInstalacao.h"
#include "TravaDaInstalacao.h"

namespace atualizador {

namespace {

namespace fs = std::filesystem;

std::string DescreverOpcoes(const OpcoesAtualizacao& o) {
  std::string r = "diretório \"" + o.Path + "\"";
  if (o.AtualizaDlls) r += ", DLLs";
  if (o.WhatsApp) r += ", WhatsApp";
  if (o.CriarIcones) r += ", ícones";
  return r;
}

const char* TextoDoResultado(ResultadoAtualizacao r) {
  switch (r) {
    case ResultadoAtualizacao::Sucesso:
      return "sucesso";
    case ResultadoAtualizacao::FalhaDownload:
      return "falha no download";
    case ResultadoAtualizacao::DiretorioInvalido:
      return "diretório inválido";
    case ResultadoAtualizacao::ExecutavelEmUso:
      return "o executável não pôde ser excluído (em uso)";
    case ResultadoAtualizacao::Cancelada:
      return "cancelada";
    case ResultadoAtualizacao::ManifestoRecusado:
      return "manifesto recusado";
    case ResultadoAtualizacao::EmAndamento:
      return "outra atualização em andamento";
    case ResultadoAtualizacao::Interrompida:
      break;
  }
  return "interrompida por um erro";
}

void CriarAtalhos(const OpcoesAtualizacao& o) {
  const std::string W = DiretorioLocal(o.Path, "WhatsApp");
  ReferenciasAtalho referencias;
  CriarAtalho(referencias, o.Path, kExecutavel, "ZELMOR Vadadi.lnk");
  if (o.AtualizaDlls) CriarAtalho(referencias, o.Path, kCaptura, "Vídeo AMCap.lnk");
  if (o.WhatsApp) CriarAtalho(referencias, W, kExecutavelWhatsApp, "ZELMOR WhatsApp.lnk");
}

// What outlives the run's stages: released after the run's end is told (the lock), or read by
// the end itself (the log).
struct EstadoDaExecucao {
  TravaDeArquivo trava;
  PastasDaExecucao pastas;
  std::optional<RegistroAtualizacao> registro;
  std::string recusa;  // why the run was refused, when it was
};

// One update run: its opening stages, then the mode chosen once (ModoDaExecucao.h), then the
// shortcuts and the end. Each stage returns the run's result when the run ends there; the end
// itself (log and front end) is told once, by ExecutarAtualizacao.
class Execucao {
 public:
  Execucao(const Configuracao& configuracao, FrenteAtualizacao& frente,
           const OpcoesAtualizacao& opcoes, const std::atomic<bool>* cancelar,
           const GanchosDaExecucao& ganchos, EstadoDaExecucao& estado)
      : configuracao_(configuracao),
        frente_(frente),
        o_(opcoes),
        cancelar_(cancelar),
        ganchos_(ganchos),
        estado_(estado),
        pastas_(estado.pastas),
        plano_(PlanoAtualizacao(o_.AtualizaDlls, o_.WhatsApp)) {}

  ResultadoAtualizacao Executar() {
    using Etapa = std::optional<ResultadoAtualizacao> (Execucao::*)();
    for (const Etapa etapa :
         {&Execucao::PrepararDiretorio, &Execucao::Travar, &Execucao::RecuperarTroca,
          &Execucao::ArrumarLayoutAntigo, &Execucao::AbrirRegistro, &Execucao::EscolherModo,
          &Execucao::Atualizar, &Execucao::CriarAtalhos}) {
      if (const auto resultado = (this->*etapa)()) return *resultado;
    }
    return Concluir();
  }

 private:
  using Resultado = std::optional<ResultadoAtualizacao>;

  Resultado Recusar(const std::string& texto, ResultadoAtualizacao r) {
    estado_.recusa = texto;
    frente_.Erro(texto);
    return r;
  }

  // The install directory made (one level) and opened, with the updater's folder and the
  // WhatsApp folders that exist, never through a link: an administrator's run must not be sent
  // elsewhere by whoever may write in the install directory.
  Resultado PrepararDiretorio() {
    if (!CriarDiretorio(CaminhoDeUtf8(o_.Path))) {
      return Recusar("Não consigo criar o diretório \"" + o_.Path + "\" !",
                     ResultadoAtualizacao::DiretorioInvalido);
    }
    const fs::path instalacao = SemSeparadorFinal(CaminhoDeUtf8(o_.Path));
    const fs::path pastaApoio = instalacao / kPastaAtualizador;
    std::error_code ec;
    pastas_.instalacao = PastaSemLigacao::Abrir(instalacao, ec);
    if (!pastas_.instalacao) {
      if (EhLigacao(instalacao)) {
        return Recusar(MensagemLigacao(instalacao), ResultadoAtualizacao::DiretorioInvalido);
      }
      return Recusar("Não consigo criar o diretório \"" + o_.Path + "\" !",
                     ResultadoAtualizacao::DiretorioInvalido);
    }
    for (const char* sub : {kPastaAtualizador, "WhatsApp", "WhatsApp/locales"}) {
      const std::string relativo(sub);
      const CaminhoAbaixo caminho = DividirCaminho(relativo);
      const PastaSemLigacao* acima = pastas_.Aberta(caminho.pasta);
      if (acima == nullptr) continue;
      switch (acima->Consultar(caminho.nome).tipo) {
        case EntradaPasta::Tipo::Ligacao:
          return Recusar(MensagemLigacao(instalacao / CaminhoDeUtf8(relativo)),
                         ResultadoAtualizacao::DiretorioInvalido);
        case EntradaPasta::Tipo::Pasta:
          // The WhatsApp folders that exist are opened now, for the hashing of what they hold.
          if (relativo != kPastaAtualizador) pastas_.Pasta(relativo, false, ec);
          break;
        default:
          break;
      }
    }
    std::string aviso;
    pastas_.apoio = AbrirPastaDoAtualizador(pastas_.instalacao, true, ec, aviso);
    if (!aviso.empty()) avisosRecuperacao_.push_back(aviso);
    if (!pastas_.apoio) {
      if (ec == std::errc::too_many_symbolic_link_levels) {
        return Recusar(MensagemLigacao(pastaApoio), ResultadoAtualizacao::DiretorioInvalido);
      }
      return Recusar("Não consigo criar o diretório \"" + Utf8DeCaminho(pastaApoio) + "\" !",
                     ResultadoAtualizacao::DiretorioInvalido);
    }
    OcultarDiretorio(pastaApoio);
    return std::nullopt;
  }

  // One run at a time in a directory, held to the end of the run.
  Resultado Travar() {
    switch (estado_.trava.Travar(pastas_.apoio, kArquivoTrava)) {
      case TravaDeArquivo::Situacao::Obtida:
        return std::nullopt;
      case TravaDeArquivo::Situacao::Ocupada:
        return Recusar(MensagemEmAndamento(o_.Path), ResultadoAtualizacao::EmAndamento);
      case TravaDeArquivo::Situacao::Falhou:
        break;
    }
    return Recusar("Não foi possível reservar o diretório \"" + o_.Path + "\" para a atualização!",
                   ResultadoAtualizacao::DiretorioInvalido);
  }

  // A switch that an earlier process left half-way is finished or undone before anything else
  // touches the directory; the log hears of it once it is open.
  Resultado RecuperarTroca() {
    recuperacao_ = atualizador::RecuperarTroca(
        pastas_.instalacao, pastas_.apoio,
        {.tamanhoMaximo = configuracao_.Http.TamanhoMaximo, .cancelar = cancelar_});
    for (const std::string& a : recuperacao_.avisos) avisosRecuperacao_.push_back(a);
    // Cancelled (SIGTERM included) while it hashed: the journal stays, the lock goes with the
    // run.
    if (recuperacao_.cancelada) return ResultadoAtualizacao::Cancelada;
    return std::nullopt;
  }

  // Files of earlier versions beside the application's go first, the log included.
  Resultado ArrumarLayoutAntigo() {
    atualizador::ArrumarLayoutAntigo(pastas_);
    return std::nullopt;
  }

  // From here on the run's end is logged.
  Resultado AbrirRegistro() {
    registro().Inicio(configuracao_, DescreverOpcoes(o_));
    for (const std::string& aviso : avisosRecuperacao_) registro().Linha(aviso);
    return std::nullopt;
  }

  // The run's way, chosen once. A directory whose switch no run could settle is a state of its
  // own: the run stops here, before anything is deleted, staged or fetched, and the journal stays
  // for the next run. Otherwise the front end shows the run, the kept executable of an
  // interrupted run is recovered, and the mode is the signed one when keys are configured.
  Resultado EscolherModo() {
    if (recuperacao_.pendente) return TrocaPendente();
    frente_.InicioExecucao(DownloadsPlanejados(plano_));
    copia_.emplace(pastas_.instalacao, pastas_.apoio);
    RecuperarExecutavel(pastas_);
    contexto_.emplace(ContextoDaExecucao{.configuracao = configuracao_,
                                         .frente = frente_,
                                         .Path = o_.Path,
                                         .cancelar = cancelar_,
                                         .pastas = pastas_,
                                         .plano = plano_,
                                         .registro = registro(),
                                         .copia = *copia_,
                                         .ganchos = ganchos_});
    modo_ = configuracao_.ChavePublica.empty() ? ModoSemAssinatura(*contexto_)
                                               : ModoAssinado(*contexto_);
    return std::nullopt;
  }

  Resultado TrocaPendente() {
    frente_.Beep();
    frente_.Erro(MensagemTrocaPendente(pastas_.apoio, recuperacao_.causa));
    return ResultadoAtualizacao::DiretorioInvalido;
  }

  Resultado Atualizar() { return modo_->Atualizar(); }

  // The shortcuts are written whatever the downloads gave.
  Resultado CriarAtalhos() {
    if (o_.CriarIcones) atualizador::CriarAtalhos(o_);
    return std::nullopt;
  }

  ResultadoAtualizacao Concluir() {
    if (!modo_->Sucesso()) return ResultadoAtualizacao::FalhaDownload;
    modo_->AoConcluir();
    frente_.Beep();
    frente_.Mensagem("Download realizado com sucesso!");
    return ResultadoAtualizacao::Sucesso;
  }

  RegistroAtualizacao& registro() {
    if (!estado_.registro) estado_.registro.emplace(pastas_.apoio);
    return *estado_.registro;
  }

  const Configuracao& configuracao_;
  FrenteAtualizacao& frente_;
  // The directory and the options are taken once, at the start of the run.
  const OpcoesAtualizacao o_;
  const std::atomic<bool>* cancelar_;
  const GanchosDaExecucao& ganchos_;
  EstadoDaExecucao& estado_;
  PastasDaExecucao& pastas_;
  const std::vector<GrupoDownload> plano_;
  std::vector<std::string> avisosRecuperacao_;
  ResultadoRecuperacao recuperacao_;
  // The kept executable goes back (when needed) after the mode (and the signed mode's hashing)
  // has stopped, and both before the run's end is told.
  std::optional<CopiaDoExecutavel> copia_;
  std::optional<ContextoDaExecucao> contexto_;
  std::unique_ptr<ModoDaExecucao> modo_;
};

// A run refused before its log opened is still on record: in the log when its folder is there,
// else the reason on standard error (and in the event log).
void RecusarSemRegistro(const std::string& diretorio, const std::string& causa) {
  if (const auto falha = RegistrarRecusa(diretorio, causa)) {
    std::fprintf(stderr, "Aviso: %s.\n", falha->c_str());
  }
}

}  // namespace

ResultadoAtualizacao ExecutarAtualizacao(const Configuracao& configuracao,
                                         FrenteAtualizacao& frente, const OpcoesAtualizacao& opcoes,
                                         const std::atomic<bool>* cancelar,
                                         const GanchosDaExecucao& ganchos) {
  try {
    configuracao.ExigirServidor();
  } catch (const ErroConfiguracao& e) {
    RecusarSemRegistro(opcoes.Path, e.what());
    throw;
  }
  // Declared first: the lock is released after the end is told.
  EstadoDaExecucao estado;
  ResultadoAtualizacao resultado = ResultadoAtualizacao::Interrompida;
  // Every way out of the run, an exception included, tells the log (once it is open) and the
  // front end that the run is over, after the run's own objects have gone.
  struct Fim {
    FrenteAtualizacao& frente;
    EstadoDaExecucao& estado;
    ResultadoAtualizacao& resultado;
    const std::string& diretorio;
    ~Fim() {
      try {
        if (estado.registro) {
          estado.registro->Fim(TextoDoResultado(resultado));
        } else if (resultado != ResultadoAtualizacao::Sucesso) {
          RecusarSemRegistro(diretorio,
                             estado.recusa.empty() ? TextoDoResultado(resultado) : estado.recusa);
        }
      } catch (...) {
      }
      try {
        frente.FimExecucao(resultado);
      } catch (...) {
      }
    }
  } fim{frente, estado, resultado, opcoes.Path};
  resultado = Execucao(configuracao, frente, opcoes, cancelar, ganchos, estado).Executar();
  return resultado;
}

}  // namespace atualizador
