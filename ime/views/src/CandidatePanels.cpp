/*
 * Shows, places and hides the floating candidate panel beside the text caret. showCandidatePanel
 * passes the state to the root view, looks up the caret rectangle and places the panel; while the
 * lookup fails, timed retries repeat it. Once the anchor is locked for a composition, the
 * rectangle and the above-or-below choice are kept until unlockAnchor, so the panel holds its
 * place as the text grows. The retry and the delayed hide are both tasks on the main queue that
 * capture this object, and each has at most one task pending.
 */
#include "mivela/ime/views/CandidatePanels.h"

#include <stdexcept>

#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/ime/views/KeyboardModeRootView.h"
#include "mivela/ime/views/QtScreenGeometry.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/TextInputClient.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {
namespace {

const Logger& logger() {
  static const Logger log("CandidatePanel");
  return log;
}

}  // namespace

CandidatePanels::CandidatePanels(CandidatePanelsServices services) : services_(std::move(services)) {
  // Checked once, so the methods below use these four services without null tests. The screens and
  // flipBase services may be left out; screenFor and flipBase have fallbacks for them.
  if (!services_.viewModel || !services_.settings || !services_.mainQueue || !services_.panelRegistry) {
    throw std::invalid_argument("the panels need the composition model, the settings, the main queue and the registry");
  }
}

CandidatePanels::~CandidatePanels() {
  // Posted work refers to this object without owning it.
  if (pendingHideCandidateTask_) pendingHideCandidateTask_->cancel();
  if (pendingAnchorRetryTask_) pendingAnchorRetryTask_->cancel();
}

// ---- ControllerPanels ----

void CandidatePanels::showCandidatePanel(const CandidateBarState& bar) {
  // Recorded before the early return, because new candidates do not cancel a pending hide: the
  // hide still fires and decides by this flag.
  lastListEmpty_ = bar.candidates.empty();
  if (bar.candidates.empty()) {
    scheduleDelayedHide();
    return;
  }
  // Kept because placement also runs from the retry timer, where no bar state is at hand to tell
  // the panel's size.
  shownMode_ = bar.mode;
  shownOrientation_ = bar.orientation;
  shownExpanded_ = bar.isExpanded;
  KeyboardModeRootState state{.mode = bar.mode,
                              .candidates = bar.candidates,
                              .translations = bar.translations,
                              .input = bar.input,
                              .handler = handler_,
                              .activeLayer = bar.activeLayer,
                              .highlightedIndex = bar.highlightedIndex,
                              .currentPage = bar.currentPage,
                              .pageSize = bar.pageSize,
                              .pageBreakpoints = bar.pageBreakpoints,
                              .verticalPanelHeight = bar.verticalPanelHeight,
                              .isExpanded = bar.isExpanded,
                              .lastAITranslation = bar.aiTranslation};
  if (!candidatePanel_) createCandidatePanel();
  rootView_->setState(std::move(state));
  // A failed lookup does not end the call: the placement below still uses an older rectangle if
  // there is one, and the retry replaces it later.
  if (!refreshAnchorRect() && !isAnchorLockedForComposition_) scheduleAnchorRetry(1);
  if (placeCandidatePanel()) candidatePanel_->orderFrontRegardless();
}

void CandidatePanels::hideCandidatePanel() {
  // An immediate hide makes the delayed one pointless, and a task left pending could hide a panel
  // that was shown again and then emptied.
  if (pendingHideCandidateTask_) pendingHideCandidateTask_->cancel();
  pendingHideCandidateTask_.reset();
  if (candidatePanel_) candidatePanel_->orderOut();
}

void CandidatePanels::orderOutAll() { hideCandidatePanel(); }

void CandidatePanels::attachController(std::weak_ptr<KeyboardActionHandler> handler,
                                       std::function<std::shared_ptr<TextInputClient>()> client) {
  handler_ = std::move(handler);
  clientSource_ = std::move(client);
}

void CandidatePanels::resetPlacement() {
  // A zero rectangle stands for no known caret, and placeCandidatePanel refuses to place the panel
  // until a lookup succeeds.
  lastKnownRect_ = {};
  unlockAnchor();
  if (candidatePanel_) candidatePanel_->resetUserDelta();
}

void CandidatePanels::anchorCompositionAtCaret() {
  if (isAnchorLockedForComposition_) return;
  // Locks only on success. After a failure the anchor stays free, so a later call or a retry can
  // still lock it.
  if (refreshAnchorRect()) isAnchorLockedForComposition_ = true;
}

void CandidatePanels::unlockAnchor() {
  isAnchorLockedForComposition_ = false;
  // Goes with the lock, so that the next composition chooses its side of the caret anew.
  lockedFlipAboveForComposition_.reset();
  if (pendingAnchorRetryTask_) pendingAnchorRetryTask_->cancel();
  pendingAnchorRetryTask_.reset();
}

// ---- Caret ----

std::shared_ptr<TextInputClient> CandidatePanels::client() const { return clientSource_ ? clientSource_() : nullptr; }

// Returns true when lastKnownRect_ holds a locked or freshly read rectangle. On failure the old
// value stays untouched, and callers may go on using it.
bool CandidatePanels::refreshAnchorRect() {
  if (isAnchorLockedForComposition_ && !lastKnownRect_.isZero()) return true;
  const auto client = this->client();
  if (!client) return false;
  const TextRange marked = client->markedRange();
  std::int64_t location = marked.location;
  // Without marked text the start of the selection serves instead. Marked text at 12 with length 3
  // asks for the rectangle at 12, its start, so the anchor does not move as the text gets longer.
  if (marked.isNotFound() || marked.length < 1) location = client->selectedRange().location;
  if (location == TextRange::kNotFound) return false;
  const auto rect = client->lineHeightRectangle(location);
  if (!rect || rect->isZero()) return false;
  lastKnownRect_ = *rect;
  return true;
}

void CandidatePanels::fallbackAnchorRect() {
  // Only fills a gap: a caret rectangle seen earlier is a better guess than the line at character
  // 0.
  if (!lastKnownRect_.isZero()) return;
  const auto client = this->client();
  if (!client) return;
  const auto rect = client->lineHeightRectangle(0);
  if (rect && !rect->isZero()) lastKnownRect_ = *rect;
}

void CandidatePanels::anchorAtSelection() {
  const auto client = this->client();
  if (!client) return;
  // Unlike refreshAnchorRect, this disregards the lock and replaces a known rectangle, provided
  // there is a selection of at least one character.
  const TextRange selection = client->selectedRange();
  if (selection.isNotFound() || selection.length < 1) {
    fallbackAnchorRect();
    return;
  }
  const auto rect = client->lineHeightRectangle(selection.location);
  if (rect && !rect->isZero()) lastKnownRect_ = *rect;
}

void CandidatePanels::scheduleAnchorRetry(int attempt) {
  // A new retry takes the place of the pending one, so two chains of attempts cannot run side by
  // side.
  if (pendingAnchorRetryTask_) pendingAnchorRetryTask_->cancel();
  // Cancelled by the destructor, so `this` outlives it.
  pendingAnchorRetryTask_ = services_.mainQueue->postAfter(kAnchorRetryDelay, [this, attempt] { retryAnchor(attempt); });
}

void CandidatePanels::retryAnchor(int attempt) {
  // The composition may have ended during the delay, and the panel must not be brought back for
  // it.
  if (services_.viewModel->currentInput().empty()) return;
  if (!isAnchorLockedForComposition_) {
    if (refreshAnchorRect()) {
      isAnchorLockedForComposition_ = true;
    } else if (attempt >= kFallbackAttempt) {
      // The last attempt posts no further retry and leaves the anchor unlocked, since character 0
      // need not be where the caret is.
      fallbackAnchorRect();
    } else {
      scheduleAnchorRetry(attempt + 1);
      // With an older rectangle the panel is placed there in the meantime; without one there is
      // nothing to place yet.
      if (lastKnownRect_.isZero()) return;
    }
  }
  if (placeCandidatePanel()) candidatePanel_->orderFrontRegardless();
}

// ---- Placement ----

std::optional<PanelScreen> CandidatePanels::screenFor(const TextRect& rect) const {
  if (services_.screens) return screenContaining(services_.screens(), rect);
  return FloatingPanelRegistry::screenContaining(rect);
}

double CandidatePanels::flipBase() const { return services_.flipBase ? services_.flipBase() : qtFlipBase(); }

bool CandidatePanels::placeCandidatePanel() {
  if (!candidatePanel_ || lastKnownRect_.isZero()) return false;
  const auto screen = screenFor(lastKnownRect_);
  if (!screen) {
    logger().notice("no screen to place the candidate panel on");
    return false;
  }
  const PanelSize size = candidatePanelSize(shownMode_, shownOrientation_, shownExpanded_);
  // The mivela:: prefix is needed: inside the class the plain name finds this member function, not
  // the free function that computes the frame.
  const PanelFrame placed = mivela::placeCandidatePanel(lastKnownRect_, size, candidatePanel_->userDelta(),
                                                        lockedFlipAboveForComposition_, screen->visibleFrame);
  // While locked, the side chosen now is passed to the next placement, so that expanding the panel
  // need not flip it to the other side of the caret.
  if (isAnchorLockedForComposition_) lockedFlipAboveForComposition_ = placed.above;
  candidatePanel_->placeAt(placed.frame, flipBase());
  lastCandidatePlacement_ = placed;
  return true;
}

void CandidatePanels::placeFloatingPanel(FloatingPanel& panel) {
  if (!refreshAnchorRect()) fallbackAnchorRect();
  const auto screen = screenFor(lastKnownRect_);
  if (!screen) {
    logger().notice("no screen to place a floating panel on");
    return;
  }
  const PanelFrame placed = mivela::placeFloatingPanel(lastKnownRect_, kFloatingPanelSize, panel.userDelta(),
                                                       screen->visibleFrame);
  panel.placeAt(placed.frame, flipBase());
}

bool CandidatePanels::isCandidatePanelVisible() const { return candidatePanel_ && candidatePanel_->isVisible(); }

void CandidatePanels::createCandidatePanel() {
  candidatePanel_ = std::make_unique<FloatingPanel>(FloatingPanel::Options{.translucent = true});
  rootView_ = new KeyboardModeRootView(services_.settings);
  candidatePanel_->setContent(rootView_);
  services_.panelRegistry->registerPanel(candidatePanel_.get());
}

void CandidatePanels::scheduleDelayedHide() {
  if (pendingHideCandidateTask_) pendingHideCandidateTask_->cancel();
  pendingHideCandidateTask_.reset();
  // An empty list hides the panel at once when auto suggestion is off; otherwise the panel stays
  // for kHideDelay first.
  if (!services_.settings->isAutoSuggestionEnabled.get()) {
    hideCandidatePanel();
    return;
  }
  // Cancelled by the destructor, so `this` outlives it. A list that arrives
  // in the meantime keeps the panel.
  pendingHideCandidateTask_ = services_.mainQueue->postAfter(kHideDelay, [this] {
    if (lastListEmpty_ && candidatePanel_) candidatePanel_->orderOut();
  });
}

}  // namespace mivela
