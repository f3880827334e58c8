#pragma once
// A floating panel of the input method: a frameless window above the other
// windows that never takes the keyboard focus, shows without activating,
// can be dragged by its background, and remembers how far the user dragged
// it from where the placement put it. Created by the panels of one input
// controller, which own it; registered in FloatingPanelRegistry. Main
// thread.

#include <QPoint>
#include <QWidget>
#include <optional>

#include "mivela/ime/views/PanelPlacement.h"

namespace mivela {

class FloatingPanel final : public QWidget {
 public:
  struct Options {
    // See-through outside the content's own background (the candidate
    // panel); opaque otherwise (the translation and AI panels).
    bool translucent = true;
  };

  explicit FloatingPanel(Options options);
  FloatingPanel() : FloatingPanel(Options{}) {}

  // The content fills the panel; the panel owns it. Replaces the previous one.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // Sets the frame (platform coordinates) and redisplays. Moves made here
  // never count as the user's drag.
  void placeAt(const TextRect& frame, double flipBase);
  // Shows the panel above the others without activating it.
  void orderFrontRegardless();
  void orderOut() { hide(); }

  // The sum of the user's drags since the last reset, in platform
  // coordinates (width along x, height along y upwards).
  PanelDelta userDelta() const { return userDelta_; }
  void resetUserDelta() { userDelta_ = {}; }
  // The origin of the last placement or move, in Qt coordinates.
  const std::optional<QPoint>& lastPlacedOrigin() const { return lastPlacedOrigin_; }

 protected:
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void panelDidMove();

  QWidget* content_ = nullptr;
  PanelDelta userDelta_;
  std::optional<QPoint> lastPlacedOrigin_;
  // The pointer's global position and the panel's origin when a drag of the
  // background began.
  std::optional<QPoint> dragStartGlobal_;
  QPoint dragStartOrigin_;
};

}  // namespace mivela
