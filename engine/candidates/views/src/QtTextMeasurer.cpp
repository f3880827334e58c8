/*
 * Measures the advance width of a text with Qt font metrics. The measurer builds a font for the
 * size and weight, adds the colour emoji family to it and lays it out against a tiny image whose
 * resolution makes points and units equal. The installer hands a shared measurer to the candidate
 * width code.
 */
#include "mivela/engine/views/QtTextMeasurer.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <array>
#include <cmath>
#include <utility>

#include "mivela/engine/CandidateTextWidth.h"

namespace mivela {
namespace {

// 72 dots per inch, so that a point is one unit of the layout.
constexpr int kDotsPerMeterAt72Dpi = 2835;  // 72 / 0.0254, rounded

// A paint device at 72 dots per inch for the metrics. Main thread only.
const QPaintDevice& pointDevice() {
  // The image is never painted on; only its resolution matters. It is created on the first call
  // and kept for the life of the program.
  static const auto* image = [] {
    auto* device = new QImage(1, 1, QImage::Format_ARGB32);
    device->setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    device->setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    return device;
  }();
  return *image;
}

}  // namespace

QtTextMeasurer::QtTextMeasurer(std::optional<QString> family) : family_(std::move(family)) {}

QFont::Weight QtTextMeasurer::qtWeight(double platformWeight) {
  static constexpr std::array<std::pair<double, QFont::Weight>, 9> kWeights = {{
      {-0.8, QFont::Thin},
      {-0.6, QFont::ExtraLight},
      {-0.4, QFont::Light},
      {0.0, QFont::Normal},
      {0.23, QFont::Medium},
      {0.3, QFont::DemiBold},
      {0.4, QFont::Bold},
      {0.56, QFont::ExtraBold},
      {0.62, QFont::Black},
  }};
  auto nearest = kWeights.front();
  for (const auto& entry : kWeights) {
    // The strict comparison lets the earlier, lighter entry win a tie. A weight of 0.25 is 0.02
    // from medium and 0.05 from semibold, so it becomes Medium; values beyond either end of the
    // table take the end entry.
    if (std::abs(entry.first - platformWeight) < std::abs(nearest.first - platformWeight)) nearest = entry;
  }
  return nearest.second;
}

QFont QtTextMeasurer::font(double pointSize, double weight) const {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (family_) font.setFamily(*family_);
  font.setPointSizeF(pointSize);
  font.setWeight(qtWeight(weight));
  // Measured as drawn: emoji in the colour font.
  return withColorEmojiFallback(font);
}

QFont withColorEmojiFallback(QFont font) {
  QStringList families = font.families();
  // setFamilies replaces the whole list, so the font's own family has to go in first, or the emoji
  // font would become the main one.
  if (families.isEmpty()) families.push_back(font.family());
  const QString emoji = QString::fromLatin1(kColorEmojiFamily);
  // The check keeps a font that already names the emoji family from listing it twice.
  if (!families.contains(emoji)) families.push_back(emoji);
  font.setFamilies(families);
  return font;
}

double QtTextMeasurer::measure(std::string_view text, double pointSize, double weight) const {
  // Qt fonts need the application object, and setPointSizeF needs a size above zero, so both are
  // tested before a font is built.
  if (!QGuiApplication::instance() || pointSize <= 0) {
    return FixedWidthTextMeasurer::estimate().measure(text, pointSize, weight);
  }
  const QFontMetricsF metrics(font(pointSize, weight), &pointDevice());
  // The length is passed because a string_view need not end in a zero byte.
  return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void installQtCandidateTextMeasurer() { installCandidateTextMeasurer(std::make_shared<const QtTextMeasurer>()); }

}  // namespace mivela
