#include "mivela/ime/views/CandidateModeViews.h"

#include <QVBoxLayout>

#include "mivela/ime/views/HorizontalCandidateBarView.h"

namespace mivela {

CandidateModeView::CandidateModeView(KeyboardSettingsStore* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
}

void CandidateModeView::setState(const KeyboardModeRootState& state) {
  CandidatePanelChildInputs inputs = childInputs(state);
  // Collapsing or expanding replaces the child, and with it its own state.
  if (!shownChild_ || shownChild_->child != inputs.child) {
    // Deleted later: the old child may be inside its own click handler.
    if (bar_) {
      bar_->hide();
      bar_->deleteLater();
    }
    bar_ = new HorizontalCandidateBarView(settings_, this);
    layout()->addWidget(bar_);
    layout()->setAlignment(bar_, Qt::AlignTop | Qt::AlignHCenter);
  }
  shownChild_ = std::move(inputs);
  bar_->setState({.candidates = state.candidates,
                  .input = state.input,
                  .handler = state.handler,
                  .highlightedIndex = state.highlightedIndex,
                  .currentPage = state.currentPage,
                  .pageSize = state.pageSize,
                  .pageBreakpoints = state.pageBreakpoints});
}

CandidatePanelChildInputs ChineseModeView::childInputs(const KeyboardModeRootState& state) const {
  return {.child = state.isExpanded ? CandidatePanelChild::expandedGrid : CandidatePanelChild::horizontalBar,
          .inputMode = InputMode::chinese,
          .translations = std::nullopt,
          .verticalPanelHeight = std::nullopt};
}

CandidatePanelChildInputs ChinesePreviewModeView::childInputs(const KeyboardModeRootState& state) const {
  if (state.isExpanded) {
    return {.child = CandidatePanelChild::expandedGrid,
            .inputMode = InputMode::chinesePreview,
            .translations = state.translations,
            .verticalPanelHeight = std::nullopt};
  }
  return {.child = CandidatePanelChild::dualLayerBar,
          .inputMode = InputMode::chinesePreview,
          .translations = state.translations,
          .verticalPanelHeight = state.verticalPanelHeight};
}

}  // namespace mivela
