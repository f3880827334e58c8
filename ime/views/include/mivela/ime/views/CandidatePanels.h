#pragma once
// The floating panels of one input controller, as the controller reaches
// them: the candidate panel with its content views, placed at the client's
// caret (below it, or above it for the rest of a composition once that side
// was taken), kept on screen through a short gap between candidate lists,
// and following the user's drags. The caret is asked again 0.05 s apart
// while the client has none to give. Main thread; owned by its controller.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/views/PanelPlacement.h"

namespace mivela {

class FloatingPanel;
class FloatingPanelRegistry;
class KeyViewModel;
class KeyboardModeRootView;
class KeyboardSettingsStore;
class MainQueue;
class WorkItem;

// The first four are required and must outlive the panels.
struct CandidatePanelsServices {
  // The composition model, asked whether a composition is still going on
  // when the caret is looked for again; what the panel draws comes in
  // CandidateBarState.
  std::shared_ptr<KeyViewModel> viewModel = nullptr;
  KeyboardSettingsStore* settings = nullptr;
  MainQueue* mainQueue = nullptr;
  // The process's list of floating panels, which the candidate panel joins.
  FloatingPanelRegistry* panelRegistry = nullptr;
  // Null: Qt's screens.
  std::function<PanelScreens()> screens = nullptr;
  // The Qt y of the primary screen's bottom edge; null: Qt's.
  std::function<double()> flipBase = nullptr;
};

class CandidatePanels final : public ControllerPanels {
 public:
  static constexpr std::chrono::milliseconds kHideDelay{50};
  static constexpr std::chrono::milliseconds kAnchorRetryDelay{50};
  // The retry that asks for the first character's rectangle instead.
  static constexpr int kFallbackAttempt = 4;

  explicit CandidatePanels(CandidatePanelsServices services);
  ~CandidatePanels() override;
  CandidatePanels(const CandidatePanels&) = delete;
  CandidatePanels& operator=(const CandidatePanels&) = delete;

  // ---- ControllerPanels ----
  // An empty list hides the panel after kHideDelay unless a list arrives
  // first (at once when automatic suggestions are off).
  void showCandidatePanel(const CandidateBarState& state) override;
  void hideCandidatePanel() override;
  void orderOutAll() override;
  void attachController(std::weak_ptr<KeyboardActionHandler> handler,
                        std::function<std::shared_ptr<TextInputClient>()> client) override;
  void resetPlacement() override;
  void anchorCompositionAtCaret() override;
  void unlockAnchor() override;

  // ---- Caret and placement ----
  // Asks the client for the caret rectangle (the marked text's start, else
  // the selection's); false when it gives none. A locked anchor with a known
  // rectangle answers true without asking.
  bool refreshAnchorRect();
  // With no rectangle known yet: the rectangle of the first character.
  void fallbackAnchorRect();
  // The translation shortcut: the next floating panel stands at the start
  // of the client's selection; without a selection, at the first character
  // when no caret is known yet.
  void anchorAtSelection() override;
  // Sizes and places the candidate panel; false when there is no panel or
  // no caret rectangle.
  bool placeCandidatePanel();
  // Places a 540 x 320 translation or AI panel at the caret with its own
  // drag offset, centred on the main screen without a caret.
  void placeFloatingPanel(FloatingPanel& panel) override;

  // ---- State ----
  // Null until the first non-empty list.
  FloatingPanel* candidatePanel() const { return candidatePanel_.get(); }
  KeyboardModeRootView* rootView() const { return rootView_; }
  bool isCandidatePanelVisible() const;
  const TextRect& lastKnownRect() const { return lastKnownRect_; }
  bool isAnchorLockedForComposition() const { return isAnchorLockedForComposition_; }
  std::optional<bool> lockedFlipAboveForComposition() const { return lockedFlipAboveForComposition_; }
  // The last frame the candidate panel was given, in platform coordinates.
  const std::optional<PanelFrame>& lastCandidatePlacement() const { return lastCandidatePlacement_; }

 private:
  void createCandidatePanel();
  void scheduleDelayedHide();
  void scheduleAnchorRetry(int attempt);
  void retryAnchor(int attempt);
  std::shared_ptr<TextInputClient> client() const;
  std::optional<PanelScreen> screenFor(const TextRect& rect) const;
  double flipBase() const;

  const CandidatePanelsServices services_;
  std::weak_ptr<KeyboardActionHandler> handler_;
  std::function<std::shared_ptr<TextInputClient>()> clientSource_;

  std::unique_ptr<FloatingPanel> candidatePanel_;
  KeyboardModeRootView* rootView_ = nullptr;  // owned by the panel
  bool lastListEmpty_ = true;

  TextRect lastKnownRect_;
  bool isAnchorLockedForComposition_ = false;
  std::optional<bool> lockedFlipAboveForComposition_;
  std::optional<PanelFrame> lastCandidatePlacement_;
  // The layout of the list on show, which the panel is sized for.
  InputMode shownMode_ = InputMode::chinese;
  CandidateBarOrientation shownOrientation_ = CandidateBarOrientation::horizontal;
  bool shownExpanded_ = false;
  std::shared_ptr<WorkItem> pendingHideCandidateTask_;
  std::shared_ptr<WorkItem> pendingAnchorRetryTask_;
};

}  // namespace mivela
