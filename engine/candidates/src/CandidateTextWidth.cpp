#include "mivela/engine/CandidateTextWidth.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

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

// A plain function behind the measurer interface.
class FunctionTextMeasurer final : public TextMeasurer {
 public:
  explicit FunctionTextMeasurer(CandidateTextMeasurer function) : function_(std::move(function)) {}
  double measure(std::string_view text, double pointSize, double weight) const override {
    return function_(text, pointSize, weight);
  }

 private:
  const CandidateTextMeasurer function_;
};

struct WidthCache {
  // Guarded by mutex.
  std::mutex mutex;
  std::shared_ptr<const TextMeasurer> measurer;
  std::unordered_map<std::string, double> widths;
};

WidthCache& widthCache() {
  static auto* cache = new WidthCache();
  return *cache;
}

}  // namespace

void installCandidateTextMeasurer(std::shared_ptr<const TextMeasurer> measurer) {
  auto& cache = widthCache();
  std::lock_guard guard(cache.mutex);
  cache.measurer = std::move(measurer);
  cache.widths.clear();
}

void setCandidateTextMeasurer(CandidateTextMeasurer measurer) {
  installCandidateTextMeasurer(measurer ? std::make_shared<const FunctionTextMeasurer>(std::move(measurer)) : nullptr);
}

double measureCandidateTextWidth(std::string_view text, double pointSize, double weight) {
  auto& cache = widthCache();
  std::string key = numberKey(pointSize) + "|" + numberKey(weight) + "|" + std::string(text);
  std::shared_ptr<const TextMeasurer> measurer;
  {
    std::lock_guard guard(cache.mutex);
    if (const auto found = cache.widths.find(key); found != cache.widths.end()) return found->second;
    measurer = cache.measurer;
  }
  // Measure outside the lock: the program's measurement may take a while.
  const double width = std::ceil(measurer ? measurer->measure(text, pointSize, weight)
                                          : estimateCandidateTextWidth(text, pointSize, weight));
  std::lock_guard guard(cache.mutex);
  if (cache.widths.size() > kMaxCachedWidths) cache.widths.clear();
  cache.widths.emplace(std::move(key), width);
  return width;
}

double estimateCandidateTextWidth(std::string_view text, double pointSize, double weight) {
  return FixedWidthTextMeasurer::estimate().measure(text, pointSize, weight);
}

std::size_t candidateTextWidthCacheSize() {
  auto& cache = widthCache();
  std::lock_guard guard(cache.mutex);
  return cache.widths.size();
}

}  // namespace mivela
