#pragma once
// The boxes of the install guide: the control background, corners rounded
// with a radius of 10 points, a hairline edge. Main thread.

#include <QFrame>

namespace mivela {

// Paints `widget`'s whole area as such a box.
void paintRoundedBox(QWidget& widget);

class RoundedBox : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override { paintRoundedBox(*this); }
};

}  // namespace mivela
