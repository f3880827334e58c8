/*
 * Hosts one candidate view at a time and feeds it the part of the keyboard state it needs. For
 * each state the subclass's childInputs picks the kind of child and its inputs; setState exchanges
 * the child if the kind has changed, then passes the fields to the view now in place.
 * ChineseModeView chooses between the horizontal bar and the grid, without translations;
 * ChinesePreviewModeView chooses between the dual-layer bar and the grid, with them.
 */
#include "mivela/ime/views/CandidateModeViews.h"

#include <QVBoxLayout>

#include "mivela/ime/views/DualLayerCandidateBarView.h"
#include "mivela/ime/views/ExpandedDualLayerView.h"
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
    if (child_) {
      // Hidden at once, because deleteLater leaves the old child alive until the event loop runs
      // again, and until then it would share the layout with the new one.
      child_->hide();
      child_->deleteLater();
    }
    switch (inputs.child) {
      case CandidatePanelChild::horizontalBar:
        child_ = new HorizontalCandidateBarView(settings_, this);
        break;
      case CandidatePanelChild::dualLayerBar:
        child_ = new DualLayerCandidateBarView(settings_, this);
        break;
      case CandidatePanelChild::expandedGrid:
        child_ = new ExpandedDualLayerView(settings_, this);
        break;
    }
    layout()->addWidget(child_);
    layout()->setAlignment(child_, Qt::AlignTop | Qt::AlignHCenter);
  }
  // Stored only after the comparison above, which needs the inputs of the previous state.
  shownChild_ = inputs;
  // The exchange is done by now, so the casts below find the view that matches inputs.child, and
  // exactly that one gets the state.
  if (auto* bar = horizontalBar()) {
    bar->setState({.candidates = state.candidates,
                   .input = state.input,
                   .handler = state.handler,
                   .highlightedIndex = state.highlightedIndex,
                   .currentPage = state.currentPage,
                   .pageSize = state.pageSize,
                   .pageBreakpoints = state.pageBreakpoints});
  } else if (auto* dual = dualLayerBar()) {
    // The mode's own panel height wins; the height in the state is used only if the mode gives
    // none.
    dual->setState({.candidates = state.candidates,
                    .translations = inputs.translations,
                    .input = state.input,
                    .handler = state.handler,
                    .activeLayer = state.activeLayer,
                    .highlightedIndex = state.highlightedIndex,
                    .currentPage = state.currentPage,
                    .pageSize = state.pageSize,
                    .pageBreakpoints = state.pageBreakpoints,
                    .verticalPanelHeight = inputs.verticalPanelHeight.value_or(state.verticalPanelHeight),
                    .lastAITranslation = state.lastAITranslation});
  } else if (auto* grid = expandedGrid()) {
    grid->setState({.candidates = state.candidates,
                    .translations = inputs.translations,
                    .handler = state.handler,
                    .inputMode = inputs.inputMode,
                    .activeLayer = state.activeLayer,
                    .highlightedIndex = state.highlightedIndex,
                    .currentPage = state.currentPage,
                    .pageSize = state.pageSize,
                    .pageBreakpoints = state.pageBreakpoints});
  }
}

HorizontalCandidateBarView* CandidateModeView::horizontalBar() const {
  // Null both for another kind of child and for no child at all, since dynamic_cast passes a null
  // pointer through.
  return dynamic_cast<HorizontalCandidateBarView*>(child_);
}

DualLayerCandidateBarView* CandidateModeView::dualLayerBar() const {
  return dynamic_cast<DualLayerCandidateBarView*>(child_);
}

ExpandedDualLayerView* CandidateModeView::expandedGrid() const { return dynamic_cast<ExpandedDualLayerView*>(child_); }

CandidatePanelChildInputs ChineseModeView::childInputs(const KeyboardModeRootState& state) const {
  // Translations in the state are withheld from the grid here, and the height is left unset
  // because setState gives it to neither of these two children.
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
