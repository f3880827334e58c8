#pragma once
// Next-word predictions: the words likely to follow a committed Chinese word,
// the ones the user chose before after the same context first, with every
// emoji and symbol mapped to the committed word in front. Runs on the caller's
// thread, which is the composition model's query queue
// "com.mivela.keyboard.query"; holds no state of its own besides the shared
// maps. Owned by the query service that the composition model owns.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/CandidateList.h"
#include "EmojiSymbolMaps.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

class InputQueryService;

// The two lexicon reads behind the predictions. Empty functions answer nothing.
struct NextWordSource {
  // Word -> decayed count of the words the user wrote after `previous`.
  std::function<std::unordered_map<std::string, double>(const std::string& previous)> userBigrams;
  // At most `limit` followers of `word`, `preferred` ones first, with one
  // translation list per candidate when asked for and found.
  std::function<std::pair<std::vector<Candidate>, std::optional<TranslationLists>>(
      const std::string& word, std::int64_t limit, bool withTranslations, const std::vector<std::string>& preferred)>
      nextWordPredictions;

  // Reads through `repository`, which must outlive the source.
  static NextWordSource from(PinyinRepository& repository);
};

class NextWordPredictor {
 public:
  static constexpr std::int64_t kPredictionLimit = 20;

  // The query service's switches that the predictions follow.
  struct Switches {
    bool isEmojiEnabled = false;
    bool isSymbolsEnabled = false;
    std::string translationTargetLanguage = "auto";

    static Switches of(const InputQueryService& service);
  };

  // Null `maps`: no emoji or symbols.
  NextWordPredictor(NextWordSource source, std::shared_ptr<EmojiSymbolMaps> maps);

  // The followers of `word`. `context` is the text that ends with the word
  // (up to its last three characters are used to find the user's own
  // followers). Empty when nothing is found.
  CandidateList predictNextWords(const std::string& word, std::string_view context, InputMode mode,
                                 const Switches& switches) const;

  // Translations come along only in the bilingual preview, and only for a
  // target that the lexicon's pairs cover: "auto", "en" or any Chinese.
  static bool wantsTranslations(InputMode mode, std::string_view targetLanguage);
  // The user's followers after the last three, then the last two characters
  // of `context`, each word with its best score, best first.
  std::vector<std::string> preferredFollowers(std::string_view context) const;

 private:
  void putMappedInFront(const std::string& word, bool emoji, CandidateList& list) const;

  const NextWordSource source_;
  const std::shared_ptr<EmojiSymbolMaps> maps_;
};

}  // namespace mivela
