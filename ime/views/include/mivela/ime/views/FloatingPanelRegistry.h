#pragma once
// The list of every floating panel of every input controller, held weakly,
// so that a close button whose controller has gone can still order all
// panels out. Main thread; the input method's root holds one for the whole
// process.

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <vector>

#include "mivela/ime/views/PanelPlacement.h"

namespace mivela {

class FloatingPanelRegistry {
 public:
  // Drops the boxes of panels that no longer exist, then appends one for
  // `panel` (a panel registered twice has two boxes).
  void registerPanel(QWidget* panel);
  // Orders out every panel that still exists, then drops the boxes of the
  // panels that do not.
  void hideAll();
  std::size_t boxCount() const { return boxes_.size(); }

  // The screen of Qt's screens that holds the midpoint of `rect` (see
  // mivela::screenContaining).
  static std::optional<PanelScreen> screenContaining(const TextRect& rect);

 private:
  struct Box {
    QPointer<QWidget> panel;
  };
  void dropReleased();

  std::vector<Box> boxes_;
};

}  // namespace mivela
