/*
 * Shows one of two mode views across the whole widget and passes every new state on to it. The
 * view is built on the first setState and rebuilt only when the mode changes, so other updates
 * reach the same view.
 */
#include "mivela/ime/views/KeyboardModeRootView.h"

namespace mivela {

KeyboardModeRootView::KeyboardModeRootView(KeyboardSettingsStore* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void KeyboardModeRootView::setState(KeyboardModeRootState state) {
  state_ = std::move(state);
  if (!modeView_ || shownMode_ != state_.mode) {
    // Deleted later: the old view may be inside its own click handler.
    if (modeView_) {
      modeView_->hide();
      modeView_->deleteLater();
    }
    if (state_.mode == InputMode::chinesePreview) {
      modeView_ = new ChinesePreviewModeView(settings_, this);
    } else {
      modeView_ = new ChineseModeView(settings_, this);
    }
    shownMode_ = state_.mode;
    // A resize event may not follow, so the new view is sized here.
    modeView_->setGeometry(rect());
    modeView_->show();
  }
  modeView_->setState(state_);
}

void KeyboardModeRootView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (modeView_) modeView_->setGeometry(rect());
}

}  // namespace mivela
