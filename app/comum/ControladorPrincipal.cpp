/*
 * Turns clicks into update runs and parameter files, and turns a run's events into calls on the
 * view. Downloads hands this object to ExecutarAtualizacao, which reports back through the
 * overrides below. Waiting dispatches window events, so another handler can start while Downloads
 * is still on the stack. The run counter, the run's directory, the wait-window flag and the
 * pending close exist to keep such nested calls consistent.
 */
#include "ControladorPrincipal.h"

#include <exception>

#include "ComandoParametros.h"
#include "Janelas.h"
#include "Plataforma.h"
#include "Regras.h"
#include "TravaDaInstalacao.h"

namespace atualizador::janelas {

ControladorPrincipal::ControladorPrincipal(VistaPrincipal& vista,
                                           std::function<Configuracao()> carregar,
                                           std::optional<std::string> argumento)
    : vista_(vista), carregar_(std::move(carregar)), argumento_(std::move(argumento)) {
  if (!carregar_) carregar_ = [] { return Configuracao::Carregar(); };
}

// An open wait window is closed through `vista_`, so the view must still accept calls at this
// point.
ControladorPrincipal::~ControladorPrincipal() {
  FecharAguarde();
}

void ControladorPrincipal::Iniciar() {
  try {
    // When this throws, `config_` stays empty, which is what makes Config() try the reading again
    // later.
    config_ = carregar_();
    diretorio_ = config_->DiretorioInstalacao;
  } catch (const std::exception&) {
    // Shown when a button needs the settings; the window still opens.
    diretorio_ = DiretorioPadrao();
  }
  vista_.MostrarDiretorio(diretorio_);
}

const Configuracao& ControladorPrincipal::Config() {
  if (!config_) config_ = carregar_();
  return *config_;
}

void ControladorPrincipal::DiretorioEditado() {
  // The trimmed text is not written back to the box. Downloads uses this copy, while
  // CriarParametros reads the box itself.
  diretorio_ = AparaControles(vista_.TextoDiretorio());
}

void ControladorPrincipal::Protegido(const std::function<void()>& tratador) {
  try {
    tratador();
  } catch (const std::exception& e) {
    vista_.MostrarDialogo(TipoDialogo::Excecao, e.what());
  } catch (...) {
    vista_.MostrarDialogo(TipoDialogo::Excecao, "Erro inesperado.");
  }
}

void ControladorPrincipal::Downloads() {
  // A counter, not a flag: a nested call goes from 1 to 2 and back to 1, so PodeFechar stays false
  // until the outer run ends. It rises before Protegido and falls after it, so an error dialog
  // still counts as part of the run.
  ++emAtualizacao_;
  Protegido([this] {
    const OpcoesMarcadas marcadas = vista_.Opcoes();
    OpcoesAtualizacao opcoes;
    opcoes.Path = diretorio_;
    opcoes.AtualizaDlls = marcadas.atualizaDlls;
    opcoes.WhatsApp = marcadas.whatsApp;
    opcoes.CriarIcones = marcadas.criarIcones;
    // Read before the run's directory is recorded, so unreadable settings leave that directory
    // unset.
    const Configuracao& configuracao = Config();
    diretorioDaExecucao_ = opcoes.Path;
    ExecutarAtualizacao(configuracao, *this, opcoes, &cancelar_);
  });
  --emAtualizacao_;
  if (emAtualizacao_ == 0) diretorioDaExecucao_.reset();
  // Whatever way the run ended, its windows are back as they were before it.
  FecharAguarde();
  // This must follow the decrement, or PodeFechar would refuse the close. The request is cleared
  // first, so it is used once.
  if (emAtualizacao_ == 0 && fecharAoFim_) {
    fecharAoFim_ = false;
    vista_.Fechar(VistaPrincipal::Quando::AoVoltarAoLaco);
  }
}

void ControladorPrincipal::CriarParametros() {
  Protegido([this] {
    const Configuracao& configuracao = Config();
    const std::string textoDiretorio = vista_.TextoDiretorio();
    // Nothing is written while an update run of another program holds the file's folder; this
    // window's own run may be waiting underneath (the button was pressed during it).
    const std::string nome =
        NomeArquivoParametros(argumento_, textoDiretorio, SeparadorDiretorio());
    // Lives until the lambda ends, so the reservation covers the whole of Executar below.
    TravaDeArquivo trava;
    if (const auto recusa = ReservarPastaDoArquivo(nome, trava, diretorioDaExecucao_)) {
      vista_.MostrarDialogo(TipoDialogo::Erro, *recusa);
      return;
    }
    // Made on first use and only after the folder was reserved; later clicks reuse it.
    if (!comandoParametros_) {
      comandoParametros_ = std::make_unique<ComandoParametros>(configuracao, *this);
    }
    comandoParametros_->Executar(argumento_, textoDiretorio);
  });
}

void ControladorPrincipal::Sair() {
  vista_.Fechar(VistaPrincipal::Quando::Agora);
}

void ControladorPrincipal::PedirEncerramento() {
  // Set before the close is arranged, and never cleared afterwards. A run in progress holds this
  // flag's address.
  cancelar_.store(true);
  FecharAposTratador();
}

// During a run this only records the request, which Downloads carries out once its counter is back
// to 0.
void ControladorPrincipal::FecharAposTratador() {
  if (emAtualizacao_ > 0) {
    fecharAoFim_ = true;
  } else {
    vista_.Fechar(VistaPrincipal::Quando::AoVoltarAoLaco);
  }
}

void ControladorPrincipal::FecharAguarde() {
  if (!aguardeAberto_) return;
  // Lowered before the view is called, so a nested call finds nothing left to close. Several paths
  // can therefore call this in any order.
  aguardeAberto_ = false;
  vista_.Aguarde(std::nullopt);
}

void ControladorPrincipal::Erro(const std::string& texto) {
  vista_.MostrarDialogo(TipoDialogo::Erro, texto);
}

bool ControladorPrincipal::Confirmar(const std::string& texto) {
  return vista_.MostrarDialogo(TipoDialogo::Confirmacao, texto);
}

void ControladorPrincipal::Mensagem(const std::string& texto) {
  vista_.MostrarDialogo(TipoDialogo::Mensagem, texto);
}

void ControladorPrincipal::Beep() {
  vista_.Beep();
}

void ControladorPrincipal::ProcessarEventos() {
  vista_.ProcessarEventos();
}

void ControladorPrincipal::ProcessarEventosAte(const std::function<bool()>& pronto) {
  vista_.ProcessarEventosAte(pronto);
}

void ControladorPrincipal::Despertar() {
  vista_.Despertar();
}

void ControladorPrincipal::InicioExecucao(int) {
  vista_.HabilitarBotoesExecucao(false);
  // A window left open would merely be renamed by Aguarde; closing it first gives the run a new
  // one.
  FecharAguarde();
  aguardeAberto_ = true;
  vista_.Aguarde(std::string(kTextoAguarde));
}

void ControladorPrincipal::BuscandoManifesto(const std::string& arquivo) {
  // Without the check, an event arriving after the close would open the window again, since
  // Aguarde opens one when none exists.
  if (aguardeAberto_) vista_.Aguarde(arquivo.empty() ? std::string(kTextoAguarde) : arquivo);
}

void ControladorPrincipal::ExcluindoExecutavel(bool emCurso) {
  vista_.DefinirStatus(emCurso ? kTextoExcluindoExecutavel : "");
}

void ControladorPrincipal::ConferindoArquivos(bool emCurso) {
  vista_.DefinirStatus(emCurso ? kTextoConferindoArquivos : "");
}

void ControladorPrincipal::InicioArquivo(const ArquivoEmCurso& arquivo) {
  if (aguardeAberto_) vista_.Aguarde(arquivo.nome);
}

void ControladorPrincipal::Progresso(std::int64_t, std::int64_t) {
  // The run's progress as a whole (Andamento) is what the wait window shows.
}

void ControladorPrincipal::Andamento(const AndamentoExecucao& andamento) {
  // The run tells it on this thread, a few times a second at most.
  if (aguardeAberto_) vista_.AndamentoAguarde(andamento.Posicao(), TextoAndamento(andamento));
}

void ControladorPrincipal::FimArquivo(const ArquivoEmCurso&, const ResultadoDownload&) {}

void ControladorPrincipal::FimDownloads() {
  FecharAguarde();
  vista_.DefinirStatus("");
}

// On success or cancellation the counter is still at least 1 here, so the close is deferred:
// fecharAoFim_ becomes true, Downloads drops the counter from 1 to 0 and then closes. An invalid
// directory returns the focus to the box, and other results leave the window open for another try.
void ControladorPrincipal::FimExecucao(ResultadoAtualizacao resultado) {
  FecharAguarde();
  vista_.HabilitarBotoesExecucao(true);
  if (resultado == ResultadoAtualizacao::DiretorioInvalido) {
    vista_.FocarDiretorio();
  } else if (resultado == ResultadoAtualizacao::Sucesso ||
             resultado == ResultadoAtualizacao::Cancelada) {
    FecharAposTratador();
  }
}

}  // namespace atualizador::janelas
