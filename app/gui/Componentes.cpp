#include "Componentes.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Glifo.h"

namespace atualizador::gui {

namespace {
constexpr int kEspacoGlifo = 4;  // between the caption and the glyph
constexpr int kMargemTexto = 3;  // left and right of the wrapped caption
}  // namespace

TPanel::TPanel(QWidget* pai) : QFrame(pai) {
  // The window's palette holds the button-face colour as its background.
  setAutoFillBackground(true);
}

void TPanel::SetCaption(const QString& texto) {
  if (texto == caption_) return;
  caption_ = texto;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  // Raised bevel, one pixel: light above and on the left, shadow below and on the right.
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  if (!caption_.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(r.adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextSingleLine, caption_);
  }
}

TBitBtn::TBitBtn(const QString& caption, QWidget* pai) : QPushButton(caption, pai) {
  setAutoDefault(false);
  setFocusPolicy(Qt::StrongFocus);
}

void TBitBtn::DefinirGlifo(const QImage& bitmap, int quantidade) {
  bitmap_ = bitmap;
  quantidade_ = quantidade;
  icone_ = QIcon();
  update();
}

void TBitBtn::DefinirIcone(const QIcon& icone, int lado) {
  icone_ = icone;
  ladoIcone_ = lado;
  bitmap_ = QImage();
  quantidade_ = 0;
  update();
}

QSize TBitBtn::TamanhoGlifo() const {
  if (!icone_.isNull()) return {ladoIcone_, ladoIcone_};
  if (!bitmap_.isNull() && quantidade_ > 0)
    return {bitmap_.width() / quantidade_, bitmap_.height()};
  return {};
}

QPixmap TBitBtn::Glifo() const {
  if (!icone_.isNull()) {
    return icone_.pixmap(QSize(ladoIcone_, ladoIcone_),
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
  if (bitmap_.isNull() || quantidade_ < 1) return {};
  const int indice = (!isEnabled() && quantidade_ > 1) ? 1 : 0;
  return ImagemDoGlifo(bitmap_, quantidade_, indice);
}

// The caption and the glyph form one block, centred in the button, the glyph under the caption.
QRect TBitBtn::RetanguloTexto() const {
  const QRect area = rect().adjusted(kMargemTexto, 0, -kMargemTexto, 0);
  const QRect medida = fontMetrics().boundingRect(QRect(0, 0, area.width(), 10000),
                                                  Qt::AlignHCenter | Qt::TextWordWrap, text());
  const QSize g = TamanhoGlifo();
  const int altura = medida.height() + (g.isEmpty() ? 0 : kEspacoGlifo + g.height());
  const int topo = (height() - altura) / 2;
  return QRect(area.left(), topo, area.width(), medida.height());
}

QRect TBitBtn::RetanguloGlifo() const {
  const QSize g = TamanhoGlifo();
  if (g.isEmpty()) return {};
  const QRect t = RetanguloTexto();
  return QRect((width() - g.width()) / 2, t.bottom() + 1 + kEspacoGlifo, g.width(), g.height());
}

void TBitBtn::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionButton opcao;
  initStyleOption(&opcao);
  opcao.text.clear();
  opcao.icon = QIcon();
  p.drawControl(QStyle::CE_PushButton, opcao);

  // Pressed: the contents move one pixel down and to the right.
  const int desvio = isDown() ? 1 : 0;
  p.setFont(font());
  // The caption in the font's colour; greyed while disabled.
  p.setPen(isEnabled() ? palette().color(QPalette::WindowText)
                       : palette().color(QPalette::Disabled, QPalette::ButtonText));
  p.drawText(RetanguloTexto().translated(desvio, desvio), Qt::AlignHCenter | Qt::TextWordWrap,
             text());
  const QPixmap glifo = Glifo();
  if (!glifo.isNull()) p.drawPixmap(RetanguloGlifo().topLeft() + QPoint(desvio, desvio), glifo);
}

}  // namespace atualizador::gui
