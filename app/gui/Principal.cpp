#include "Principal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <exception>

#include "Atualizacao.h"
#include "CaixasDialogo.h"
#include "ComandoParametros.h"
#include "Fontes.h"
#include "Glifo.h"
#include "Janelas.h"
#include "Plataforma.h"
#include "Regras.h"

namespace atualizador::gui {

namespace {

using namespace atualizador::janelas;

QString U(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QRect R(const Retangulo& r) {
  return {r.esquerda, r.topo, r.largura, r.altura};
}

}  // namespace

void MostrarExcecao(QWidget* pai, const QString& mensagem) {
  MostrarDialogo(pai, TipoDialogo::Excecao, mensagem);
}

TForm1::TForm1(std::function<Configuracao()> carregar, QWidget* pai)
    : QWidget(pai, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::MSWindowsFixedSizeDialogHint),
      carregar_(std::move(carregar)),
      interacao_(*this) {
  if (!carregar_) carregar_ = [] { return Configuracao::Carregar(); };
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
  FormCreate();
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
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(Sair, &QPushButton::clicked, this, &TForm1::SairClick);
  connect(BitBtnCriarParametros, &QPushButton::clicked, this, &TForm1::BitBtnCriarParametrosClick);
}

TForm1::~TForm1() = default;

// Docking: Panel2 along the bottom, Panel1 over the rest; on Panel1 the heading and the edit
// box along the top; on Panel2 the three buttons along the right edge.
void TForm1::Arrumar() {
  const int w = width();
  const int h = height();
  Panel2->setGeometry(0, h - kAlturaPanel2, w, kAlturaPanel2);
  Panel1->setGeometry(0, 0, w, h - kAlturaPanel2);

  const int borda = 1;  // the bevel
  const int interno = Panel1->width() - 2 * borda;
  Label1->setGeometry(borda, borda, interno, 13);
  const int margem = 3;
  EditPath->setGeometry(borda + margem, borda + 13 + margem, interno - 2 * margem, 21);
  Label2->setGeometry(R(kLabel2));

  const int alturaBotao = Panel2->height() - 2 * borda;
  int direita = Panel2->width() - borda;
  Sair->setGeometry(direita - 60, borda, 60, alturaBotao);
  direita -= 60;
  BitBtn1->setGeometry(direita - 60, borda, 60, alturaBotao);
  direita -= 60;
  BitBtnCriarParametros->setGeometry(direita - 15 - 66, borda, 66, alturaBotao);

  CheckBox1->setGeometry(R(kCheckBox1));
  CheckBox2->setGeometry(R(kCheckBox2));
  CheckBox3->setGeometry(R(kCheckBox3));
}

void TForm1::resizeEvent(QResizeEvent*) {
  Arrumar();
}

void TForm1::FormCreate() {
  try {
    config_ = carregar_();
    Path_ = QString::fromStdString(config_->DiretorioInstalacao);
  } catch (const std::exception&) {
    // Shown when a button needs the settings; the window still opens.
    Path_ = QString::fromStdString(DiretorioPadrao());
  }
  EditPath->setText(Path_);
}

// The settings as FormCreate read them; when that failed, read again, so that the failure is
// shown by the handler that needs them.
const Configuracao& TForm1::Config() {
  if (!config_) config_ = carregar_();
  return *config_;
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
    if (razao != Qt::ActiveWindowFocusReason && razao != Qt::PopupFocusReason) EditPathExit();
  }
  return QWidget::eventFilter(objeto, evento);
}

void TForm1::EditPathExit() {
  Path_ = QString::fromStdU16String(AparaControles(EditPath->text().toStdU16String()));
}

void TForm1::HabilitarBotoesExecucao(bool habilitar) {
  BitBtn1->setEnabled(habilitar);
  Sair->setEnabled(habilitar);
}

void TForm1::DefinirStatus(const QString& texto) {
  Panel2->SetCaption(texto);
  Panel2->repaint();
}

void TForm1::FocarDiretorio() {
  EditPath->setFocus(Qt::OtherFocusReason);
}

void TForm1::SairClick() {
  close();
}

void TForm1::Protegido(const std::function<void()>& tratador) {
  try {
    tratador();
  } catch (const std::exception& e) {
    MostrarExcecao(this, QString::fromUtf8(e.what()));
  } catch (...) {
    MostrarExcecao(this, QStringLiteral("Erro inesperado."));
  }
}

void TForm1::BitBtn1Click() {
  ++emAtualizacao_;
  Protegido([this] {
    OpcoesAtualizacao opcoes;
    opcoes.Path = Path_.toStdString();
    opcoes.AtualizaDlls = CheckBox1->isChecked();
    opcoes.WhatsApp = CheckBox2->isChecked();
    opcoes.CriarIcones = CheckBox3->isChecked();
    ExecutarAtualizacao(Config(), interacao_, opcoes, cancelar_);
  });
  --emAtualizacao_;
  // Whatever way the run ended, its windows are back as they were before it.
  interacao_.FecharAguarde();
  if (emAtualizacao_ == 0 && fecharAoFim_) {
    fecharAoFim_ = false;
    QTimer::singleShot(0, this, &TForm1::close);
  }
}

void TForm1::DefinirCancelamento(const std::atomic<bool>* cancelar) {
  cancelar_ = cancelar;
  if (cancelar_ == nullptr) return;
  // A signal handler can only set the flag; the window looks at it a few times a second.
  auto* vigia = new QTimer(this);
  connect(vigia, &QTimer::timeout, this, [this] {
    if (cancelar_->load()) FecharAposTratador();
  });
  vigia->start(250);
}

void TForm1::FecharAposTratador() {
  if (emAtualizacao_ > 0) {
    fecharAoFim_ = true;
  } else {
    QTimer::singleShot(0, this, &TForm1::close);
  }
}

void TForm1::BitBtnCriarParametrosClick() {
  Protegido([this] {
    if (!comandoParametros_) {
      comandoParametros_ = std::make_unique<ComandoParametros>(Config(), interacao_);
    }
    std::optional<std::string> argumento;
    const QStringList argumentos = QCoreApplication::arguments();
    if (argumentos.size() > 1) argumento = argumentos.at(1).toStdString();
    comandoParametros_->Executar(argumento, EditPath->text().toStdString());
  });
}

void TForm1::closeEvent(QCloseEvent* evento) {
  // While an update run is in progress the window stays: the run still uses it.
  if (emAtualizacao_ > 0) {
    evento->ignore();
    return;
  }
  evento->accept();
}

}  // namespace atualizador::gui
