#pragma once
// The model side of sentence study: the explain runner, which sends one
// request to the local model or to the configured chat provider, and the
// pure parts around it (reply extraction, decoding and mapping, chunk
// locating, prompts and grammars, practice sentences). The runner is called on the main thread
// and completes there; the pure functions run on any thread. The host
// application's composition root owns the runner.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/ExplainRequest.h"
#include "mivela/ai/PassageAnalysis.h"
#include "mivela/ai/PracticeSentence.h"

namespace mivela {

class HttpTask;
class LocalLLMManager;
class UserDefaults;

// All required; they must outlive the runner's requests.
struct PassageExplainerServices {
  // Holds "com.mivela.keyboard.localllm_use_for_ai", read at every request.
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  // AIConfigStorage::loadConfig, called afresh for every cloud request.
  std::function<AICustomConfig()> loadConfig = nullptr;
  CustomAPIManager* chat = nullptr;
  std::shared_ptr<LocalLLMManager> localModel = nullptr;
};

// The handle of one run. Main thread. After `cancel` the run never calls
// back: a cloud request is stopped, a local generation finishes on the
// model's queue and its reply is dropped. Dropping the handle does not cancel.
class ExplainTask {
 public:
  ExplainTask();
  void cancel();
  bool isCancelled() const { return *cancelled_; }

 private:
  friend class PassageExplainer;
  std::shared_ptr<bool> cancelled_;
  std::shared_ptr<HttpTask> http_;
};

class PassageExplainer {
 public:
  using Completion = std::function<void(AIResult<std::string>)>;

  // Throws std::invalid_argument when a collaborator is missing.
  explicit PassageExplainer(PassageExplainerServices services);

  // Sends the request to the local model when the shared setting is on (with
  // its grammar and token budget), else to the chat provider (the two texts
  // only). Errors of either path arrive unchanged; no retry, no fallback.
  std::shared_ptr<ExplainTask> run(const ExplainRequest& request, Completion completion) const;

  // The part of a reply that should hold the JSON object: closed
  // "<think>" ... "</think>" blocks removed, then the text from the first "{"
  // through the last "}" when both exist in that order. Never trimmed.
  static std::string extractJSON(std::string_view reply);

  // ---- Reply types, decoded strictly: a required key missing, or any value
  // of the wrong JSON type, makes the whole reply undecodable.
  struct ReplyChunk {
    std::string text = {};
    std::optional<std::string> role = {};
    std::optional<std::string> note = {};
    bool operator==(const ReplyChunk&) const = default;
  };
  struct Reply {
    struct Layer {
      std::string label = {};
      std::string text = {};
      std::optional<std::int64_t> level = {};
      bool operator==(const Layer&) const = default;
    };
    struct Term {
      std::string term = {};
      std::string meaning = {};
      bool operator==(const Term&) const = default;
    };
    std::optional<std::string> meaning = {};
    std::optional<std::string> skeleton = {};
    std::optional<std::vector<ReplyChunk>> chunks = {};
    std::optional<std::vector<std::string>> readingPath = {};
    std::optional<std::vector<std::string>> pitfalls = {};
    std::optional<std::string> paraphrase = {};
    std::optional<std::vector<Layer>> structure = {};
    std::optional<std::vector<Term>> terms = {};
    std::optional<std::vector<std::string>> memoryTips = {};
    std::optional<std::vector<std::string>> examPoints = {};
    bool operator==(const Reply&) const = default;
  };

  // ---- Mapping (pure).
  static std::optional<Reply> decodeReply(std::string_view reply);
  // Nothing when the reply does not decode or holds nothing usable. Spans
  // refer to `passage`.
  static std::optional<PassageAnalysis> mapReply(std::string_view reply, std::string_view passage);
  // The chunks found in `text` in order, each after the previous one, with
  // their spans and the text's own wording.
  static std::vector<PassageAnalysis::Chunk> locateChunks(const std::vector<PassageAnalysis::Chunk>& chunks,
                                                          std::string_view text);
  // Trimmed, parsed and located; empty when fewer than half are found; at most 16.
  static std::vector<PassageAnalysis::Chunk> mapChunks(const std::optional<std::vector<ReplyChunk>>& chunks,
                                                       std::string_view text);
  static PassageAnalysis::Role parseRole(std::string_view raw);
  // Trimmed, without a leading list marker, without empty and repeated items,
  // at most `limit`.
  static std::vector<std::string> cleanList(const std::optional<std::vector<std::string>>& items, std::size_t limit);
  static bool termOccurs(std::string_view term, std::string_view passage);
  // The lower-cased maximal runs of ASCII letters.
  static std::vector<std::string> letterWords(std::string_view text);

  // One character of a text as chunk locating compares it: its folded form
  // and its UTF-16 range. Whitespace and punctuation have no entry.
  struct IndexEntry {
    std::string form = {};
    std::int64_t start = 0;
    std::int64_t end = 0;
  };
  static std::vector<IndexEntry> indexText(std::string_view text);

  // ---- Prompts and grammars (pure).
  static ExplainRequest analysisRequest(std::string_view passage);
  static std::string rolePromptList();
  // Trimmed; past 1500 characters cut back to the last sentence end within
  // them, or to 1500 characters.
  static std::string trimPassage(std::string_view passage);
  // The right-hand side of a GBNF rule for a JSON object with exactly these
  // (key, rule name) members in this order.
  static std::string objectRule(const std::vector<std::pair<std::string, std::string>>& members);
  // The right-hand side of a GBNF rule for a JSON array of 0 to `maxCount`
  // items (maxCount >= 1).
  static std::string listRule(std::string_view item, int maxCount);
  // The rules chunk, role, string and ws, in that order.
  static std::vector<std::string> sharedRules();
  static std::string analysisGrammar();

  // ---- Practice sentences (pure).
  struct PracticeReply {
    struct Sentence {
      std::string english = {};
      std::optional<std::string> meaning = {};
      std::optional<std::string> sameAs = {};
      std::optional<std::vector<ReplyChunk>> chunks = {};
      bool operator==(const Sentence&) const = default;
    };
    std::optional<std::vector<Sentence>> sentences = {};
    bool operator==(const PracticeReply&) const = default;
  };
  // The passage as sent, the parts of its analysis that show the difficulty,
  // and the sentences already written (so that the model does not repeat them).
  static ExplainRequest practiceRequest(std::string_view passage, const PassageAnalysis& analysis,
                                        const std::vector<std::string>& written);
  static std::string practiceGrammar();
  static std::optional<PracticeReply> decodePracticeReply(std::string_view reply);
  // At most three; empty when nothing is usable.
  static std::vector<PracticeSentence> parsePractice(std::string_view reply);
  // Nothing for an empty sentence or one whose key is in `keys`; otherwise
  // its key is added.
  static std::optional<PracticeSentence> makePracticeSentence(const PracticeReply::Sentence& sentence,
                                                              std::unordered_set<std::string>& keys);
  // The folded forms of a text's characters without whitespace and
  // punctuation, as chunk locating compares them.
  static std::string sentenceKey(std::string_view text);

  static constexpr int kPracticeMaxTokens = 1800;

  static constexpr int kAnalysisMaxTokens = 2500;
  static constexpr std::size_t kMaxPassageCharacters = 1500;

 private:
  const PassageExplainerServices services_;
};

}  // namespace mivela
