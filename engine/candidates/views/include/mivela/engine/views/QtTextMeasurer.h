#pragma once
// The candidate bar's text measurement through Qt: the width of a text in
// the system font (or a given family) of a point size and weight, from
// QFontMetricsF. Widths are in points: the font is laid out at 72 dots per
// inch, where one point is one unit, as the platform's panels count them,
// whatever the screen's resolution. Needs a QGuiApplication (a QApplication
// will do); without one it answers with the fixed-width estimate. Main
// thread, like every use of Qt fonts; the programs install one at start.

#include <QFont>
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

#include "mivela/engine/TextMeasurer.h"

namespace mivela {

class QtTextMeasurer final : public TextMeasurer {
 public:
  // Null family: the system's general font.
  explicit QtTextMeasurer(std::optional<QString> family = std::nullopt);

  double measure(std::string_view text, double pointSize, double weight) const override;

  // The font a text is measured in.
  QFont font(double pointSize, double weight) const;

  // The Qt weight nearest to a weight of the platform's scale (ultra-light
  // -0.8, thin -0.6, light -0.4, regular 0, medium 0.23, semibold 0.3, bold
  // 0.4, heavy 0.56, black 0.62).
  static QFont::Weight qtWeight(double platformWeight);

 private:
  const std::optional<QString> family_;
};

// The colour emoji font (fonts-noto-color-emoji) that candidate texts fall
// back to for the emoji their own font lacks, before the system's other
// fallbacks (which may draw them in black and white, or as empty boxes).
inline constexpr const char* kColorEmojiFamily = "Noto Color Emoji";
// `font` with the colour emoji font after its own families.
QFont withColorEmojiFallback(QFont font);

// Installs a QtTextMeasurer of the system font as the measurement behind
// measureCandidateTextWidth, which empties the width cache. Main thread,
// after the application object exists.
void installQtCandidateTextMeasurer();

}  // namespace mivela
