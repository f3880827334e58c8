/*
 * Takes a snapshot of the state after a commit and later turns it into the predictions to show.
 * The snapshot holds values only, so the later step needs neither the settings nor the live input.
 * The word then decides the path: an English one goes to the associations, any other to the
 * next-word predictor and the merge.
 */
#include "CommitPredictions.h"

#include <algorithm>

#include "mivela/platform/UnicodeText.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "CompositionText.h"

namespace mivela {

CommitPredictions::Request CommitPredictions::capture(const UserDefaults& defaults,
                                                      const std::string& lastSelectedWord,
                                                      const std::string& inputContext, std::uint64_t generation,
                                                      InputMode mode) {
  return Request{
      .isSuggestionEnabled =
          settings_reader::boolValue(defaults, KeyboardSettingsKeys::isAutoSuggestionEnabled, false),
      .word = lastSelectedWord,
      .generation = generation,
      .context = inputContext.ends_with(lastSelectedWord) ? inputContext : trailingIdeographs(lastSelectedWord),
      .mode = mode,
  };
}

std::optional<std::vector<Candidate>> CommitPredictions::compute(const Request& request, const Services& services) {
  if (!request.isSuggestionEnabled || request.word.empty()) return std::nullopt;
  if (isEnglishWord(request.word)) {
    // An absent service gives an empty list, which differs from the nullopt above: that one means
    // there is no result to deliver.
    if (!services.englishAssociations) return std::vector<Candidate>{};
    return services.englishAssociations(request.word, kEnglishAssociationLimit);
  }
  if (!services.predictNextWords) return std::vector<Candidate>{};
  auto [candidates, translations] = services.predictNextWords(request.word, request.context, request.mode).release();
  if (!services.present) return candidates;
  return services.present(candidates, translations, request.mode);
}

bool CommitPredictions::isEnglishWord(std::string_view word) {
  // Plain ranges do not depend on the locale, and the bytes of non-ASCII UTF-8 characters cannot
  // match them. A mixed word such as "T恤" has a letter but also a Han character, so it is not
  // English.
  const bool hasAsciiLetter =
      std::any_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  return hasAsciiLetter && !unicode_text::containsHan(word);
}

}  // namespace mivela
