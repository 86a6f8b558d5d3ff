// The windows on their own: the glyph, the main window's initial state, tab order and
// trimming, the wait window, the dialogs and the event loop. No server is needed here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "Aguarde.h"
#include "ApoioGui.h"
#include "CaixasDialogo.h"
#include "Glifo.h"
#include "Janelas.h"
#include "Plataforma.h"

namespace atualizador::teste {
namespace {

using gui::TForm1;
using gui::TFrmAguarde;
using gui::TipoDialogo;

// The map holds nothing but the install directory and no second source is given, so ExigirServidor
// throws on the result. The tests of failing handlers count on that error, and pressing
// "Downloads" ends there.
Configuracao ConfigSemServidores(const std::string& diretorio) {
  return Configuracao::Carregar({{"ATUALIZADOR_DIRETORIO", diretorio}}, std::nullopt);
}

// The directory is captured by value because the window calls the loader again after construction,
// when the temporary string made from a caller's literal is long gone.
std::function<Configuracao()> Carregador(const std::string& diretorio) {
  return [diretorio] { return ConfigSemServidores(diretorio); };
}

// Reads columns x0 to x0 + largura - 1 over the full height; the caller keeps that range inside
// the image. The alpha byte is forced to 255 so that the values compare equal to those of qRgb,
// which are opaque.
QSet<QRgb> Cores(const QImage& img, int x0, int largura) {
  QSet<QRgb> cores;
  for (int y = 0; y < img.height(); ++y)
    for (int x = x0; x < x0 + largura; ++x) cores.insert(img.pixel(x, y) | 0xff000000u);
  return cores;
}

TEST(Glifo, UmBitmapDe16CoresComAsDuasImagens) {
  const QImage g = gui::GlifoConfirmar();
  // Fatal on purpose: the loops below read up to column 35 and row 17 and rely on this size.
  ASSERT_EQ(g.size(), QSize(36, 18));
  EXPECT_LE(g.colorCount(), 16);
  const QRgb oliva = qRgb(128, 128, 0);
  EXPECT_EQ(g.pixel(0, 17), oliva);  // the transparent colour is the lower-left pixel's

  const QSet<QRgb> habilitada = Cores(g, 0, 18);
  const QSet<QRgb> esperadaHabilitada = {oliva, qRgb(0, 255, 0), qRgb(0, 128, 0), qRgb(0, 0, 128)};
  EXPECT_EQ(habilitada, esperadaHabilitada);
  // The bitmap holds two 18-pixel images side by side, so the disabled one starts at column 18.
  // Comparing whole sets also fails on a stray extra colour, not just on a missing one.
  const QSet<QRgb> desabilitada = Cores(g, 18, 18);
  const QSet<QRgb> esperadaDesabilitada = {oliva, qRgb(128, 128, 128), qRgb(255, 255, 255)};
  EXPECT_EQ(desabilitada, esperadaDesabilitada);

  // The bright edge lies above the navy one in every column of the mark.
  for (int x = 0; x < 18; ++x) {
    // Rows are scanned downwards and each hit overwrites the last, so each variable ends as the
    // lowest row with its colour, or -1 when the column has none.
    int lima = -1, marinho = -1;
    for (int y = 0; y < 18; ++y) {
      if (g.pixel(x, y) == qRgb(0, 255, 0)) lima = y;
      if (g.pixel(x, y) == qRgb(0, 0, 128)) marinho = y;
    }
    // Both colours must be present or both absent. That is why testing lima alone is enough before
    // the two rows are compared.
    EXPECT_EQ(lima < 0, marinho < 0) << "coluna " << x;
    if (lima >= 0) {
      EXPECT_LT(lima, marinho) << "coluna " << x;
    }
  }
}

TEST(Glifo, OlivaTransparenteNasDuasImagens) {
  const QImage g = gui::GlifoConfirmar();
  for (int indice : {0, 1}) {
    // Converted back to an image because the test needs the alpha of single pixels, which a pixmap
    // does not give.
    const QImage img = gui::ImagemDoGlifo(g, 2, indice).toImage();
    ASSERT_EQ(img.size(), QSize(18, 18));
    for (int y = 0; y < 18; ++y) {
      for (int x = 0; x < 18; ++x) {
        // The source column is offset by the image's index: for indice 1, x = 5 comes from column
        // 23 of the bitmap. Alpha has to be exactly 0 or 255, so a blended edge fails as well.
        const bool oliva = g.pixel(indice * 18 + x, y) == qRgb(128, 128, 0);
        EXPECT_EQ(qAlpha(img.pixel(x, y)), oliva ? 0 : 255) << indice << ": " << x << "," << y;
      }
    }
  }
}

TEST(Dialogos, CadaLinhaSeparadaPorCrEmSuaPropriaLinha) {
  // A lone CR and a CR LF pair each give one line break; treating the pair as two characters would
  // leave an empty line between "Dois" and "Tres".
  EXPECT_EQ(gui::TextoExibido(QStringLiteral("Um\rDois\r\nTres")),
            QStringLiteral("Um\nDois\nTres"));
  // The ampersand has to come through unchanged, neither doubled nor swallowed as an access key
  // mark.
  EXPECT_EQ(gui::TextoExibido(QStringLiteral("a & b")), QStringLiteral("a & b"));
}

TEST(Dialogos, BotoesPadraoEmPortugues) {
  QMessageBox caixa;
  caixa.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
  // Qt may put an access key mark in the caption of a standard button; it is removed so that only
  // the words are compared. The box itself is never shown, since the buttons exist once they are
  // set.
  auto texto = [&](QMessageBox::StandardButton b) { return caixa.button(b)->text().remove('&'); };
  EXPECT_EQ(texto(QMessageBox::Yes), QStringLiteral("Sim"));
  EXPECT_EQ(texto(QMessageBox::No), QStringLiteral("Não"));
  EXPECT_EQ(texto(QMessageBox::Ok), QStringLiteral("OK"));
}

// Each kind of dialog, shown for real (no answer set by the test), has the title, the icon and
// the buttons that its row of the table gives it, with Yes the default of Yes / No; the button
// pressed is given back.
TEST(Dialogos, CadaTipoComTituloIconeEBotoesDaTabela) {
  // Translates the icon named by the table into Qt's. Nenhum leaves the switch and falls to
  // NoIcon, the value icone also starts with.
  const auto iconeQt = [](janelas::IconeDialogo icone) {
    switch (icone) {
      case janelas::IconeDialogo::Erro:
        return QMessageBox::Critical;
      case janelas::IconeDialogo::Pergunta:
        return QMessageBox::Question;
      case janelas::IconeDialogo::Nenhum:
        break;
    }
    return QMessageBox::NoIcon;
  };
  for (const TipoDialogo tipo :
       {TipoDialogo::Erro, TipoDialogo::Confirmacao, TipoDialogo::Mensagem, TipoDialogo::Excecao}) {
    const janelas::AparenciaDialogo linha = janelas::Aparencia(tipo);
    SCOPED_TRACE(static_cast<int>(tipo));
    // For Yes / No the test presses No, which is not the default. A function that gave back the
    // default instead of the button pressed would therefore fail.
    const QMessageBox::StandardButton fechar = linha.simNao ? QMessageBox::No : QMessageBox::Ok;
    QString titulo, texto;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    QMessageBox::StandardButtons botoes;
    QMessageBox::StandardButton padrao = QMessageBox::NoButton;
    QTimer vigia;
    // ExibirCaixa does not return until its box is closed, so the box has to be examined and
    // closed from within its own event loop. The timer is started before the call and fires inside
    // it; the results go to the locals captured by reference.
    QObject::connect(&vigia, &QTimer::timeout, [&] {
      auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A tick that comes before the box is on screen does nothing, and the next one tries again
      // 10 ms later.
      if (caixa == nullptr || !caixa->isVisible()) return;
      // Stopped before the click, so that no further tick touches a box that is closing.
      vigia.stop();
      titulo = caixa->windowTitle();
      texto = caixa->text();
      icone = caixa->icon();
      botoes = caixa->standardButtons();
      // A box with only OK may have no explicit default; padrao then stays NoButton, and the OK
      // branch below does not compare it.
      if (caixa->defaultButton() != nullptr) padrao = caixa->standardButton(caixa->defaultButton());
      caixa->button(fechar)->click();
    });
    vigia.start(10);
    // Blocks until vigia presses the button. The text carries a CR to show that the box passes it
    // through the same conversion as TextoExibido.
    EXPECT_EQ(gui::ExibirCaixa(nullptr, tipo, QStringLiteral("Um\rDois")), fechar);
    EXPECT_EQ(titulo, QString::fromUtf8(linha.titulo));
    EXPECT_EQ(texto, QStringLiteral("Um\nDois"));
    EXPECT_EQ(icone, iconeQt(linha.icone));
    if (linha.simNao) {
      EXPECT_EQ(botoes, QMessageBox::Yes | QMessageBox::No);
      EXPECT_EQ(padrao, QMessageBox::Yes);
    } else {
      EXPECT_EQ(botoes, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
  }
}

// An exception that escapes an event handler reaches the application object, which shows its
// message; the program goes on.
TEST(Dialogos, ExcecaoQueEscapaDeUmTratadorEhMostrada) {
  class Explosivo : public QObject {
   public:
    bool event(QEvent* e) override {
      // QEvent::User is the first type Qt leaves to programs, so no built-in handling of the event
      // interferes with the throw.
      if (e->type() == QEvent::User) throw std::runtime_error("falha no tratador");
      return QObject::event(e);
    }
  } objeto;
  // Has to be alive before the event is sent: it answers the dialog at once and records it, where
  // a real modal box would wait for a user.
  RespostasDialogos dialogos;
  QEvent evento(QEvent::User);
  // sendEvent delivers within the call, so the message is already recorded when it returns. An
  // exception the application object let through would come out here and fail the test.
  QCoreApplication::sendEvent(&objeto, &evento);
  const std::vector<RespostasDialogos::Mostrado> esperado = {
      {TipoDialogo::Excecao, QStringLiteral("falha no tratador")}};
  EXPECT_EQ(dialogos.mostrados, esperado);
}

TEST(EventosQt, DespertarDeOutraThreadAcordaAEspera) {
  TForm1 janela(Carregador("/tmp"));
  std::atomic<bool> pronto = false;
  std::thread t([&] {
    // The flag is set before the wake-up. In the opposite order the loop could wake, read false
    // and go back to sleep with no second wake-up to come.
    pronto = true;
    janela.Interacao().Despertar();
  });
  // Nothing else would wake the loop: no timer runs and no window is shown.
  janela.Interacao().ProcessarEventosAte([&] { return pronto.load(); });
  // Joined before janela is destroyed, since the thread uses it, and before t goes out of scope,
  // because destroying a joinable std::thread ends the program.
  t.join();
  EXPECT_TRUE(pronto);
}

// QRect's four-number constructor takes a width and a height, as Retangulo holds them, not a
// lower-right corner.
QRect ComoQRect(const janelas::Retangulo& r) {
  return QRect(r.esquerda, r.topo, r.largura, r.altura);
}

// Each control of the main window with the rectangle and the caption that the window's layout
// gives it.
struct Controle {
  // Object names, not captions: findChild looks the control up by nome, and pai is compared with
  // the name of its direct parent.
  const char* nome;
  const char* pai;
  // Relative to the parent named in pai, as QWidget::geometry gives it, not to the window.
  janelas::Retangulo bounds;
  const char* texto;  // nullptr: no caption
};

TEST(JanelaPrincipal, EstadoInicial) {
  TForm1 j(Carregador("/srv/ZELMOR Vadadi"));
  const QSize tamanho(janelas::kLarguraPrincipal, janelas::kAlturaPrincipal);
  EXPECT_EQ(j.windowTitle(), QString::fromUtf8(janelas::kTituloPrincipal));
  EXPECT_EQ(j.size(), tamanho);
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(j.minimumSize(), tamanho);
  EXPECT_EQ(j.maximumSize(), tamanho);
  const Qt::WindowFlags f = j.windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(f.testFlag(Qt::WindowTitleHint));
  // With CustomizeWindowHint the title bar gets just the hints that are asked for, so each
  // unwanted button must be missing from the flags.
  for (Qt::WindowType sem :
       {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
        Qt::WindowCloseButtonHint, Qt::WindowContextHelpButtonHint}) {
    EXPECT_FALSE(f.testFlag(sem)) << std::hex << sem;
  }
  EXPECT_EQ(j.palette().color(QPalette::Window), j.palette().color(QPalette::Button));
  // QFont::family gives the name that was requested, so this holds on a machine where Tahoma is
  // not installed.
  EXPECT_EQ(j.font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(j.font().pixelSize(), janelas::kAlturaFonte);

  const std::vector<Controle> controles = {
      {"Panel1", "Form1", janelas::kPanel1, nullptr},
      {"Label1", "Panel1", janelas::kLabel1, janelas::kTextoLabel1},
      {"EditPath", "Panel1", janelas::kEditPath, "/srv/ZELMOR Vadadi"},
      {"Label2", "Panel1", janelas::kLabel2, janelas::kTextoLabel2},
      {"Panel2", "Form1", janelas::kPanel2, ""},
      {"CheckBox1", "Panel2", janelas::kCheckBox1, janelas::kTextoCheckBox1},
      {"CheckBox2", "Panel2", janelas::kCheckBox2, janelas::kTextoCheckBox2},
      {"CheckBox3", "Panel2", janelas::kCheckBox3, janelas::kTextoCheckBox3},
      {"BitBtnCriarParametros", "Panel2", janelas::kCriarParametros,
       janelas::kTextoCriarParametros},
      {"BitBtn1", "Panel2", janelas::kDownloads, janelas::kTextoDownloads},
      {"Sair", "Panel2", janelas::kFechar, janelas::kTextoFechar},
  };
  for (const auto& c : controles) {
    SCOPED_TRACE(c.nome);
    auto* w = j.findChild<QWidget*>(QString::fromLatin1(c.nome));
    // Fatal, because the lines after it dereference w.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.pai));
    EXPECT_EQ(w->geometry(), ComoQRect(c.bounds));
    QString texto;
    // The four classes are tried in turn and the one that matches fills texto. A null caption in
    // the table skips the comparison, as for Panel1, while the "" of Panel2 demands an empty one.
    if (auto* l = qobject_cast<QLabel*>(w)) texto = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) texto = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) texto = e->text();
    if (auto* p = qobject_cast<gui::TPanel*>(w)) texto = p->Caption();
    if (c.texto != nullptr) {
      EXPECT_EQ(texto, QString::fromUtf8(c.texto));
    }
    EXPECT_FALSE(texto.contains('&')) << "no access keys";
    EXPECT_TRUE(w->isEnabled());
  }
  EXPECT_EQ(j.Path(), QStringLiteral("/srv/ZELMOR Vadadi"));
  EXPECT_FALSE(Controles(j).CheckBox1->isChecked());
  EXPECT_FALSE(Controles(j).CheckBox2->isChecked());
  EXPECT_TRUE(Controles(j).CheckBox3->isChecked());

  EXPECT_TRUE(Controles(j).Label2->wordWrap());
  // The mask drops the vertical flags, leaving only the horizontal alignment to be compared.
  EXPECT_EQ(Controles(j).Label2->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_TRUE(Controles(j).Label2->font().bold());
  EXPECT_EQ(Controles(j).Label2->font().pixelSize(), janelas::kAlturaFonteLabel2);
  EXPECT_EQ(Controles(j).Label2->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  EXPECT_EQ(Controles(j).Panel2->palette().color(QPalette::WindowText), QColor(0, 0, 128));

  // Glyphs under the captions; the long caption wraps within its 66 pixels.
  for (gui::TBitBtn* b :
       {Controles(j).BitBtn1, Controles(j).Sair, Controles(j).BitBtnCriarParametros}) {
    SCOPED_TRACE(b->objectName().toStdString());
    const QRect t = b->RetanguloTexto();
    const QRect g = b->RetanguloGlifo();
    EXPECT_FALSE(g.isEmpty());
    // Rows grow downwards and QRect::bottom is the last row inside the rectangle, so a greater top
    // means that glyph and caption share no row.
    EXPECT_GT(g.top(), t.bottom());
    EXPECT_TRUE(b->rect().contains(g));
    EXPECT_TRUE(b->rect().contains(t));
  }
  // Two line heights or more prove that the caption was broken into at least two lines.
  EXPECT_GE(Controles(j).BitBtnCriarParametros->RetanguloTexto().height(),
            2 * Controles(j).BitBtnCriarParametros->fontMetrics().height());

  j.Mostrar();
  // Keyboard focus is given only to an active window, and activation arrives through the event
  // loop. The 60 seconds are an upper limit; the wait ends as soon as the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&j, 60000));
  EXPECT_EQ(QApplication::focusWidget(), Controles(j).EditPath);
}

TEST(JanelaPrincipal, OrdemDeTabulacao) {
  TForm1 j(Carregador("/tmp"));
  j.Mostrar();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&j, 60000));
  // The field stands at both ends of the list: seven presses of Tab visit the other six controls
  // and then wrap round to it.
  const std::vector<QWidget*> ordem = {Controles(j).EditPath,
                                       Controles(j).BitBtn1,
                                       Controles(j).Sair,
                                       Controles(j).CheckBox1,
                                       Controles(j).CheckBox2,
                                       Controles(j).CheckBox3,
                                       Controles(j).BitBtnCriarParametros,
                                       Controles(j).EditPath};
  ASSERT_EQ(QApplication::focusWidget(), ordem[0]);
  for (size_t i = 1; i < ordem.size(); ++i) {
    // The key goes to whatever has the focus now, so each step starts from where the previous one
    // arrived.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), ordem[i]) << "passo " << i;
  }
}

TEST(JanelaPrincipal, SairDoCampoAparaOsControlesDasPontas) {
  struct Caso {
    QString digitado;
    QString path;
  };
  // Characters up to code 32 are dropped at both ends and kept inside: "\t\x01/a b/\r\n " gives
  // "/a b/" with its inner space. A text made only of blanks becomes empty, and neither a trailing
  // separator nor a relative path is altered.
  const std::vector<Caso> casos = {
      {QStringLiteral("  /srv/dir  "), QStringLiteral("/srv/dir")},
      {QStringLiteral("\t\x01/a b/\r\n "), QStringLiteral("/a b/")},
      {QString(), QString()},
      {QStringLiteral("   "), QString()},
      {QStringLiteral("C:\\ZELMOR Vadadi\\"), QStringLiteral("C:\\ZELMOR Vadadi\\")},
      {QStringLiteral("rel/dir"), QStringLiteral("rel/dir")},
      // Code 160 is above 32: a no-break space stays.
      {QStringLiteral(" \u00A0x\u00A0 "), QStringLiteral("\u00A0x\u00A0")},
  };
  TForm1 j(Carregador("/tmp"));
  j.Mostrar();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&j, 60000));
  for (const auto& c : casos) {
    SCOPED_TRACE(c.digitado.toStdString());
    // The Tab of the previous case left the focus on BitBtn1; without bringing it back there would
    // be no leaving of the field to test.
    Controles(j).EditPath->setFocus(Qt::OtherFocusReason);
    // The path left by the case before: "/tmp" in the first round, "/srv/dir" in the second.
    const QString antes = j.Path();
    Controles(j).EditPath->setText(c.digitado);
    EXPECT_EQ(j.Path(), antes);  // typing alone changes nothing
    // Tab takes the focus out of the field, and this is the moment when the path is taken from the
    // text.
    QTest::keyClick(Controles(j).EditPath, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Controles(j).BitBtn1);
    EXPECT_EQ(j.Path(), c.path);
    EXPECT_EQ(Controles(j).EditPath->text(), c.digitado);  // the box keeps the text as typed
  }
}

TEST(JanelaPrincipal, FecharFechaAJanela) {
  TForm1 j(Carregador("/tmp"));
  j.Mostrar();
  ASSERT_TRUE(j.isVisible());
  // QTest delivers the click within the call, so the window's state can be checked on the next
  // line without running the event loop.
  QTest::mouseClick(Controles(j).Sair, Qt::LeftButton);
  EXPECT_FALSE(j.isVisible());
}

// A handler whose command fails with an exception: its message in a modal box, and the window
// goes on as before.
TEST(JanelaPrincipal, ExcecaoDeUmTratadorEhMostradaEAJanelaSegue) {
  // The expected message is obtained from the same check that the handler runs into, so the test
  // does not depend on its wording.
  const Configuracao semServidor = ConfigSemServidores("/tmp");
  std::string mensagem;
  try {
    semServidor.ExigirServidor();
  } catch (const ErroConfiguracao& e) {
    mensagem = e.what();
  }
  // An empty message would mean that nothing was thrown, and the comparison below would have
  // nothing real to expect.
  ASSERT_FALSE(mensagem.empty());

  TForm1 j(Carregador("/tmp"));
  j.Mostrar();
  RespostasDialogos dialogos;
  QTest::mouseClick(Controles(j).BitBtn1, Qt::LeftButton);
  const std::vector<RespostasDialogos::Mostrado> esperado = {
      {TipoDialogo::Excecao, QString::fromStdString(mensagem)}};
  EXPECT_EQ(dialogos.mostrados, esperado);
  EXPECT_TRUE(j.isVisible());
  EXPECT_TRUE(Controles(j).BitBtn1->isEnabled());
  EXPECT_TRUE(Controles(j).Sair->isEnabled());
  // The failure comes before a run is under way, so no wait window may be left behind.
  EXPECT_EQ(j.JanelaAguarde(), nullptr);
}

// A deployment file that cannot be read: the window still opens with the default directory,
// and the failure is shown when a button needs the settings.
TEST(JanelaPrincipal, ConfiguracaoInvalidaEhMostradaAoUsar) {
  // Counts the loads. The loader throws each time, and the lambda captures by reference so that
  // the test sees the total.
  int chamadas = 0;
  TForm1 j([&]() -> Configuracao {
    ++chamadas;
    throw ErroConfiguracao("Não consigo ler o arquivo de configuração \"x\" !");
  });
  EXPECT_EQ(j.Path().toStdString(), DiretorioPadrao());
  RespostasDialogos dialogos;
  Controles(j).BitBtnCriarParametros->click();
  const std::vector<RespostasDialogos::Mostrado> esperado = {
      {TipoDialogo::Excecao, QStringLiteral("Não consigo ler o arquivo de configuração \"x\" !")}};
  EXPECT_EQ(dialogos.mostrados, esperado);
  // One load as the window opens, whose failure only brings in the default directory, and one for
  // the button. The first failure is not remembered, so a file repaired in the meantime would be
  // read.
  EXPECT_EQ(chamadas, 2);
}

TEST(Aguarde, JanelaComoDescrita) {
  TForm1 dono(Carregador("/tmp"));
  // The QPointer turns null when the window is deleted, by the test or by itself.
  QPointer<TFrmAguarde> a = new TFrmAguarde(&dono);
  const QSize tamanho(janelas::kLarguraAguarde, janelas::kAlturaAguarde);
  EXPECT_EQ(a->windowTitle(), QString::fromUtf8(janelas::kTituloAguarde));
  EXPECT_EQ(a->size(), tamanho);
  // It has an owner yet must still be a top-level window, not a child drawn inside dono.
  EXPECT_TRUE(a->isWindow());
  const Qt::WindowFlags f = a->windowFlags();
  EXPECT_TRUE(f.testFlag(Qt::WindowStaysOnTopHint));
  for (Qt::WindowType sem : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                             Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
    EXPECT_FALSE(f.testFlag(sem)) << std::hex << sem;
  }
  EXPECT_NE(a->minimumSize(), a->maximumSize());  // resizable
  EXPECT_EQ(a->Panel1->geometry(), QRect(QPoint(0, 0), tamanho));
  EXPECT_EQ(a->Label1->geometry(), ComoQRect(janelas::kLabel1Aguarde));
  EXPECT_EQ(a->Label1->text(), QString());
  EXPECT_EQ(a->ProgressBar1->geometry(), ComoQRect(janelas::kProgressBar1));
  EXPECT_EQ(a->ProgressBar1->minimum(), 0);
  EXPECT_EQ(a->ProgressBar1->maximum(), janelas::kMaximoBarra);
  EXPECT_EQ(a->ProgressBar1->value(), 0);
  EXPECT_EQ(a->Timer1->interval(), janelas::kIntervaloAguardeMs);
  EXPECT_TRUE(a->Timer1->isActive());
  EXPECT_EQ(a->palette().color(QPalette::WindowText), QColor(0, 0, 128));

  EXPECT_EQ(a->LabelArquivo->text(), QString::fromUtf8(janelas::kTextoAguarde));
  // Only the position is compared with the layout, because the label's width follows its text.
  EXPECT_EQ(a->LabelArquivo->pos(), ComoQRect(janelas::kLabelArquivo).topLeft());
  const int largura = a->LabelArquivo->width();
  a->DefinirArquivo(QStringLiteral("v8_context_snapshot.bin"));
  EXPECT_EQ(a->LabelArquivo->text(), QStringLiteral("v8_context_snapshot.bin"));
  EXPECT_GT(a->LabelArquivo->width(), largura);
  // A label at least as wide as its size hint shows the whole name without clipping.
  EXPECT_GE(a->LabelArquivo->width(), a->LabelArquivo->sizeHint().width());

  // Resized, the panel still fills the window.
  a->Mostrar();
  // Qt holds back the resize event of a hidden widget until it is shown, so the window is shown
  // first and the panel can be checked right after this call.
  a->resize(400, 60);
  EXPECT_EQ(a->Panel1->geometry(), QRect(0, 0, 400, 60));
  delete a;
}

TEST(Aguarde, BarraVaiDe0A100EVoltaA0) {
  TFrmAguarde a;
  // With the real timer stopped, the bar moves only by the direct calls below. A tick dispatches
  // events, so a live timer could slip in extra steps.
  a.Timer1->stop();
  std::vector<int> posicoes;
  // The bar has 101 positions, 0 to 100, so 203 ticks make two full rounds and one step more.
  for (int i = 0; i < 203; ++i) {
    a.Timer1Timer();
    posicoes.push_back(a.ProgressBar1->value());
  }
  // Tick 100 gives 100, tick 101 gives 101 % 101 = 0 and tick 102 gives 1; the last, tick 203,
  // gives 1 again.
  for (int i = 0; i < 203; ++i) EXPECT_EQ(posicoes[i], (i + 1) % 101) << "tique " << i + 1;
}

// Once the run's progress is known the bar stands where the run is (the tick no longer moves
// it), and the line of counts is shown under the file's name: the window grows by that line
// once, and widens for a line longer than it.
TEST(Aguarde, AndamentoParaAVarreduraEMostraALinha) {
  TFrmAguarde a;
  a.Timer1->stop();
  a.Mostrar();
  const QSize antes = a.size();
  EXPECT_FALSE(a.LabelAndamento->isVisible());
  const QPoint barra = ComoQRect(janelas::kProgressBar1).topLeft();
  EXPECT_EQ(a.ProgressBar1->pos(), barra);
  a.Timer1Timer();
  EXPECT_EQ(a.ProgressBar1->value(), 1);  // sweeping while nothing is known

  const QString linha =
      QString::fromUtf8("12 de 85 arquivos \u2014 48,2 MB de 301,7 MB \u2014 cerca de 1 min");
  a.DefinirAndamento(15, linha);
  EXPECT_TRUE(a.MostraAndamento());
  EXPECT_EQ(a.ProgressBar1->value(), 15);
  EXPECT_TRUE(a.LabelAndamento->isVisible());
  EXPECT_EQ(a.LabelAndamento->text(), linha);
  EXPECT_EQ(a.LabelAndamento->pos(), ComoQRect(janelas::kLabelAndamento).topLeft());
  EXPECT_GE(a.LabelAndamento->width(), a.LabelAndamento->sizeHint().width());
  // The bar moves down by the height of the new line and the window grows by the same amount, so
  // the space below the bar is unchanged.
  EXPECT_EQ(a.ProgressBar1->pos(), barra + QPoint(0, janelas::kAlturaLinhaAndamento));
  EXPECT_EQ(a.height(), antes.height() + janelas::kAlturaLinhaAndamento);
  // The label's left edge plus its width must fit in the window, or the end of the counts would be
  // cut off.
  EXPECT_GE(a.width(), janelas::kLabelAndamento.esquerda + a.LabelAndamento->width());
  // If the sweep were still on, five ticks would take the bar from 15 to 20.
  for (int i = 0; i < 5; ++i) a.Timer1Timer();
  EXPECT_EQ(a.ProgressBar1->value(), 15);  // no longer sweeping

  // Taken after the first call: the second one only replaces the value and the text, and must not
  // add another line's height.
  const int altura = a.height();
  a.DefinirAndamento(40, QStringLiteral("40 de 85 arquivos"));
  EXPECT_EQ(a.ProgressBar1->value(), 40);
  EXPECT_EQ(a.LabelAndamento->text(), QStringLiteral("40 de 85 arquivos"));
  EXPECT_EQ(a.height(), altura);  // grown once
}

TEST(Aguarde, OTiqueDespachaEventos) {
  TFrmAguarde a;
  a.Timer1->stop();
  bool rodou = false;
  // A queued call is posted as an event and waits for a dispatch. The test runs no event loop, so
  // rodou can turn true only if the tick itself dispatches events.
  QMetaObject::invokeMethod(
      &a, [&] { rodou = true; }, Qt::QueuedConnection);
  a.Timer1Timer();
  EXPECT_TRUE(rodou);
}

TEST(Aguarde, PresaRecusaFecharSoltaSeLibera) {
  QPointer<TFrmAguarde> a = new TFrmAguarde;
  a->Prender(true);
  a->Mostrar();
  // close gives false when the window refuses the close event, which is how a held window stays
  // up.
  EXPECT_FALSE(a->close());
  EXPECT_TRUE(a->isVisible());
  a->Prender(false);
  EXPECT_TRUE(a->close());
  // The window deletes itself through a posted deferred deletion. As no event loop is running
  // here, that event is delivered by hand; before it, the pointer would not yet be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull());  // a window that is closed releases itself
}

TEST(Aguarde, AbrirEFecharPelaInteracao) {
  TForm1 j(Carregador("/tmp"));
  j.Mostrar();
  auto& i = j.Interacao();
  i.FecharAguarde();  // nothing open: nothing happens
  i.InicioExecucao(10);
  // Held in a QPointer because the window is destroyed later in this test, when a plain pointer
  // would dangle.
  QPointer<TFrmAguarde> a = j.JanelaAguarde();
  ASSERT_FALSE(a.isNull());
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(a->Preso());
  EXPECT_FALSE(a->close());
  i.BuscandoManifesto("manifesto.txt.minisig");
  EXPECT_EQ(a->LabelArquivo->text(), QStringLiteral("manifesto.txt.minisig"));
  // An empty name brings back the initial caption instead of leaving the label blank.
  i.BuscandoManifesto("");
  EXPECT_EQ(a->LabelArquivo->text(), QStringLiteral("Aguarde.."));
  i.InicioArquivo({"libcef.dll", 3, 10});
  EXPECT_EQ(a->LabelArquivo->text(), QStringLiteral("libcef.dll"));
  // The run's progress, as the run tells it, reaches the window.
  i.Andamento({2, 10, 3'000'000, 12'000'000, 90});
  // The bar follows the bytes, not the files: 3,000,000 of 12,000,000 is 25, while 2 of 10 files
  // would be 20. In the line of counts a megabyte is a million bytes, the decimal mark is a comma,
  // and the 90 is shown as 2 min.
  EXPECT_EQ(a->ProgressBar1->value(), 25);
  EXPECT_EQ(a->LabelAndamento->text(),
            QString::fromUtf8("2 de 10 arquivos \u2014 3,0 MB de 12,0 MB \u2014 cerca de 2 min"));
  i.FimDownloads();
  // FimDownloads lets the held window go, but its deletion is only posted, so it has to be
  // delivered before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(j.JanelaAguarde(), nullptr);
  i.FimExecucao(ResultadoAtualizacao::FalhaDownload);
}

}  // namespace
}  // namespace atualizador::teste
