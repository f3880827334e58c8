#pragma once
// How wide a text is drawn in the candidate bar's font: the measurement
// behind the page breakpoints of the composition model and the cells of the
// candidate panels. The engine cannot reach a font itself, so the program
// that shows the bar installs a measurer (the Qt one of mivela_engine_views);
// the fixed-width measurer here stands in for tests and for builds without a
// font. Widths are in points of 1/72 inch, as the platform lays out the bar.
// Main thread, like the paging and the panels that measure; a measurer holds
// no state that changes after construction.

#include <string_view>

namespace mivela {

// Font weights in the platform's scale (-1 to 1; 0 regular).
inline constexpr double kCandidateFontWeightRegular = 0.0;
inline constexpr double kCandidateFontWeightSemibold = 0.3;

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // The unrounded width of `text` in the system font of `pointSize` points
  // and `weight` (the platform's scale above).
  virtual double measure(std::string_view text, double pointSize, double weight) const = 0;
};

// Every character (grapheme cluster) advances a fixed number of ems: one
// amount for wide (East Asian wide or full-width) characters, another for
// the rest; a weight above regular multiplies the width by `boldFactor`.
// Predictable widths for tests; with its defaults every character is one
// em wide whatever its script and weight.
class FixedWidthTextMeasurer final : public TextMeasurer {
 public:
  explicit FixedWidthTextMeasurer(double narrowEms = 1.0, double wideEms = 1.0, double boldFactor = 1.0)
      : narrowEms_(narrowEms), wideEms_(wideEms), boldFactor_(boldFactor) {}

  double measure(std::string_view text, double pointSize, double weight) const override;

  // The estimate the engine uses until a program installs its measurer:
  // wide characters one em, others 0.6 em, semibold 5 % wider.
  static const FixedWidthTextMeasurer& estimate();

 private:
  const double narrowEms_;
  const double wideEms_;
  const double boldFactor_;
};

}  // namespace mivela
