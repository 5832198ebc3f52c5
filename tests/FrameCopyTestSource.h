#pragma once
// A control with a frame picture of its own, for tests of the frame clock's copies.

#include "display/FrameClock.h"

#include <QColor>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace ostrel::test {

// A control with a picture of its own: its paint event draws grey, its frame copy draws
// the colour it holds, so the window's pixels tell which way a part reached the screen.
class CopySource : public QWidget, public FrameCopySource {
 public:
  explicit CopySource(QWidget* parent) : QWidget(parent) {}
  // The picture covers the control but its one-pixel edge, in the format a test gives.
  QImage picture;
  int paints = 0;
  void SetPicture(QImage::Format format, QColor colour) {
    picture = QImage(size() - QSize(2, 2), QImage::Format_RGB32);
    picture.fill(colour);
    picture = picture.convertToFormat(format);
  }
  const QImage& FramePicture(QPoint* origin) const override {
    *origin = QPoint(1, 1);
    return picture;
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    ++paints;
    QPainter(this).fillRect(e->rect(), Qt::gray);
  }
};

}  // namespace ostrel::test
