/*
 * Turns a JSON object of word weights into a table of natural logarithms and answers lookups from
 * it. Parsing takes each logarithm once, so logWeight only has to find a word or fall back to the
 * logarithm of "others". Both loaders pass the same logger and wording to the bundled_json
 * helpers.
 */
#include "TechnicalWordWeights.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "BundledJsonModel.h"

namespace mivela {

namespace {

const Logger& logger() {
  static const Logger log("TechnicalWordWeights");
  return log;
}

constexpr std::string_view kWithout = "sentences are composed as general text";

// A logarithm needs a positive, finite weight. The negated comparison also turns away NaN, which a
// plain "weight <= 0" would let through. A weight of 1 gives 0, and 39.8 gives about 3.68.
std::optional<double> logOfWeight(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double weight = value.get<double>();
  if (!(weight > 0) || !std::isfinite(weight)) return std::nullopt;
  return std::log(weight);
}

}  // namespace

std::optional<TechnicalWordWeights> TechnicalWordWeights::parse(std::string_view json) {
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // test below covers it. The contains checks must come before operator[], which on a const object
  // requires the key to exist.
  const auto document = nlohmann::json::parse(json, nullptr, false);
  if (!document.is_object() || !document.contains("others") || !document.contains("words") ||
      !document["words"].is_object()) {
    return std::nullopt;
  }
  TechnicalWordWeights weights;
  const auto others = logOfWeight(document["others"]);
  if (!others) return std::nullopt;
  weights.othersLogWeight_ = *others;
  for (const auto& [word, value] : document["words"].items()) {
    const auto logWeight = logOfWeight(value);
    // One bad weight rejects the whole table, so a caller never gets a partly filled one.
    if (!logWeight) return std::nullopt;
    weights.logWeights_.emplace(word, *logWeight);
  }
  return weights;
}

std::shared_ptr<const TechnicalWordWeights> TechnicalWordWeights::load(const std::filesystem::path& file) {
  return bundled_json::load<TechnicalWordWeights>(file, logger(), "word weights", kWithout);
}

std::shared_ptr<const TechnicalWordWeights> TechnicalWordWeights::fromMainBundle() {
  return bundled_json::fromMainBundle<TechnicalWordWeights>(logger(), "word weights", kWithout);
}

double TechnicalWordWeights::logWeight(std::string_view word) const {
  const auto found = logWeights_.find(word);
  return found == logWeights_.end() ? othersLogWeight_ : found->second;
}

}  // namespace mivela
