#include "mivela/ime/views/FloatingPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>

#include "mivela/ime/views/QtScreenGeometry.h"

namespace mivela {

FloatingPanel::FloatingPanel(Options options)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11DoNotAcceptFocus);
  setFocusPolicy(Qt::NoFocus);
  if (options.translucent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
  } else {
    setAutoFillBackground(true);
  }
}

void FloatingPanel::setContent(QWidget* content) {
  if (content_ == content) return;
  delete content_;
  content_ = content;
  if (!content_) return;
  content_->setParent(this);
  content_->setGeometry(rect());
  content_->show();
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
}

void FloatingPanel::placeAt(const TextRect& frame, double flipBase) {
  const QRect geometry = qtGeometry(frame, flipBase);
  // Remembered first: the move this causes must find no difference.
  lastPlacedOrigin_ = geometry.topLeft();
  setGeometry(geometry);
  lastPlacedOrigin_ = pos();
  update();
}

void FloatingPanel::orderFrontRegardless() {
  show();
  // Window systems without stacking (the offscreen and minimal platforms)
  // answer every raise with a warning line in the log.
  static const bool canRaise = [] {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  }();
  if (canRaise) raise();
}

void FloatingPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  panelDidMove();
}

void FloatingPanel::panelDidMove() {
  const QPoint origin = pos();
  if (!lastPlacedOrigin_ || *lastPlacedOrigin_ == origin) return;
  // Only a move while the primary button is held is the user's drag.
  if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
    const QPoint moved = origin - *lastPlacedOrigin_;
    userDelta_.width += moved.x();
    userDelta_.height -= moved.y();  // Qt's y grows downwards
  }
  lastPlacedOrigin_ = origin;
}

// Presses that reach the panel itself fell on its background: the content
// takes the presses on its controls.
void FloatingPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  dragStartGlobal_ = event->globalPosition().toPoint();
  dragStartOrigin_ = pos();
  event->accept();
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event) {
  if (!dragStartGlobal_ || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  move(dragStartOrigin_ + (event->globalPosition().toPoint() - *dragStartGlobal_));
  event->accept();
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event) {
  dragStartGlobal_.reset();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace mivela
