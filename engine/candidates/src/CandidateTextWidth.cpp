/*
 * Measures candidate texts and remembers the widths, rounded up, in one process-wide cache keyed
 * by text, point size and weight. A request looks in the cache, then asks the installed measurer,
 * or the built-in estimate when none is installed. Installing a measurer empties the cache,
 * because the stored widths came from the previous one. One mutex guards both the measurer and the
 * widths.
 */
#include "mivela/engine/CandidateTextWidth.h"

#include <bit>
#include <cstdint>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mivela {
namespace {

constexpr std::size_t kMaxCachedWidths = 4000;

// A cache key: the point size and weight by their bits (two sizes are one
// key exactly when they are the same number) and the text. Looked up by a
// view of the text, so a width already measured costs no copy.
struct WidthKeyView {
  std::uint64_t pointSize = 0;
  std::uint64_t weight = 0;
  std::string_view text;
};

struct WidthKey {
  std::uint64_t pointSize = 0;
  std::uint64_t weight = 0;
  std::string text;
  // The view borrows this key's text and is valid only while the key lives.
  operator WidthKeyView() const { return {pointSize, weight, text}; }
};

struct WidthKeyHash {
  using is_transparent = void;
  // The owning key hashes through this same overload: a view and a key with equal contents must
  // give equal hashes, or the lookup by view would miss.
  std::size_t operator()(const WidthKeyView& key) const {
    std::size_t hash = std::hash<std::string_view>{}(key.text);
    // Mixing in shifts of the running hash makes the order count, so swapped size and weight do
    // not cancel out as with a plain xor.
    hash ^= std::hash<std::uint64_t>{}(key.pointSize) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    hash ^= std::hash<std::uint64_t>{}(key.weight) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    return hash;
  }
  std::size_t operator()(const WidthKey& key) const { return (*this)(static_cast<WidthKeyView>(key)); }
};

struct WidthKeyEqual {
  using is_transparent = void;
  bool operator()(const WidthKeyView& a, const WidthKeyView& b) const {
    return a.pointSize == b.pointSize && a.weight == b.weight && a.text == b.text;
  }
};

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
  std::unordered_map<WidthKey, double, WidthKeyHash, WidthKeyEqual> widths;
};

WidthCache& widthCache() {
  // Allocated once and not destroyed, so a call made during program exit still finds a live mutex
  // and map.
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
  // An empty function installs null, which brings back the estimate.
  installCandidateTextMeasurer(measurer ? std::make_shared<const FunctionTextMeasurer>(std::move(measurer)) : nullptr);
}

double measureCandidateTextWidth(std::string_view text, double pointSize, double weight) {
  auto& cache = widthCache();
  const WidthKeyView key{std::bit_cast<std::uint64_t>(pointSize), std::bit_cast<std::uint64_t>(weight), text};
  std::shared_ptr<const TextMeasurer> measurer;
  {
    std::lock_guard guard(cache.mutex);
    if (const auto found = cache.widths.find(key); found != cache.widths.end()) return found->second;
    // The copied pointer keeps the measurer alive while it runs, even if another one is installed
    // meanwhile.
    measurer = cache.measurer;
  }
  // Measure outside the lock: the program's measurement may take a while.
  const double width = std::ceil(measurer ? measurer->measure(text, pointSize, weight)
                                          : estimateCandidateTextWidth(text, pointSize, weight));
  std::lock_guard guard(cache.mutex);
  // Tested before the insertion, so the map can reach 4001 entries; the next new width then
  // empties it and starts again at one.
  if (cache.widths.size() > kMaxCachedWidths) cache.widths.clear();
  // If another thread has stored the same key meanwhile, emplace keeps that entry.
  cache.widths.emplace(WidthKey{key.pointSize, key.weight, std::string(text)}, width);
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
