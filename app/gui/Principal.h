// The main window: the install directory, the three options and the three buttons. It exists
// from start-up to the end of the program; closing it ends the program.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "Aguarde.h"
#include "Componentes.h"
#include "Configuracao.h"
#include "ControladorPrincipal.h"

namespace atualizador::gui {

// A view of the desktop program's controller (ControladorPrincipal): it builds and lays out the
// controls and passes their clicks on.
class TForm1 : public QWidget, private janelas::VistaPrincipal {
  Q_OBJECT
 public:
  // `carregar` reads the deployment settings; by default from the environment and the
  // deployment file. A failure there is shown when a button needs the settings.
  explicit TForm1(std::function<Configuracao()> carregar = {}, QWidget* pai = nullptr);
  ~TForm1() override;

  // The install directory in use.
  QString Path() const { return QString::fromStdString(controlador_.Diretorio()); }
  // What the update run and the parameters command started from this window talk to.
  janelas::ControladorPrincipal& Interacao() { return controlador_; }
  // True from the start of an update run to its end.
  bool EmAtualizacao() const { return controlador_.EmAtualizacao(); }
  // The wait window of the run in progress; null when there is none.
  TFrmAguarde* JanelaAguarde() const { return aguarde_.data(); }

  // Shows the window centred on its screen, with the focus in the edit box.
  void Mostrar();

  // The flag that asks the program to end (a signal, the session ending; it may be set from any
  // thread or a signal handler). Once it is set, an update run in progress stops through its
  // failure path and the window closes; without a run it closes at once.
  void DefinirCancelamento(const std::atomic<bool>* cancelar);

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;
  void resizeEvent(QResizeEvent* evento) override;

 private:
  TPanel* Panel1;
  TPanel* Panel2;
  TBitBtn* BitBtn1;
  TBitBtn* Sair;
  QLabel* Label1;
  QLineEdit* EditPath;
  QLabel* Label2;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  TBitBtn* BitBtnCriarParametros;

  void CriarControles();
  void DefinirAparencia();
  void Conectar();
  void Arrumar();

  // VistaPrincipal
  std::string TextoDiretorio() const override;
  void MostrarDiretorio(const std::string& texto) override;
  janelas::OpcoesMarcadas Opcoes() const override;
  void HabilitarBotoesExecucao(bool habilitar) override;
  void DefinirStatus(const std::string& texto) override;
  void FocarDiretorio() override;
  void Fechar(Quando quando) override;
  bool MostrarDialogo(janelas::TipoDialogo tipo, const std::string& texto) override;
  void Aguarde(const std::optional<std::string>& arquivo) override;
  void AndamentoAguarde(int posicao, const std::string& linha) override;
  void Beep() override;
  void ProcessarEventos() override;
  void ProcessarEventosAte(const std::function<bool()>& pronto) override;
  void Despertar() override;

  janelas::ControladorPrincipal controlador_;
  QPointer<TFrmAguarde> aguarde_;
};

// Shows an exception that left a handler, in a modal box with its message.
void MostrarExcecao(QWidget* pai, const QString& mensagem);

}  // namespace atualizador::gui
