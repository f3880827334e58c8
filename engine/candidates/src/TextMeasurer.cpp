/*
 * Estimates the width of a text without any font: each character adds a wide or a narrow share of
 * an em, and the sum is scaled by the point size and, above regular weight, by a bold factor.
 */
#include "mivela/engine/TextMeasurer.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

bool isWide(const std::string& character) {
  const auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
  // Only the first code point decides, so a base letter with combining marks counts as one
  // character of the base's width.
  if (unicode.isEmpty()) return false;
  const auto width = u_getIntPropertyValue(unicode.char32At(0), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

}  // namespace

double FixedWidthTextMeasurer::measure(std::string_view text, double pointSize, double weight) const {
  double ems = 0;
  for (const auto& character : unicode_text::characters(text)) ems += isWide(character) ? wideEms_ : narrowEms_;
  const double factor = weight > kCandidateFontWeightRegular ? boldFactor_ : 1.0;
  return ems * pointSize * factor;
}

const FixedWidthTextMeasurer& FixedWidthTextMeasurer::estimate() {
  // Built on first use and never deleted, so the reference stays valid even while other statics
  // are being destroyed.
  static const auto* measurer = new FixedWidthTextMeasurer(0.6, 1.0, 1.05);
  return *measurer;
}

}  // namespace mivela
