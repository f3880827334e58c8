#pragma once
// The mode views of the candidate panel: the plain mode shows the single-
// layer bar, the bilingual mode the dual-layer bar, and either shows the
// expanded grid while the candidates are expanded. They only choose and pass
// their inputs down. Main thread.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/ActiveLayer.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/engine/TranslationResult.h"

namespace mivela {

class DualLayerCandidateBarView;
class ExpandedDualLayerView;
class HorizontalCandidateBarView;
class KeyboardActionHandler;
class KeyboardSettingsStore;

// What the controller publishes to the candidate panel with every update.
struct KeyboardModeRootState {
  InputMode mode = InputMode::chinese;
  std::vector<Candidate> candidates = {};
  // Absent when none were published.
  std::optional<TranslationLists> translations = std::nullopt;
  std::string input = {};
  std::weak_ptr<KeyboardActionHandler> handler = {};
  ActiveLayer activeLayer = ActiveLayer::chinese;
  std::int64_t highlightedIndex = 0;
  std::int64_t currentPage = 0;
  std::int64_t pageSize = 0;
  std::vector<std::int64_t> pageBreakpoints = {};
  double verticalPanelHeight = 306;
  bool isExpanded = false;
  // The process's AI translation, which the dual-layer bar shows beside
  // the first candidate.
  std::optional<TranslationResult> lastAITranslation = std::nullopt;
};

enum class CandidatePanelChild { horizontalBar, dualLayerBar, expandedGrid };

// The child a mode view shows and what it hands that child beyond the
// common inputs.
struct CandidatePanelChildInputs {
  CandidatePanelChild child = CandidatePanelChild::horizontalBar;
  InputMode inputMode = InputMode::chinese;
  std::optional<TranslationLists> translations = std::nullopt;
  // Only the dual-layer bar gets the vertical height.
  std::optional<double> verticalPanelHeight = std::nullopt;

  friend bool operator==(const CandidatePanelChildInputs&, const CandidatePanelChildInputs&) = default;
};

// The base of the two mode views: one child, centred at the top, replaced
// (with its own state, such as the grid's order) when the kind of child
// changes.
class CandidateModeView : public QWidget {
 public:
  void setState(const KeyboardModeRootState& state);
  // The child chosen for `state`.
  virtual CandidatePanelChildInputs childInputs(const KeyboardModeRootState& state) const = 0;
  const std::optional<CandidatePanelChildInputs>& shownChild() const { return shownChild_; }
  // The child on show; null when it is of another kind.
  HorizontalCandidateBarView* horizontalBar() const;
  DualLayerCandidateBarView* dualLayerBar() const;
  ExpandedDualLayerView* expandedGrid() const;

 protected:
  CandidateModeView(KeyboardSettingsStore* settings, QWidget* parent);

 private:
  KeyboardSettingsStore* const settings_;
  std::optional<CandidatePanelChildInputs> shownChild_;
  QWidget* child_ = nullptr;
};

// The plain mode: no translations, no vertical height.
class ChineseModeView final : public CandidateModeView {
 public:
  explicit ChineseModeView(KeyboardSettingsStore* settings, QWidget* parent = nullptr)
      : CandidateModeView(settings, parent) {}
  CandidatePanelChildInputs childInputs(const KeyboardModeRootState& state) const override;
};

// The bilingual mode: translations and, for the bar, the vertical height.
class ChinesePreviewModeView final : public CandidateModeView {
 public:
  explicit ChinesePreviewModeView(KeyboardSettingsStore* settings, QWidget* parent = nullptr)
      : CandidateModeView(settings, parent) {}
  CandidatePanelChildInputs childInputs(const KeyboardModeRootState& state) const override;
};

}  // namespace mivela
