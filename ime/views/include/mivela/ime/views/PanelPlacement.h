#pragma once
// Where the floating panels of the input method go: the screen that holds
// the caret, the size of the candidate panel in each layout, and the frame
// of a panel below the caret or flipped above it, shifted by the user's drag
// and clamped into the screen's visible area. Pure functions in the
// platform's screen coordinates (points, y growing upwards, origin at the
// bottom left of the primary screen); the Qt edge converts. Any thread.

#include <cstddef>
#include <optional>
#include <vector>

#include "mivela/core/CandidateBarOrientation.h"
#include "mivela/core/InputMode.h"
#include "mivela/platform/TextRange.h"

namespace mivela {

struct PanelScreen {
  TextRect frame = {};
  // The frame less menu bars, docks and panels of the desktop.
  TextRect visibleFrame = {};
};

// The screens as the system lists them, with the main one.
struct PanelScreens {
  std::vector<PanelScreen> screens = {};
  // Index into `screens`; nothing when the system names no main screen.
  std::optional<std::size_t> mainIndex = std::nullopt;
};

struct PanelSize {
  double width = 0;
  double height = 0;
};

// How far the user dragged a panel from its computed place (x, y).
struct PanelDelta {
  double width = 0;
  double height = 0;
};

struct PanelFrame {
  TextRect frame = {};
  // Whether the panel stands above the caret.
  bool above = false;
};

inline constexpr double kPanelCaretGap = 5;
inline constexpr PanelSize kFloatingPanelSize{540, 320};

// The first screen whose frame holds the midpoint of `rect` (all zeros
// counts as no rectangle); else the main screen; else the first screen;
// nothing when there are no screens.
std::optional<PanelScreen> screenContaining(const PanelScreens& screens, const TextRect& rect);

// 700 x 400 expanded; in the bilingual mode 240 x 306 vertical or 700 x 70
// horizontal; 700 x 36 in the plain mode.
PanelSize candidatePanelSize(InputMode mode, CandidateBarOrientation orientation, bool isExpanded);

// The candidate panel's frame at `caret`: the remembered side while it
// fits, else the other side when that fits; without a remembered side below
// first; when neither fits, the side with more room (below on a tie).
PanelFrame placeCandidatePanel(const TextRect& caret, PanelSize size, PanelDelta delta,
                               std::optional<bool> rememberedAbove, const TextRect& visibleFrame);

// The translation or AI panel's frame: below, else above, else the side
// with more room, clamped; with an all-zero caret centred on the visible
// frame without clamping.
PanelFrame placeFloatingPanel(const TextRect& caret, PanelSize size, PanelDelta delta, const TextRect& visibleFrame);

}  // namespace mivela
