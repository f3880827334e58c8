#include "TechnicalWordWeights.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"

namespace mivela {

namespace {

const Logger& logger() {
  static const Logger log("TechnicalWordWeights");
  return log;
}

std::optional<double> logOfWeight(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double weight = value.get<double>();
  if (!(weight > 0) || !std::isfinite(weight)) return std::nullopt;
  return std::log(weight);
}

}  // namespace

std::optional<TechnicalWordWeights> TechnicalWordWeights::parse(std::string_view json) {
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
    if (!logWeight) return std::nullopt;
    weights.logWeights_.emplace(word, *logWeight);
  }
  return weights;
}

std::shared_ptr<const TechnicalWordWeights> TechnicalWordWeights::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    logger().error("cannot read " + file.string() + "; sentences are composed as general text");
    return nullptr;
  }
  auto weights = parse(contents);
  if (!weights) {
    logger().error(file.string() + " holds no word weights; sentences are composed as general text");
    return nullptr;
  }
  return std::make_shared<const TechnicalWordWeights>(std::move(*weights));
}

std::shared_ptr<const TechnicalWordWeights> TechnicalWordWeights::fromMainBundle() {
  const auto file = Bundle::main().pathForResource(kResource, "json");
  if (!file) {
    logger().error(std::string(kResource) + ".json is missing from the bundle; sentences are composed as general text");
    return nullptr;
  }
  return load(*file);
}

double TechnicalWordWeights::logWeight(std::string_view word) const {
  const auto found = logWeights_.find(word);
  return found == logWeights_.end() ? othersLogWeight_ : found->second;
}

}  // namespace mivela
