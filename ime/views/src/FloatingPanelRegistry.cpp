/*
 * Keeps the panels that are to be hidden together and looks up the screen for a rectangle; entries
 * whose panel is null are dropped at each registration and after hiding.
 */
#include "mivela/ime/views/FloatingPanelRegistry.h"

#include <algorithm>

#include "mivela/ime/views/QtScreenGeometry.h"

namespace mivela {

void FloatingPanelRegistry::dropReleased() {
  std::erase_if(boxes_, [](const Box& box) { return box.panel.isNull(); });
}

void FloatingPanelRegistry::registerPanel(QWidget* panel) {
  dropReleased();
  boxes_.push_back({panel});
}

void FloatingPanelRegistry::hideAll() {
  for (const auto& box : boxes_) {
    if (box.panel) box.panel->hide();
  }
  dropReleased();
}

std::optional<PanelScreen> FloatingPanelRegistry::screenContaining(const TextRect& rect) {
  // Qualified, because the member function hides the free one of the same name.
  return mivela::screenContaining(qtPanelScreens(), rect);
}

}  // namespace mivela
