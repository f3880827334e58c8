/*
 * Works out on which screen a panel belongs, how large it is and where it sits beside the caret.
 * Rectangles have their origin at the bottom left and y grows upwards, so "below" means a smaller
 * y. Both placing functions measure the two sides with sidesAt, choose one, add the delta and
 * clamp the result.
 */
#include "mivela/ime/views/PanelPlacement.h"

#include <algorithm>

namespace mivela {
namespace {

double maxX(const TextRect& r) { return r.x + r.width; }
double maxY(const TextRect& r) { return r.y + r.height; }

// The far edges are excluded, so a point on the border of two adjoining screens belongs to one of
// them.
bool contains(const TextRect& r, double x, double y) { return x >= r.x && x < maxX(r) && y >= r.y && y < maxY(r); }

// The panel's frame at (x, y) clamped into the visible frame; a panel larger
// than the frame keeps the frame's minimum edges.
TextRect clamped(double x, double y, PanelSize size, const TextRect& visible) {
  // In a visible frame from 0 to 1000, a panel 700 wide asked for at 500 lands at min(300, 500) =
  // 300.
  x = std::max(visible.x, std::min(maxX(visible) - size.width, x));
  y = std::max(visible.y, std::min(maxY(visible) - size.height, y));
  return {x, y, size.width, size.height};
}

struct Sides {
  double below;
  double above;
  bool fitsBelow;
  bool fitsAbove;
  // When neither fits: above exactly when the room below is smaller.
  bool roomierAbove;
};

Sides sidesAt(const TextRect& caret, PanelSize size, const TextRect& visible) {
  Sides sides{};
  // A frame is named by its bottom edge, so going below takes off the panel's height as well as
  // the gap.
  sides.below = caret.y - kPanelCaretGap - size.height;
  sides.above = maxY(caret) + kPanelCaretGap;
  sides.fitsBelow = sides.below >= visible.y;
  sides.fitsAbove = sides.above + size.height <= maxY(visible);
  const double roomBelow = (caret.y - kPanelCaretGap) - visible.y;
  const double roomAbove = maxY(visible) - sides.above;
  // A tie counts as not roomier, which leaves the panel below.
  sides.roomierAbove = roomBelow < roomAbove;
  return sides;
}

}  // namespace

std::optional<PanelScreen> screenContaining(const PanelScreens& screens, const TextRect& rect) {
  if (!rect.isZero()) {
    const double midX = rect.x + rect.width / 2;
    const double midY = rect.y + rect.height / 2;
    for (const auto& screen : screens.screens) {
      if (contains(screen.frame, midX, midY)) return screen;
    }
  }
  // Reached when the rectangle is zero or its centre lies on no screen. The index is checked
  // against the list before use, and the first screen stands in for a missing main one.
  if (screens.mainIndex && *screens.mainIndex < screens.screens.size()) return screens.screens[*screens.mainIndex];
  if (!screens.screens.empty()) return screens.screens.front();
  return std::nullopt;
}

PanelSize candidatePanelSize(InputMode mode, CandidateBarOrientation orientation, bool isExpanded) {
  if (isExpanded) return {700, 400};
  if (mode == InputMode::chinesePreview) {
    return orientation == CandidateBarOrientation::vertical ? PanelSize{240, 306} : PanelSize{700, 70};
  }
  return {700, 36};
}

PanelFrame placeCandidatePanel(const TextRect& caret, PanelSize size, PanelDelta delta,
                               std::optional<bool> rememberedAbove, const TextRect& visibleFrame) {
  const Sides sides = sidesAt(caret, size, visibleFrame);
  bool above = false;
  // The remembered side wins while it still fits, so the panel doesn't jump as the caret moves;
  // next comes the opposite side. Without a memory, below is tried before above.
  if (rememberedAbove && (*rememberedAbove ? sides.fitsAbove : sides.fitsBelow)) {
    above = *rememberedAbove;
  } else if (rememberedAbove && (*rememberedAbove ? sides.fitsBelow : sides.fitsAbove)) {
    above = !*rememberedAbove;
  } else if (!rememberedAbove && sides.fitsBelow) {
    above = false;
  } else if (!rememberedAbove && sides.fitsAbove) {
    above = true;
  } else {
    above = sides.roomierAbove;
  }
  const double x = caret.x + delta.width;
  const double y = (above ? sides.above : sides.below) + delta.height;
  // The delta is added after the side is chosen, so it never alters the returned flag.
  return {clamped(x, y, size, visibleFrame), above};
}

PanelFrame placeFloatingPanel(const TextRect& caret, PanelSize size, PanelDelta delta, const TextRect& visibleFrame) {
  if (caret.isZero()) {
    // A zero caret means there is nothing to sit beside, so the panel is centred: a width of 300
    // in a frame 1000 wide starts at 500 - 150 = 350.
    const double x = visibleFrame.x + visibleFrame.width / 2 - size.width / 2 + delta.width;
    const double y = visibleFrame.y + visibleFrame.height / 2 - size.height / 2 + delta.height;
    return {{x, y, size.width, size.height}, false};
  }
  const Sides sides = sidesAt(caret, size, visibleFrame);
  const bool above = sides.fitsBelow ? false : sides.fitsAbove ? true : sides.roomierAbove;
  const double x = caret.x + delta.width;
  const double y = (above ? sides.above : sides.below) + delta.height;
  return {clamped(x, y, size, visibleFrame), above};
}

}  // namespace mivela
