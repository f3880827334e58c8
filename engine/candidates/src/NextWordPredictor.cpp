/*
 * Builds the list of words offered after a committed word. predictNextWords first ranks the user's
 * own followers of the context, passes them to the lexicon read as preferred words, and then puts
 * mapped emoji and symbols in front. Both lexicon reads go through replaceable functions, and the
 * predictor keeps no results between calls; just the shared emoji and symbol maps may be loaded on
 * the way.
 */
#include "NextWordPredictor.h"

#include <algorithm>

#include "mivela/platform/UnicodeText.h"
#include "mivela/engine/InputQueryService.h"

namespace mivela {

NextWordSource NextWordSource::from(PinyinRepository& repository) {
  // The lambdas capture this pointer by value, so they stay usable after from() returns, for as
  // long as the repository exists.
  PinyinRepository* const source = &repository;
  return NextWordSource{
      .userBigrams = [source](const std::string& previous) { return source->userBigrams(previous); },
      .nextWordPredictions =
          [source](const std::string& word, std::int64_t limit, bool withTranslations,
                   const std::vector<std::string>& preferred) {
            return source->nextWordPredictions(word, limit, withTranslations, preferred);
          },
  };
}

// Copies the values, so a later change of the service's switches does not reach a prediction under
// way.
NextWordPredictor::Switches NextWordPredictor::Switches::of(const InputQueryService& service) {
  return Switches{.isEmojiEnabled = service.switches.isEmojiEnabled,
                  .isSymbolsEnabled = service.switches.isSymbolsEnabled,
                  .translationTargetLanguage = service.switches.translationTargetLanguage};
}

NextWordPredictor::NextWordPredictor(NextWordSource source, std::shared_ptr<EmojiSymbolMaps> maps)
    : source_(std::move(source)), maps_(std::move(maps)) {}

bool NextWordPredictor::wantsTranslations(InputMode mode, std::string_view targetLanguage) {
  if (mode != InputMode::chinesePreview) return false;
  // "auto" and "en" must match exactly, while Chinese matches by prefix: "zh-Hans" passes, "en-US"
  // does not.
  return targetLanguage == "auto" || targetLanguage == "en" || targetLanguage.starts_with("zh");
}

std::vector<std::string> NextWordPredictor::preferredFollowers(std::string_view context) const {
  std::unordered_map<std::string, double> scores;
  if (source_.userBigrams) {
    const auto length = unicode_text::characters(context).size();
    for (const std::size_t suffix : {std::size_t{3}, std::size_t{2}}) {
      // A context of two characters is looked up once, and a shorter one not at all.
      if (length < suffix) continue;
      for (const auto& [follower, score] : source_.userBigrams(unicode_text::lastCharacters(context, suffix))) {
        auto [stored, inserted] = scores.try_emplace(follower, score);
        // A word found after both suffixes keeps its higher score: 1.5 after three characters and
        // 2.0 after two gives 2.0.
        if (!inserted) stored->second = std::max(stored->second, score);
      }
    }
  }
  std::vector<std::pair<std::string, double>> ranked(scores.begin(), scores.end());
  // Ties by word, so the same followers always come in the same order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::string> words;
  words.reserve(ranked.size());
  for (auto& [follower, score] : ranked) words.push_back(std::move(follower));
  return words;
}

CandidateList NextWordPredictor::predictNextWords(const std::string& word, std::string_view context, InputMode mode,
                                                  const Switches& switches) const {
  CandidateList list;
  if (source_.nextWordPredictions) {
    auto [candidates, translations] =
        source_.nextWordPredictions(word, kPredictionLimit, wantsTranslations(mode, switches.translationTargetLanguage),
                                    preferredFollowers(context));
    // Without translations the list is built with empty translation lists.
    list = CandidateList(std::move(candidates), translations ? std::move(*translations) : TranslationLists{});
  }
  // Symbols go in after the emoji, so they end up in front of them.
  if (switches.isEmojiEnabled) putMappedInFront(word, true, list);
  if (switches.isSymbolsEnabled) putMappedInFront(word, false, list);
  return list;
}

void NextWordPredictor::putMappedInFront(const std::string& word, bool emoji, CandidateList& list) const {
  if (!maps_) return;
  auto map = emoji ? maps_->emojiMap() : maps_->symbolsMap();
  // An empty map is taken as not loaded yet. It is fetched again after loading, and one that stays
  // empty is tried again on the next call.
  if (map->empty()) {
    emoji ? maps_->loadEmojiMap() : maps_->loadSymbolsMap();
    map = emoji ? maps_->emojiMap() : maps_->symbolsMap();
  }
  const auto entry = map->find(word);
  if (entry == map->end()) return;
  const auto tag = emoji ? EmojiSymbolMaps::kEmojiTag : EmojiSymbolMaps::kSymbolsTag;
  // In the entry's order at the front. A text that repeats inside the entry
  // keeps its first place, so a repeat cannot move it behind a later one.
  std::size_t position = 0;
  for (const auto& text : entry->second) {
    // A text already in the list stays where it is, and the position moves on only after an
    // insertion, so no gaps arise: "a", "b", "a" puts "a" at 0 and "b" at 1.
    if (list.containsText(text)) continue;
    list.insert(position++, EmojiSymbolMaps::mappedCandidate(text, tag), {});
  }
}

}  // namespace mivela
