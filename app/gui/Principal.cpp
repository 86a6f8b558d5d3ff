#include "Principal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFocusEvent>
#include <QMetaObject>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <exception>

#include "CaixasDialogo.h"
#include "Fontes.h"
#include "Glifo.h"
#include "Janelas.h"
#include "Sistema.h"

namespace atualizador::gui {

namespace {

using namespace atualizador::janelas;

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QRect R(const Retangulo& r) {
  return {r.esquerda, r.topo, r.largura, r.altura};
}

// The program's first command-line argument: the parameters file's name.
std::optional<std::string> PrimeiroArgumento() {
  const QStringList argumentos = QCoreApplication::arguments();
  if (argumentos.size() < 2) return std::nullopt;
  return argumentos.at(1).toStdString();
}

}  // namespace

void MostrarExcecao(QWidget* pai, const QString& mensagem) {
  MostrarDialogo(pai, TipoDialogo::Excecao, mensagem);
}

TForm1::TForm1(std::function<Configuracao()> carregar, QWidget* pai)
    : QWidget(pai, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::MSWindowsFixedSizeDialogHint),
      controlador_(*this, std::move(carregar), PrimeiroArgumento()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(U(kTituloPrincipal));

  // Button face behind everything; the window text in the usual colour.
  QPalette paleta = palette();
  paleta.setColor(QPalette::Window, paleta.color(QPalette::Button));
  setPalette(paleta);
  setAutoFillBackground(true);
  setFont(FonteTahoma(kAlturaFonte));

  CriarControles();
  DefinirAparencia();
  Conectar();
  setFixedSize(kLarguraPrincipal, kAlturaPrincipal);
  Arrumar();
  controlador_.Iniciar();
  EditPath->setFocus(Qt::OtherFocusReason);
}

// The controls, each on its panel, named as the program knows them.
void TForm1::CriarControles() {
  Panel1 = new TPanel(this);
  Panel2 = new TPanel(this);
  BitBtn1 = new TBitBtn(U(kTextoDownloads), Panel2);
  Sair = new TBitBtn(U(kTextoFechar), Panel2);
  Label1 = new QLabel(U(kTextoLabel1), Panel1);
  EditPath = new QLineEdit(Panel1);
  Label2 = new QLabel(U(kTextoLabel2), Panel1);
  CheckBox1 = new QCheckBox(U(kTextoCheckBox1), Panel2);
  CheckBox2 = new QCheckBox(U(kTextoCheckBox2), Panel2);
  CheckBox3 = new QCheckBox(U(kTextoCheckBox3), Panel2);
  BitBtnCriarParametros = new TBitBtn(U(kTextoCriarParametros), Panel2);

  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel2->setObjectName(QStringLiteral("Panel2"));
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  Sair->setObjectName(QStringLiteral("Sair"));
  Label1->setObjectName(QStringLiteral("Label1"));
  EditPath->setObjectName(QStringLiteral("EditPath"));
  Label2->setObjectName(QStringLiteral("Label2"));
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
  BitBtnCriarParametros->setObjectName(QStringLiteral("BitBtnCriarParametros"));
}

// Fonts, colours, alignments, initial states and glyphs.
void TForm1::DefinirAparencia() {
  // Labels take no focus and show their text as it stands (no access keys, no markup).
  for (QLabel* l : {Label1, Label2}) {
    l->setTextFormat(Qt::PlainText);
    l->setFocusPolicy(Qt::NoFocus);
  }
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label2->setWordWrap(true);
  Label2->setFont(FonteTahoma(kAlturaFonteLabel2, true));
  {
    QPalette p = Label2->palette();
    p.setColor(QPalette::WindowText, kMarinho);
    Label2->setPalette(p);
  }

  Panel2->setFont(FonteMsSansSerif());
  {
    QPalette p = Panel2->palette();
    p.setColor(QPalette::WindowText, kMarinho);
    Panel2->setPalette(p);
  }
  // The controls on Panel2 take its font and colour, as controls take their parent's.

  CheckBox1->setChecked(false);
  CheckBox2->setChecked(false);
  CheckBox3->setChecked(true);

  const QImage glifo = GlifoConfirmar();
  BitBtn1->DefinirGlifo(glifo, 2);
  BitBtnCriarParametros->DefinirGlifo(glifo, 2);
  Sair->DefinirIcone(style()->standardIcon(QStyle::SP_DialogCloseButton), 16);
}

// Tab order and handlers.
void TForm1::Conectar() {
  // The tab order: the edit box, "Downloads", "Fechar", the three options, then
  // "Criar arquivo Parâmetros".
  setTabOrder(EditPath, BitBtn1);
  setTabOrder(BitBtn1, Sair);
  setTabOrder(Sair, CheckBox1);
  setTabOrder(CheckBox1, CheckBox2);
  setTabOrder(CheckBox2, CheckBox3);
  setTabOrder(CheckBox3, BitBtnCriarParametros);

  EditPath->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { controlador_.Downloads(); });
  connect(Sair, &QPushButton::clicked, this, [this] { controlador_.Sair(); });
  connect(BitBtnCriarParametros, &QPushButton::clicked, this,
          [this] { controlador_.CriarParametros(); });
}

TForm1::~TForm1() {
  controlador_.FecharAguarde();
}

// The 96-DPI layout: Panel2 along the bottom, Panel1 over the rest; on Panel1 the heading and
// the edit box along the top; on Panel2 the three buttons along the right edge.
void TForm1::Arrumar() {
  Panel1->setGeometry(R(kPanel1));
  Panel2->setGeometry(R(kPanel2));
  Label1->setGeometry(R(kLabel1));
  EditPath->setGeometry(R(kEditPath));
  Label2->setGeometry(R(kLabel2));
  Sair->setGeometry(R(kFechar));
  BitBtn1->setGeometry(R(kDownloads));
  BitBtnCriarParametros->setGeometry(R(kCriarParametros));
  CheckBox1->setGeometry(R(kCheckBox1));
  CheckBox2->setGeometry(R(kCheckBox2));
  CheckBox3->setGeometry(R(kCheckBox3));
}

void TForm1::resizeEvent(QResizeEvent*) {
  Arrumar();
}

void TForm1::Mostrar() {
  if (QScreen* tela = screen()) {
    const QRect area = tela->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  activateWindow();
  EditPath->setFocus(Qt::ActiveWindowFocusReason);
}

bool TForm1::eventFilter(QObject* objeto, QEvent* evento) {
  if (objeto == EditPath && evento->type() == QEvent::FocusOut) {
    // The focus moving to another control of the window; not the window losing activation.
    const auto razao = static_cast<QFocusEvent*>(evento)->reason();
    if (razao != Qt::ActiveWindowFocusReason && razao != Qt::PopupFocusReason) {
      controlador_.DiretorioEditado();
    }
  }
  return QWidget::eventFilter(objeto, evento);
}

void TForm1::DefinirCancelamento(const std::atomic<bool>* cancelar) {
  if (cancelar == nullptr) return;
  // A signal handler can only set the flag; the window looks at it a few times a second.
  auto* vigia = new QTimer(this);
  connect(vigia, &QTimer::timeout, this, [this, cancelar, vigia] {
    if (!cancelar->load()) return;
    vigia->stop();
    controlador_.PedirEncerramento();
  });
  vigia->start(250);
}

void TForm1::closeEvent(QCloseEvent* evento) {
  // While an update run is in progress the window stays: the run still uses it.
  if (!controlador_.PodeFechar()) {
    evento->ignore();
    return;
  }
  evento->accept();
}

std::string TForm1::TextoDiretorio() const {
  return EditPath->text().toStdString();
}

void TForm1::MostrarDiretorio(const std::string& texto) {
  EditPath->setText(QString::fromStdString(texto));
}

janelas::OpcoesMarcadas TForm1::Opcoes() const {
  return {CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()};
}

void TForm1::HabilitarBotoesExecucao(bool habilitar) {
  BitBtn1->setEnabled(habilitar);
  Sair->setEnabled(habilitar);
}

void TForm1::DefinirStatus(const std::string& texto) {
  Panel2->SetCaption(QString::fromStdString(texto));
  Panel2->repaint();
}

void TForm1::FocarDiretorio() {
  EditPath->setFocus(Qt::OtherFocusReason);
}

void TForm1::Fechar(Quando quando) {
  if (quando == Quando::Agora) {
    close();
  } else {
    QTimer::singleShot(0, this, &TForm1::close);
  }
}

bool TForm1::MostrarDialogo(janelas::TipoDialogo tipo, const std::string& texto) {
  const auto botao = gui::MostrarDialogo(this, tipo, QString::fromStdString(texto));
  return botao == QMessageBox::Yes || botao == QMessageBox::Ok;
}

void TForm1::Aguarde(const std::optional<std::string>& arquivo) {
  if (!arquivo) {
    if (aguarde_.isNull()) return;
    TFrmAguarde* janela = aguarde_.data();
    aguarde_.clear();
    janela->Liberar();
    return;
  }
  if (aguarde_.isNull()) {
    aguarde_ = new TFrmAguarde(this);
    aguarde_->Prender(true);
    aguarde_->Mostrar();
  }
  const QString nome = QString::fromStdString(*arquivo);
  if (aguarde_->LabelArquivo->text() != nome) aguarde_->DefinirArquivo(nome);
}

void TForm1::AndamentoAguarde(int posicao, const std::string& linha) {
  if (!aguarde_.isNull()) aguarde_->DefinirAndamento(posicao, QString::fromStdString(linha));
}

void TForm1::Beep() {
  BeepPadrao();
}

void TForm1::ProcessarEventos() {
  QCoreApplication::processEvents();
}

void TForm1::ProcessarEventosAte(const std::function<bool()>& pronto) {
  // Sleeps in the event dispatcher until an event comes; Despertar posts one.
  while (!pronto()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TForm1::Despertar() {
  // An empty call queued to the user-interface thread: its event wakes the dispatcher.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

}  // namespace atualizador::gui
