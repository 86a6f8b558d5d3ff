// The wait window that every update run creates, shows while it downloads and releases: a
// small always-on-top window naming the file being fetched over a bar. The bar sweeps to show
// that the program is alive while nothing is known (the signed manifest's fetch); once the run's
// progress is known, it shows that progress and a line under the file's name gives the counts.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "Componentes.h"
#include "Regras.h"

namespace atualizador::gui {

class TFrmAguarde : public QWidget {
  Q_OBJECT
 public:
  // `dono`: the window that owns the taskbar button (the main window); the wait window stays
  // a window of its own above it.
  explicit TFrmAguarde(QWidget* dono = nullptr);

  QProgressBar* ProgressBar1;
  QTimer* Timer1;
  TPanel* Panel1;
  QLabel* Label1;
  QLabel* LabelArquivo;
  QLabel* LabelAndamento;  // hidden until the run's progress is known

  // Writes the name of the file being fetched; the label widens with it.
  void DefinirArquivo(const QString& nome);
  // The run's progress: the bar stops sweeping and stands at `posicao` (0 to 100); `linha` goes
  // under the file's name, the window growing by that line the first time.
  void DefinirAndamento(int posicao, const QString& linha);
  bool MostraAndamento() const { return andamento_; }

  // While a run holds the window, close requests are refused, so that the run never loses it.
  void Prender(bool preso) { trava_.Prender(preso); }
  bool Preso() const { return trava_.Preso(); }

  // Shows the window centred on the screen, without blocking the main window.
  void Mostrar();
  // Releases the window: at once, or once its own tick has returned when it runs inside one.
  void Liberar();

 public slots:
  void Timer1Timer();

 protected:
  void closeEvent(QCloseEvent* evento) override;  // FormClose
  void resizeEvent(QResizeEvent* evento) override;

 private:
  void FormCreate() {}

  janelas::TravaAguarde trava_;
  int emTick_ = 0;
  bool liberar_ = false;
  bool andamento_ = false;
};

}  // namespace atualizador::gui
