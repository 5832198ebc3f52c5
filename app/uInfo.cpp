/*
 * Builds the frameless, always-on-top information window: a logo painted in code into a pixmap,
 * fixed text labels, and a close label that acts on a left-button release seen through an event
 * filter. When the window is hidden, it gives up its native window and the logo picture after the
 * event loop's next turn; showing it again paints the logo anew. paintEvent draws a raised bevel
 * inside the edge.
 */
#include "app/uInfo.h"

#include "platform/WindowStyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

namespace ostrel {

namespace {
constexpr int kWidth = 545;
constexpr int kHeight = 333;

// Labels are placed by absolute geometry, with text centred vertically and the given horizontal
// alignment. The parent owns each label.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h, int pixelSize,
                  bool bold, const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  l->setFont(f);
  // The colour is set in the label's own palette, so it applies to that label only.
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  l->setAlignment(align | Qt::AlignVCenter);
  l->setGeometry(x, y, w, h);
  return l;
}
}  // namespace

QPixmap OstrelLogo() {
  QPixmap pm(227, 142);
  // A transparent fill lets the window's ground show at the rounded corners.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  // Starting at 1.5 keeps the 1.5-pixel pen inside the 227 x 142 picture.
  frame.addRoundedRect(QRectF(1.5, 1.5, 224, 139), 10, 10);
  QLinearGradient bg(0, 0, 0, 142);
  bg.setColorAt(0, QColor(40, 44, 52));
  bg.setColorAt(1, QColor(8, 9, 12));
  p.fillPath(frame, bg);
  p.setPen(QPen(QColor(150, 150, 150), 1.5));
  p.drawPath(frame);

  // Twelve LED bars at a frozen moment of music, segmented like the meters of the program.
  p.setRenderHint(QPainter::Antialiasing, false);
  static constexpr int kLevels[12] = {18, 22, 15, 20, 24, 21, 12, 16, 19, 23, 14, 17};
  constexpr int kSegments = 26, kSegH = 3, kGap = 1, kBottom = 118, kBarW = 11, kLeft = 20;
  for (int b = 0; b < 12; ++b) {
    // Each bar is 11 pixels wide with 5 between bars, so bar b starts at 20 + 16b; bar 11 spans x
    // 196..206.
    const int x = kLeft + b * (kBarW + 5);
    for (int s = 0; s < kSegments; ++s) {
      // Segments stack upward from y 118: segment 0 starts at y 114 and segment 25 at y 14.
      const int y = kBottom - (s + 1) * (kSegH + kGap);
      // Segments below the level are lit, plus one held segment a step above it. For example,
      // level 18 lights 0..17, leaves 18 dark and lights 19.
      const bool lit = s < kLevels[b] || s == kLevels[b] + 1;
      // Segments 0..16 are green, 17..21 yellow and 22..25 red.
      QColor c = s >= 22   ? QColor(230, 40, 40)
                 : s >= 17 ? QColor(240, 220, 40)
                           : QColor(40, 220, 60);
      // Unlit segments keep their colour at about a quarter of its brightness.
      if (!lit) c = c.darker(420);
      p.fillRect(QRect(x, y, kBarW, kSegH), c);
    }
  }
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = p.font();
  f.setPixelSize(15);
  f.setBold(true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  p.setFont(f);
  p.setPen(QColor(0xF0, 0xFB, 0xFF).darker(105));
  // The name sits in the band below the bars, y 119..138.
  p.drawText(QRect(0, 119, 227, 20), Qt::AlignCenter, QStringLiteral("OSTREL"));
  return pm;
}

TFrmInfo::TFrmInfo(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FrmInfo"));
  setWindowTitle(QStringLiteral("Programm Info"));
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(OstrelLogo());
  Image1->setGeometry(12, 12, 227, 142);

  MakeLabel(this, QStringLiteral("Multi Ostrel"), 258, 24, 270, 34, 24, true, Qt::black)
      ->setObjectName(QStringLiteral("Label1"));
  MakeLabel(this, QStringLiteral("Version " OSTREL_VERSION " for Linux"), 258, 60, 270, 20, 13,
            false, QColor(40, 40, 40))
      ->setObjectName(QStringLiteral("Label2"));
  MakeLabel(this, QStringLiteral("24-channel peak programme meter"), 258, 80, 270, 20, 13, false,
            QColor(40, 40, 40));

  MakeLabel(this, QStringLiteral("Made by the Ostrel team"), 200, 228, 325, 18, 13, true, Qt::black,
            Qt::AlignRight);
  MakeLabel(this, QStringLiteral("for studio and broadcast engineers"), 200, 248, 325, 18, 12,
            false, QColor(40, 40, 40), Qt::AlignRight);
  MakeLabel(this,
            QStringLiteral("Nordic N9 \u00b7 DIN 45406 \u00b7 BBC \u00b7 EBU \u00b7 Digital PPM"),
            200, 268, 325, 18, 12, false, QColor(40, 40, 40), Qt::AlignRight);

  // A deep red: the plain one reads poorly on the silver ground.
  Label11 = MakeLabel(this, QStringLiteral(">> close <<"), 16, 296, 120, 22, 14, true,
                      QColor(0xa0, 0, 0));
  Label11->setObjectName(QStringLiteral("Label11"));
  Label11->setCursor(Qt::PointingHandCursor);
  // A QLabel has no click signal, so the window filters the label's mouse events.
  Label11->installEventFilter(this);

  CentreOnScreen(this);
}

void TFrmInfo::Label11Click() {
  close();
}

void TFrmInfo::showEvent(QShowEvent* event) {
  // This restores the logo that the hide step cleared.
  if (Image1->pixmap().isNull()) Image1->setPixmap(OstrelLogo());
  QWidget::showEvent(event);
}

void TFrmInfo::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Shown for two seconds at start and seldom again. Closing a window gives up its native
  // window but keeps the window-sized picture it is drawn into (the better part of a
  // megabyte, shared with the X server); while it is hidden, both go back to the system,
  // and so does the logo. Showing it again builds them anew.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) return;
    // destroy() frees the native window, and the next show creates a new one.
    destroy();
    Image1->clear();
  });
}

bool TFrmInfo::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on the close label closes the window. Returning true keeps that
  // event from the label; every other event goes to the base class.
  if (watched == Label11 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Label11Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFrmInfo::paintEvent(QPaintEvent*) {
  // A raised frame 4 pixels inside the window's edge.
  QPainter p(this);
  // QRect's right and bottom are width-1 and height-1, so -5 puts the frame 4 pixels inside every
  // edge.
  const QRect r = rect().adjusted(4, 4, -5, -5);
  // White on the top and left and grey on the bottom and right make the frame look raised.
  p.setPen(Qt::white);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace ostrel
