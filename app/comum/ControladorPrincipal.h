// What the desktop program does, whatever its toolkit: the main window's three buttons, the
// install directory box and the three options, the update run's events and the dialogs. The Qt
// and the Win32 programs are views of it: they create the controls, draw them and pass their
// clicks here; everything the program decides is decided here, once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Atualizacao.h"
#include "Configuracao.h"
#include "TabelaDialogos.h"

namespace atualizador {
class ComandoParametros;
}

namespace atualizador::janelas {

// The three options of the main window, as checked.
struct OpcoesMarcadas {
  bool atualizaDlls = false;  // "Atualiza DLL´s "
  bool whatsApp = false;      // "WhatsApp"
  bool criarIcones = true;    // "Criar Ícones"
};

// What the controller asks of the window it drives. Texts are UTF-8. The event loop is the
// view's too (Espera): the update run dispatches the window's events through it while it waits.
class VistaPrincipal : public Espera {
 public:
  // The install directory box: its text as typed, and a text to show in it.
  virtual std::string TextoDiretorio() const = 0;
  virtual void MostrarDiretorio(const std::string& texto) = 0;
  virtual OpcoesMarcadas Opcoes() const = 0;
  // "Downloads" and "Fechar" on or off; the other controls stay as they are.
  virtual void HabilitarBotoesExecucao(bool habilitar) = 0;
  // The status line (the lower panel's caption), painted at once.
  virtual void DefinirStatus(const std::string& texto) = 0;
  virtual void FocarDiretorio() = 0;
  // Closes the main window (which asks PodeFechar): at once, or once the handler in progress
  // has returned to the event loop.
  enum class Quando { Agora, AoVoltarAoLaco };
  virtual void Fechar(Quando quando) = 0;
  // Shows a modal dialog (Aparencia gives its look; TextoExibido its lines) and waits for the
  // answer: true for Yes (or OK).
  virtual bool MostrarDialogo(TipoDialogo tipo, const std::string& texto) = 0;
  // The wait window: opened (held by the run, refusing to close) naming `arquivo`, renamed when
  // it is open, or closed with nothing. Closing when none is open does nothing.
  virtual void Aguarde(const std::optional<std::string>& arquivo) = 0;
  // The run's progress in the open wait window: the bar stands at `posicao` (0 to 100) instead of
  // sweeping, and `linha` is shown under the file's name (the window grows by that line the
  // first time). Ignored when no wait window is open.
  virtual void AndamentoAguarde(int posicao, const std::string& linha) = 0;
  virtual void Beep() = 0;
};

class ControladorPrincipal final : public FrenteAtualizacao {
 public:
  // `carregar` reads the deployment settings (by default from the environment and the
  // deployment file); `argumento` is the program's first command-line argument, the parameters
  // file's name.
  ControladorPrincipal(VistaPrincipal& vista, std::function<Configuracao()> carregar = {},
                       std::optional<std::string> argumento = std::nullopt);
  ~ControladorPrincipal() override;
  ControladorPrincipal(const ControladorPrincipal&) = delete;
  ControladorPrincipal& operator=(const ControladorPrincipal&) = delete;

  // FormCreate: the settings are read and their install directory shown in the box. When they
  // cannot be read the window still opens, on the default directory, and the failure is shown
  // by the first button that needs them.
  void Iniciar();

  // The handlers of the window's controls.
  void DiretorioEditado();  // the focus left the box for another control of the window
  void Downloads();         // "Downloads": one update run, to its end
  void CriarParametros();   // "Criar arquivo Parâmetros"
  void Sair();              // "Fechar"

  // A close request (the window's close, the system's): refused while an update run is in
  // progress, since the run still uses the window.
  bool PodeFechar() const { return emAtualizacao_ == 0; }
  // The program is asked to end (a signal, the session ending): a run in progress stops through
  // its failure path (the old executable back in place) and the window closes once it is over;
  // without a run it closes at once.
  void PedirEncerramento();

  bool EmAtualizacao() const { return emAtualizacao_ > 0; }
  // The install directory in use: the box's text, trimmed, as the focus last left the box.
  const std::string& Diretorio() const { return diretorio_; }
  // The settings, read again when Iniciar could not: a failure leaves as an exception.
  const Configuracao& Config();

  // Runs a handler; an exception that leaves it is shown in a dialog with its message, and the
  // program goes on.
  void Protegido(const std::function<void()>& tratador);
  // Closes the wait window, when one is open.
  void FecharAguarde();

  // Dialogos, Espera and EventosAtualizacao: what the update run and the parameters command tell
  // the person, through the view.
  void Erro(const std::string& texto) override;
  bool Confirmar(const std::string& texto) override;
  void Mensagem(const std::string& texto) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;
  void InicioExecucao(int totalPlanejado) override;
  void BuscandoManifesto(const std::string& arquivo) override;
  void ExcluindoExecutavel(bool emCurso) override;
  void ConferindoArquivos(bool emCurso) override;
  void InicioArquivo(const ArquivoEmCurso& arquivo) override;
  void Progresso(std::int64_t recebidos, std::int64_t total) override;
  void Andamento(const AndamentoExecucao& andamento) override;
  void FimArquivo(const ArquivoEmCurso& arquivo, const ResultadoDownload& resultado) override;
  void FimDownloads() override;
  void FimExecucao(ResultadoAtualizacao resultado) override;

 private:
  // Closes the window once the handler in progress has returned; after the run when one is in
  // progress.
  void FecharAposTratador();

  VistaPrincipal& vista_;
  std::function<Configuracao()> carregar_;
  std::optional<Configuracao> config_;
  std::optional<std::string> argumento_;
  std::string diretorio_;
  // The install directory of the run in progress, for the parameters command started inside it.
  std::optional<std::string> diretorioDaExecucao_;
  bool aguardeAberto_ = false;
  // The parameters command keeps its connection to the central database between runs, for the
  // life of the window.
  std::unique_ptr<ComandoParametros> comandoParametros_;
  int emAtualizacao_ = 0;
  bool fecharAoFim_ = false;
  std::atomic<bool> cancelar_{false};
};

}  // namespace atualizador::janelas
