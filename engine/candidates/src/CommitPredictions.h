#pragma once
// The predictions offered after a commit, in three steps that the
// composition model runs: capture() on the main thread, compute() on its query
// queue "com.mivela.keyboard.query", and isCurrent() back on the main thread
// before the list is shown. Chinese words get next-word predictions through
// the presentation service; English words get their English associations.
// A value type with stateless steps; the composition model owns the requests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/CandidateList.h"
#include "mivela/engine/TranslationCache.h"

namespace mivela {

class UserDefaults;

class CommitPredictions {
 public:
  static constexpr std::int64_t kEnglishAssociationLimit = 20;

  // What the main thread hands to the query queue.
  struct Request {
    bool isSuggestionEnabled = false;
    std::string word = {};
    std::uint64_t generation = 0;
    std::string context = {};
    InputMode mode = InputMode::chinese;

    friend bool operator==(const Request&, const Request&) = default;
  };

  // The query-queue services the work calls.
  struct Services {
    // Followers of a Chinese word (the query service's next-word predictor).
    std::function<CandidateList(const std::string& word, const std::string& context, InputMode mode)>
        predictNextWords;
    // English words that follow an English word, strongest first.
    std::function<std::vector<Candidate>(const std::string& word, std::int64_t limit)> englishAssociations;
    // The presentation service's merge of a result into the list to show.
    std::function<std::vector<Candidate>(const std::vector<Candidate>&, const std::optional<TranslationLists>&,
                                         InputMode)>
        present;
  };

  // Main thread. Reads "isAutoSuggestionEnabled" (off when absent). The
  // context is `inputContext` when it ends with the word, else the word's own
  // trailing ideographs.
  static Request capture(const UserDefaults& defaults, const std::string& lastSelectedWord,
                         const std::string& inputContext, std::uint64_t generation, InputMode mode);

  // Query queue. The list to show; nothing when suggestions are off or the
  // word is empty, in which case nothing is delivered at all.
  static std::optional<std::vector<Candidate>> compute(const Request& request, const Services& services);

  // Main thread. A list is shown only while the composition is still empty
  // and no query or reset came after the request.
  static bool isCurrent(const Request& request, std::string_view currentInput, std::uint64_t queryGeneration) {
    return currentInput.empty() && queryGeneration == request.generation;
  }

  // No Han character and at least one ASCII letter. Digits and punctuation
  // alone count as Chinese.
  static bool isEnglishWord(std::string_view word);
};

}  // namespace mivela
