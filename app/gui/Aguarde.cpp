/*
 * Builds and runs the small window that stays on top during an update. A timer sweeps the bar
 * until the first progress report; from then on the bar stands at the reported value and a second
 * text line shows. The timer's handler dispatches events itself, so a release or another tick can
 * arrive while it is still on the stack; a depth counter and a flag put off the deletion until it
 * has unwound. Liberar deletes the object, so a caller must drop its pointer.
 */
#include "Aguarde.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>
#include <algorithm>

#include "Fontes.h"
#include "Janelas.h"

namespace atualizador::gui {

TFrmAguarde::TFrmAguarde(QWidget* dono)
    : QWidget(dono, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FrmAguarde"));
  setWindowTitle(QString::fromUtf8(janelas::kTituloAguarde));
  // Closing must not delete the object by itself: Liberar and closeEvent decide when that happens.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAutoFillBackground(true);
  QFont fonte = FonteMsSansSerif();
  setFont(fonte);
  QPalette paleta = palette();
  paleta.setColor(QPalette::WindowText, kMarinho);
  paleta.setColor(QPalette::Window, paleta.color(QPalette::Button));
  setPalette(paleta);

  ProgressBar1 = new QProgressBar(this);
  Timer1 = new QTimer(this);
  Panel1 = new TPanel(this);
  Label1 = new QLabel(Panel1);
  LabelArquivo = new QLabel(Panel1);
  LabelAndamento = new QLabel(Panel1);
  // The bar was made before the panel, which fills the window and would cover it; as the panel's
  // child it is drawn on top.
  ProgressBar1->setParent(Panel1);

  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Label1->setObjectName(QStringLiteral("Label1"));
  LabelArquivo->setObjectName(QStringLiteral("LabelArquivo"));
  LabelAndamento->setObjectName(QStringLiteral("LabelAndamento"));

  using namespace janelas;
  Label1->setGeometry(kLabel1Aguarde.esquerda, kLabel1Aguarde.topo, kLabel1Aguarde.largura,
                      kLabel1Aguarde.altura);
  LabelArquivo->setText(QString::fromUtf8(kTextoAguarde));
  LabelArquivo->move(kLabelArquivo.esquerda, kLabelArquivo.topo);
  LabelArquivo->adjustSize();
  LabelArquivo->resize(LabelArquivo->width(), kLabelArquivo.altura);
  LabelAndamento->move(kLabelAndamento.esquerda, kLabelAndamento.topo);
  LabelAndamento->hide();
  ProgressBar1->setGeometry(kProgressBar1.esquerda, kProgressBar1.topo, kProgressBar1.largura,
                            kProgressBar1.altura);
  ProgressBar1->setRange(0, kMaximoBarra);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  resize(kLarguraAguarde, kAlturaAguarde);
  // Qt holds back the resize event of a window not yet shown, so the panel gets its first size
  // here.
  Panel1->setGeometry(rect());

  Timer1->setInterval(kIntervaloAguardeMs);
  connect(Timer1, &QTimer::timeout, this, &TFrmAguarde::Timer1Timer);
  Timer1->start();
  FormCreate();
}

void TFrmAguarde::DefinirArquivo(const QString& nome) {
  LabelArquivo->setText(nome);
  LabelArquivo->adjustSize();
  LabelArquivo->resize(LabelArquivo->width(), janelas::kLabelArquivo.altura);
}

void TFrmAguarde::DefinirAndamento(int posicao, const QString& linha) {
  using namespace janelas;
  // The switch is one-way: room for the extra line is made once, and the timer no longer moves the
  // bar.
  if (!andamento_) {
    andamento_ = true;
    ProgressBar1->move(kProgressBar1.esquerda, kProgressBar1.topo + kAlturaLinhaAndamento);
    resize(width(), height() + kAlturaLinhaAndamento);
    LabelAndamento->show();
  }
  // QProgressBar ignores a value outside its range, so without the clamp a report of 130 would
  // leave the bar where it was instead of at its end.
  ProgressBar1->setValue(std::clamp(posicao, 0, kMaximoBarra));
  if (LabelAndamento->text() != linha) {
    LabelAndamento->setText(linha);
    LabelAndamento->adjustSize();
    LabelAndamento->resize(LabelAndamento->width(), kLabelAndamento.altura);
    // Wide enough for the line, never narrower than it was.
    const int largura = kLabelAndamento.esquerda * 2 + LabelAndamento->width();
    if (largura > width()) resize(largura, height());
  }
}

void TFrmAguarde::Mostrar() {
  if (QScreen* tela = screen()) {
    const QRect area = tela->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

void TFrmAguarde::Liberar() {
  trava_.Prender(false);
  Timer1->stop();
  hide();
  // Inside a tick, deleting now would leave Timer1Timer to count down emTick_ in a destroyed
  // object.
  if (emTick_ > 0) {
    liberar_ = true;  // deleted as the outermost tick returns
  } else {
    delete this;
  }
}

// The tick: while nothing is known the bar climbs one step, wrapping from 100 to 0; then the
// pending events are dispatched, so that the windows stay responsive.
void TFrmAguarde::Timer1Timer() {
  if (!andamento_) ProgressBar1->setValue(janelas::ProximaPosicaoBarra(ProgressBar1->value()));
  // A timeout delivered by the dispatch below nests: the count goes to 2, and only the return to 0
  // may delete.
  ++emTick_;
  QCoreApplication::processEvents();
  --emTick_;
  if (emTick_ == 0 && liberar_) deleteLater();
}

void TFrmAguarde::closeEvent(QCloseEvent* evento) {
  if (!trava_.AceitaFechar()) {
    evento->ignore();
    return;
  }
  evento->accept();
  // A window that is closed releases itself.
  if (!liberar_) {
    // Set first, so that a second close request does not schedule the deletion again.
    liberar_ = true;
    Timer1->stop();
    deleteLater();
  }
}

void TFrmAguarde::resizeEvent(QResizeEvent*) {
  Panel1->setGeometry(rect());
}

}  // namespace atualizador::gui
