/*
 * Reads tables of name parts with their log probabilities and composes from them the likeliest
 * personal names for a span of syllables. Parsing fills and sorts the tables once, and either
 * yields a complete model or none. Composing then just reads them: it combines the leading parts
 * of each reading, ranks the combinations by summed log probability, and turns the best few into
 * text with a frequency. Candidates point into the tables while they are ranked, so strings are
 * built for the kept names alone.
 */
#include "GivenNameModel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "BundledJsonModel.h"

namespace mivela {

namespace {

const Logger& logger() {
  static const Logger log("GivenNameModel");
  return log;
}

constexpr std::string_view kWithout = "sentences are composed without names";

// The characters of one reading tried per part: the rest are too rare to
// make one of the best names.
constexpr std::size_t kPartsPerReading = 6;

// A name as its parts (a surname or prefix, then one or two characters).
struct Scored {
  // Borrowed from the model's tables, so valid while the model lives unchanged. The third stays
  // null for a name of two parts.
  std::array<const std::string*, 3> parts = {};
  double logProbability = 0;
};

}  // namespace

std::optional<GivenNameModel> GivenNameModel::parse(std::string_view json) {
  // With exceptions turned off, malformed text gives a discarded value, which is no object and so
  // fails the next check.
  const auto document = nlohmann::json::parse(json, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  GivenNameModel model;
  const std::pair<const char*, PartTable*> tables[] = {{"surnames", &model.surnames_},
                                                       {"single", &model.single_},
                                                       {"first", &model.first_},
                                                       {"second", &model.second_},
                                                       {"prefixes", &model.prefixes_}};
  // This member may be absent, but if present with the wrong shape it rejects the whole model.
  if (const auto traditional = document.find("traditional"); traditional != document.end()) {
    if (!traditional->is_object()) return std::nullopt;
    for (const auto& [simplified, form] : traditional->items()) {
      if (!form.is_string()) return std::nullopt;
      model.traditional_.emplace(simplified, form.get<std::string>());
    }
  }
  for (const auto& [member, table] : tables) {
    const auto found = document.find(member);
    if (found == document.end() || !found->is_object()) return std::nullopt;
    for (const auto& [pinyin, characters] : found->items()) {
      if (!characters.is_object()) return std::nullopt;
      auto& parts = (*table)[pinyin];
      for (const auto& [text, value] : characters.items()) {
        if (!value.is_number() || !std::isfinite(value.get<double>())) return std::nullopt;
        parts.emplace_back(text, value.get<double>());
      }
      // names() looks at the first kPartsPerReading entries of a reading, so without this order it
      // would miss the most probable ones.
      std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    }
  }
  return model;
}

std::shared_ptr<const GivenNameModel> GivenNameModel::load(const std::filesystem::path& file) {
  return bundled_json::load<GivenNameModel>(file, logger(), "name model", kWithout);
}

std::shared_ptr<const GivenNameModel> GivenNameModel::fromMainBundle() {
  return bundled_json::fromMainBundle<GivenNameModel>(logger(), "name model", kWithout);
}

const std::vector<std::pair<std::string, double>>& GivenNameModel::partsOf(const PartTable& table,
                                                                          std::string_view pinyin) {
  // Static because a reference is returned: an unknown reading gets this empty list, and the loops
  // over it then run zero times.
  static const std::vector<std::pair<std::string, double>> none;
  const auto found = table.find(pinyin);
  return found == table.end() ? none : found->second;
}

std::vector<GivenNameModel::Name> GivenNameModel::names(std::span<const std::string> syllables,
                                                        bool traditional) const {
  if (syllables.size() != 2 && syllables.size() != 3) return {};
  std::vector<Scored> found;
  // `head` parts followed by one character of `tail` parts, with the shape's share.
  const auto oneCharacterAfter = [&](const PartTable& heads, std::string_view headPinyin, std::string_view tailPinyin,
                                     double share) {
    const auto& tails = partsOf(single_, tailPinyin);
    const auto& headParts = partsOf(heads, headPinyin);
    for (std::size_t h = 0; h < std::min(kPartsPerReading, headParts.size()); ++h) {
      for (std::size_t t = 0; t < std::min(kPartsPerReading, tails.size()); ++t) {
        // Adding logarithms multiplies the share and the part probabilities without underflow.
        found.push_back({{&headParts[h].first, &tails[t].first, nullptr},
                         std::log(share) + headParts[h].second + tails[t].second});
      }
    }
  };
  if (syllables.size() == 2) {
    oneCharacterAfter(surnames_, syllables[0], syllables[1], kTwoCharacterShare);
    oneCharacterAfter(prefixes_, syllables[0], syllables[1], kNicknameShare);
  } else {
    // A double surname is looked up under both syllables joined by a blank. Its names compete in
    // the same list with those of a single surname and two characters.
    oneCharacterAfter(surnames_, syllables[0] + " " + syllables[1], syllables[2], kTwoCharacterShare);
    const auto& surnames = partsOf(surnames_, syllables[0]);
    const auto& firsts = partsOf(first_, syllables[1]);
    const auto& seconds = partsOf(second_, syllables[2]);
    // At most 6 * 6 * 6 = 216 combinations, besides the 36 of the double surname.
    for (std::size_t s = 0; s < std::min(kPartsPerReading, surnames.size()); ++s) {
      for (std::size_t f = 0; f < std::min(kPartsPerReading, firsts.size()); ++f) {
        for (std::size_t c = 0; c < std::min(kPartsPerReading, seconds.size()); ++c) {
          found.push_back({{&surnames[s].first, &firsts[f].first, &seconds[c].first},
                           std::log(kThreeCharacterShare) + surnames[s].second + firsts[f].second +
                               seconds[c].second});
        }
      }
    }
  }
  // With no combination found, kept is 0, the sort does nothing and the result is empty.
  const std::size_t kept = std::min(kNamesPerSpan, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                    [](const Scored& a, const Scored& b) { return a.logProbability > b.logProbability; });
  std::string pinyin;
  for (const auto& syllable : syllables) pinyin += (pinyin.empty() ? "" : " ") + syllable;
  std::vector<Name> result;
  for (std::size_t i = 0; i < kept; ++i) {
    std::string text;
    for (const std::string* part : found[i].parts) {
      if (!part) continue;
      // Conversion goes part by part; a part without an entry, or any part when simplified text is
      // wanted, is used as it stands.
      const auto form = traditional ? traditional_.find(*part) : traditional_.end();
      text += form == traditional_.end() ? *part : form->second;
    }
    // Share 0.3, surname 0.01 and character 0.02 give a probability of 0.00006, hence a frequency
    // of about 9000. The cast cuts off the fraction, so a very improbable name can end at 0.
    result.push_back(Name{.text = std::move(text),
                          .pinyin = pinyin,
                          .frequency = static_cast<std::int64_t>(kNameTokens * std::exp(found[i].logProbability))});
  }
  return result;
}

}  // namespace mivela
