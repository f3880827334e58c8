#include "mivela/engine/CandidateTextWidth.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

#include "EngineText.h"

namespace mivela {
namespace {

constexpr std::size_t kMaxCachedWidths = 4000;

// Shortest text that reads back to the same number, always with a fraction
// or exponent ("18.0"), so the keys match those of the panels.
std::string numberKey(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

struct WidthCache {
  // Guarded by mutex.
  std::mutex mutex;
  CandidateTextMeasurer measurer;
  std::unordered_map<std::string, double> widths;
};

WidthCache& widthCache() {
  static auto* cache = new WidthCache();
  return *cache;
}

}  // namespace

void setCandidateTextMeasurer(CandidateTextMeasurer measurer) {
  auto& cache = widthCache();
  std::lock_guard guard(cache.mutex);
  cache.measurer = std::move(measurer);
  cache.widths.clear();
}

double measureCandidateTextWidth(std::string_view text, double pointSize, double weight) {
  auto& cache = widthCache();
  std::string key = numberKey(pointSize) + "|" + numberKey(weight) + "|" + std::string(text);
  CandidateTextMeasurer measurer;
  {
    std::lock_guard guard(cache.mutex);
    if (const auto found = cache.widths.find(key); found != cache.widths.end()) return found->second;
    measurer = cache.measurer;
  }
  // Measure outside the lock: the program's measurement may take a while.
  const double width =
      std::ceil(measurer ? measurer(text, pointSize, weight) : estimateCandidateTextWidth(text, pointSize, weight));
  std::lock_guard guard(cache.mutex);
  if (cache.widths.size() > kMaxCachedWidths) cache.widths.clear();
  cache.widths.emplace(std::move(key), width);
  return width;
}

double estimateCandidateTextWidth(std::string_view text, double pointSize, double weight) {
  double ems = 0;
  for (const auto& character : engine_text::characters(text)) {
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(character.data(), static_cast<int32_t>(character.size())));
    if (unicode.isEmpty()) continue;
    const auto width = u_getIntPropertyValue(unicode.char32At(0), UCHAR_EAST_ASIAN_WIDTH);
    ems += (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 1.0 : 0.6;
  }
  const double boldFactor = weight > kCandidateFontWeightRegular ? 1.05 : 1.0;
  return ems * pointSize * boldFactor;
}

std::size_t candidateTextWidthCacheSize() {
  auto& cache = widthCache();
  std::lock_guard guard(cache.mutex);
  return cache.widths.size();
}

}  // namespace mivela
