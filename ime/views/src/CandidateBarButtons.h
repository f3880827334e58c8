#pragma once
// The close and expand buttons at the trailing end of a collapsed
// candidate bar, side by side in a row of their own: close cancels the
// composition, expand opens the expanded grid, both through the handler
// the bar holds at the time of the click. Main thread.

#include <functional>
#include <memory>

class QWidget;

namespace mivela {

class KeyboardActionHandler;
class PanelIconButton;

struct CandidateBarButtons {
  QWidget* row = nullptr;  // a child of the bar, placed by it
  PanelIconButton* close = nullptr;
  PanelIconButton* expand = nullptr;
};

CandidateBarButtons makeCandidateBarButtons(QWidget* bar, int height,
                                            std::function<std::shared_ptr<KeyboardActionHandler>()> handler);

}  // namespace mivela
