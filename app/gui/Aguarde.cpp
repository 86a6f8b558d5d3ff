#include "Aguarde.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>

#include "Fontes.h"
#include "Janelas.h"

namespace atualizador::gui {

TFrmAguarde::TFrmAguarde(QWidget* dono)
    : QWidget(dono, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FrmAguarde"));
  setWindowTitle(QString::fromUtf8(janelas::kTituloAguarde));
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
  ProgressBar1->setParent(Panel1);

  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Label1->setObjectName(QStringLiteral("Label1"));
  LabelArquivo->setObjectName(QStringLiteral("LabelArquivo"));

  Label1->setGeometry(9, 4, 3, 13);
  LabelArquivo->setText(QString::fromUtf8(janelas::kTextoAguarde));
  LabelArquivo->move(9, 5);
  LabelArquivo->adjustSize();
  LabelArquivo->resize(LabelArquivo->width(), 13);
  ProgressBar1->setGeometry(9, 21, 312, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  resize(330, 43);
  Panel1->setGeometry(rect());

  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TFrmAguarde::Timer1Timer);
  Timer1->start();
  FormCreate();
}

void TFrmAguarde::DefinirArquivo(const QString& nome) {
  LabelArquivo->setText(nome);
  LabelArquivo->adjustSize();
  LabelArquivo->resize(LabelArquivo->width(), 13);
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
  if (emTick_ > 0) {
    liberar_ = true;  // deleted as the outermost tick returns
  } else {
    delete this;
  }
}

// The tick: the bar climbs one step, wrapping from 100 to 0, then the pending events are
// dispatched, so that the windows stay responsive.
void TFrmAguarde::Timer1Timer() {
  ProgressBar1->setValue(janelas::ProximaPosicaoBarra(ProgressBar1->value()));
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
    liberar_ = true;
    Timer1->stop();
    deleteLater();
  }
}

void TFrmAguarde::resizeEvent(QResizeEvent*) {
  Panel1->setGeometry(rect());
}

}  // namespace atualizador::gui
