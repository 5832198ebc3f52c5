#pragma once
// A small up or down button of the spin controls. Tool buttons leave their arrow out when
// they are only a few pixels high, as the spins' halves are, and a style sheet may drop it
// too; this one paints its own triangle in the button text colour at any size.

#include <QToolButton>

namespace ostrel {

class TArrowButton : public QToolButton {
  Q_OBJECT
 public:
  TArrowButton(Qt::ArrowType direction, QWidget* parent = nullptr);

  Qt::ArrowType Direction() const { return direction_; }
  // The triangle's corners in widget coordinates: tip first, then the base.
  QPolygon Triangle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::ArrowType direction_;
};

}  // namespace ostrel
