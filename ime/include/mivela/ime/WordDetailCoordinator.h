#pragma once
// Gathers what the word-detail card shows for a long-pressed candidate: the
// learning record of an English word, the learning records matching a
// Chinese text, and AI expressions of the text; deletes the viewed word and
// saves words to the learning tables on request. Draws nothing: results go
// to callbacks that the active input controller sets. One per process; the
// main thread only, with the database work on its own serial queue
// "com.mivela.keyboard.wordDetail" and every callback back on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/Candidate.h"
#include "mivela/core/LearningRecord.h"
#include "mivela/ime/views/TranslationCardState.h"

namespace mivela {

class AIExpressionManager;
class AIExpressionTask;
class MainQueue;
class PinyinRepository;
class SerialQueue;
class UserDefaults;

// All required; each must outlive the coordinator.
struct WordDetailCoordinatorServices {
  PinyinRepository* repository = nullptr;
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  // The chat-completion configuration as stored now.
  std::function<AICustomConfig()> loadConfig = nullptr;
  AIExpressionManager* expressions = nullptr;
  MainQueue* mainQueue = nullptr;
};

class WordDetailCoordinator : public std::enable_shared_from_this<WordDetailCoordinator> {
 public:
  static constexpr std::string_view kTargetLanguageKey = "translationTargetLanguage";
  static constexpr std::string_view kUseLocalModelKey = "com.mivela.keyboard.localllm_use_for_ai";
  // The category of the record shown for an English word not in the lexicon.
  static constexpr std::string_view kPlaceholderCategory = "苹果翻译";
  // A Chinese look-up shows at most this many records.
  static constexpr std::size_t kMaxChineseRecords = 10;

  static std::shared_ptr<WordDetailCoordinator> create(WordDetailCoordinatorServices services);
  ~WordDetailCoordinator();

  // ---- Callbacks, set by the active controller; never cleared here ----
  std::function<void(const LearningRecord&)> onWordDetailDataReady;
  std::function<void()> onWordDeleted;
  std::function<void(const std::vector<LearningRecord>&)> onChineseWordDetailDataReady;
  std::function<void()> onChineseWordDeleted;
  std::function<void(const AIExpressionState&)> onAIStateChanged;

  // Resets the viewing state and starts the English or the Chinese detail
  // of `text`, for the pressed candidate.
  void showDetail(const Candidate& candidate, const std::string& text);
  // The AI expressions and the record of an English word; `id` is the
  // candidate's english-table (or sub-entry) row.
  void loadEnglishDetail(const std::string& text, std::optional<std::int64_t> id);
  // Deletes the viewed English word or sub-entry; nothing when none is viewed.
  void deleteEnglishWord();
  // The AI expressions and the matching records of a Chinese text.
  void loadChineseDetail(const std::string& text);
  // Deletes the viewed Chinese word, by its id or else by its text.
  void deleteChineseWord();
  // Cancels the previous request and starts a new one, or reports why none
  // is made: `none` for an empty text or, unless `explicitRequest`, when no
  // AI is set up; `failed` for an explicit request without AI.
  void requestAIExpression(const std::string& text, bool isEnglish, bool explicitRequest);
  // Cancels the running request; nothing is reported.
  void cancelAIExpression();
  // Stores the word (inserted when missing) with a learning record, marked
  // as a favourite when asked; nothing is reported.
  void saveWord(const std::string& word, bool favorite);

  // ---- Viewing state: the last detail opened ----
  const std::optional<std::int64_t>& currentViewingEnId() const { return currentViewingEnId_; }
  const std::optional<std::int64_t>& currentViewingCnId() const { return currentViewingCnId_; }
  const std::optional<std::string>& currentViewingCnText() const { return currentViewingCnText_; }
  bool currentViewingIsSub() const { return currentViewingIsSub_; }
  // The last request until the next one; kept after it ends.
  const std::shared_ptr<AIExpressionTask>& aiExpressionTask() const { return aiExpressionTask_; }

  // The record shown for an English word that is not in the lexicon.
  static LearningRecord placeholderRecord(const std::string& text);
  // The language AI expressions are asked in: the stored target, "en" when
  // it is absent or "auto".
  std::string targetLanguage() const;

 private:
  explicit WordDetailCoordinator(WordDetailCoordinatorServices services);
  // Runs `work` on the database queue while the coordinator lives.
  void inBackground(std::function<void(WordDetailCoordinator&)> work);
  // Runs `work` on the main queue while the coordinator lives.
  void onMain(std::function<void(WordDetailCoordinator&)> work);
  void reportAIState(const AIExpressionState& state);

  const WordDetailCoordinatorServices services_;
  std::optional<std::int64_t> currentViewingEnId_;
  std::optional<std::int64_t> currentViewingCnId_;
  std::optional<std::string> currentViewingCnText_;
  bool currentViewingIsSub_ = false;
  std::shared_ptr<AIExpressionTask> aiExpressionTask_;
  // Last: stops before the state its work reaches goes.
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace mivela
