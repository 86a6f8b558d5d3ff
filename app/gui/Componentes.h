// The two kinds of control that the windows need beyond Qt's own: a panel with a one-pixel
// raised bevel whose caption is drawn centred, and a button whose glyph sits under its
// word-wrapped caption.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QString>

namespace atualizador::gui {

class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* pai = nullptr);

  // The caption, drawn centred in the panel behind its child controls.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& texto);

 protected:
  void paintEvent(QPaintEvent* evento) override;

 private:
  QString caption_;
};

class TBitBtn : public QPushButton {
  Q_OBJECT
 public:
  explicit TBitBtn(const QString& caption, QWidget* pai = nullptr);

  // A bitmap of `quantidade` square images side by side: the first for the enabled button, the
  // second (when there is one) for the disabled one.
  void DefinirGlifo(const QImage& bitmap, int quantidade);
  // A stock icon instead of a bitmap; its disabled mode draws the disabled button.
  void DefinirIcone(const QIcon& icone, int lado);

  // The rectangles, within the button, where the caption and the glyph are drawn.
  QRect RetanguloTexto() const;
  QRect RetanguloGlifo() const;

 protected:
  void paintEvent(QPaintEvent* evento) override;

 private:
  QPixmap Glifo() const;
  QSize TamanhoGlifo() const;

  QImage bitmap_;
  int quantidade_ = 0;
  QIcon icone_;
  int ladoIcone_ = 0;
};

}  // namespace atualizador::gui
