#pragma once
// The root of the candidate panel's content: the mode view of the
// composition mode, replaced whole when the mode changes. The controller's
// panels give it a new state with every candidate update. Main thread.

#include <QWidget>

#include "mivela/ime/views/CandidateModeViews.h"

namespace mivela {

class KeyboardModeRootView final : public QWidget {
 public:
  // `settings` must outlive the view.
  explicit KeyboardModeRootView(KeyboardSettingsStore* settings, QWidget* parent = nullptr);

  void setState(KeyboardModeRootState state);
  const KeyboardModeRootState& state() const { return state_; }
  // Null before the first state.
  CandidateModeView* modeView() const { return modeView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KeyboardSettingsStore* const settings_;
  KeyboardModeRootState state_;
  CandidateModeView* modeView_ = nullptr;
  InputMode shownMode_ = InputMode::chinese;
};

}  // namespace mivela
