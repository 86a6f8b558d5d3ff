// The main window: the install directory, the three options and the three buttons. It exists
// from start-up to the end of the program; closing it ends the program.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Componentes.h"
#include "Configuracao.h"
#include "InteracaoQt.h"

namespace atualizador {
class ComandoParametros;
}

namespace atualizador::gui {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // `carregar` reads the deployment settings; by default from the environment and the
  // deployment file. A failure there is shown when a button needs the settings.
  explicit TForm1(std::function<Configuracao()> carregar = {}, QWidget* pai = nullptr);
  ~TForm1() override;

  // The install directory in use.
  QString Path() const { return Path_; }
  // The interaction that the commands started from this window use.
  InteracaoQt& Interacao() { return interacao_; }
  // True from the start of an update run to its end.
  bool EmAtualizacao() const { return emAtualizacao_ > 0; }

  // What a run does to the window (its front end calls only these; the controls are the
  // window's own, found by their object names where a test needs to read them).
  // "Downloads" and "Fechar" on or off; the other controls stay enabled.
  void HabilitarBotoesExecucao(bool habilitar);
  // Panel2's caption, the status line, painted at once.
  void DefinirStatus(const QString& texto);
  // The focus into the install directory box.
  void FocarDiretorio();
  // Closes the window once the handler in progress has returned to the event loop.
  void FecharAposTratador();

  // Shows the window centred on its screen, with the focus in the edit box.
  void Mostrar();

  // The flag that asks the program to end (a signal, the session ending; it may be set from any
  // thread or a signal handler). Once it is set, an update run in progress stops through its
  // failure path and the window closes; without a run it closes at once.
  void DefinirCancelamento(const std::atomic<bool>* cancelar);

 public slots:
  void SairClick();
  void BitBtn1Click();
  void EditPathExit();
  void BitBtnCriarParametrosClick();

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
  void FormCreate();
  void Arrumar();
  const Configuracao& Config();
  // Runs a handler; an exception that leaves it is shown with its message and the program goes
  // on.
  void Protegido(const std::function<void()>& tratador);

  std::function<Configuracao()> carregar_;
  std::optional<Configuracao> config_;
  QString Path_;
  InteracaoQt interacao_;
  // SQLConnection1, ZFCompactador1 and SQLQuery1: the parameters command keeps its connection
  // to the central database between runs, for the life of the window.
  std::unique_ptr<ComandoParametros> comandoParametros_;
  int emAtualizacao_ = 0;
  bool fecharAoFim_ = false;
  const std::atomic<bool>* cancelar_ = nullptr;
};

// Shows an exception that left a handler, in a modal box with its message.
void MostrarExcecao(QWidget* pai, const QString& mensagem);

}  // namespace atualizador::gui
