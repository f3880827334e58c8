#pragma once
// The AI panel of one input controller: AI rewrites of the client's text and
// the grammar check after commits, shown in a floating panel at the caret.
//
// The shortcuts rewrite the selection, else up to 500 units before the
// caret, else the clipboard text: polishing asks the chat provider for
// alternatives, voice optimisation for a cleaned-up transcript; the panel
// shows a spinner, then the proposals or the failure. After a commit at the
// caret the last sentence before it is checked when it is one English line
// of printable ASCII, 2 words to 400 characters; a proposed correction is
// offered as the only choice. Choosing a proposal replaces exactly the text
// it was made for. Main thread; owned by its controller (its AI route),
// requests complete on the main queue and do nothing once either is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AICustomConfig.h"
#include "mivela/ime/AIPanelRoute.h"
#include "mivela/platform/TextRange.h"

namespace mivela {

class AICompletionResultView;
class CustomAPIManager;
class FloatingPanel;
class FloatingPanelRegistry;
class MivelaIMEController;

// `api` and `loadConfig` are required; `api` must outlive the panel.
struct AIPanelServices {
  CustomAPIManager* api = nullptr;
  // The chat-completion configuration as stored now.
  std::function<AICustomConfig()> loadConfig = nullptr;
  // Whether the local model answers AI requests; null: never.
  std::function<bool()> useLocalModelForAI = nullptr;
  // Whether the grammar check after commits is on; null: off.
  std::function<bool()> isAutoGrammarEnabled = nullptr;
  // The clipboard's text; null: no clipboard.
  std::function<std::optional<std::string>()> pasteboardText = nullptr;
  // Where the "[Grammar]" lines go; null: standard output.
  std::function<void(const std::string&)> printLine = nullptr;
  // Every floating panel of the process, which a close button orders out
  // when its controller has gone. Required.
  FloatingPanelRegistry* panelRegistry = nullptr;
};

class AIPanel final : public AIPanelRoute, public std::enable_shared_from_this<AIPanel> {
 public:
  static constexpr std::int64_t kShortcutContextLength = 500;
  static constexpr std::int64_t kGrammarContextLength = 1000;
  static constexpr std::size_t kMaxGrammarSentenceLength = 400;

  enum class Mode { polishing = 0, voiceOptimization = 1 };

  AIPanel(std::weak_ptr<MivelaIMEController> controller, AIPanelServices services);
  ~AIPanel() override;
  AIPanel(const AIPanel&) = delete;
  AIPanel& operator=(const AIPanel&) = delete;

  // ---- AIPanelRoute ----
  void showVoiceOptimization() override { showAICompletionPanel(Mode::voiceOptimization); }
  void showPolishing() override { showAICompletionPanel(Mode::polishing); }
  void runGrammarCheck() override;
  bool isPanelVisible() const override;
  void orderOut() override;

  // The shortcut: commits the composition, takes the text to rewrite and
  // shows the loading state, then the proposals or the failure. Without
  // text "AI_No_Context"; without a key and the local model
  // "API_Key_Missing". A later shortcut does not cancel an earlier request.
  void showAICompletionPanel(Mode mode);
  // Offers `correction` for `sentence` at `range`; a correction that changes
  // nothing hides a grammar proposal that is on show.
  void showGrammarSuggestion(const std::string& correction, const std::string& sentence, TextRange range);
  // Shows one content: choosing a choice commits it over `range` (not found:
  // at the selection) and runs `onAccept` after that.
  void showAIContent(std::vector<std::string> choices, bool loading, std::optional<std::string> error,
                     TextRange range, std::function<void()> onAccept = nullptr);

  // ---- The grammar check's steps, for the controller and its tests ----
  // The sentence that holds the last character of `text` (trimmed), by the
  // ICU sentence rules; empty for an empty text.
  static std::string lastSentence(std::string_view text);
  // Whether a sentence is one to send: at most 400 characters, at least 2
  // words, printable ASCII only, recognised as English.
  static bool isCheckableSentence(std::string_view sentence);
  // Where `sentence` stands in the client when the untrimmed `context`
  // ends with it and trailing whitespace, the context ending at `caret`;
  // nothing otherwise.
  static std::optional<TextRange> sentenceRange(std::string_view context, std::string_view sentence,
                                                std::int64_t caret);

  // ---- State ----
  bool hasGrammarTask() const { return grammarTaskActive_; }
  const std::optional<std::string>& lastGrammarCheckedText() const { return lastGrammarCheckedText_; }
  const std::optional<std::string>& lastGrammarCorrection() const { return lastGrammarCorrection_; }
  // Null until first shown.
  FloatingPanel* panel() const { return panel_.get(); }
  AICompletionResultView* view() const { return view_; }
  // The range the content on show replaces.
  TextRange boundRange() const { return boundRange_; }

 private:
  void cancelGrammarTask();
  void choose(const std::string& text);
  void close();
  void printLine(const std::string& line) const;
  std::string localized(std::string_view key) const;

  const std::weak_ptr<MivelaIMEController> controller_;
  const AIPanelServices services_;
  std::unique_ptr<FloatingPanel> panel_;
  AICompletionResultView* view_ = nullptr;  // owned by the panel
  TextRange boundRange_ = TextRange::notFound();
  std::function<void()> onAccept_;

  bool grammarTaskActive_ = false;
  // Tells a running grammar request from a cancelled one.
  std::uint64_t grammarGeneration_ = 0;
  std::optional<std::string> lastGrammarCheckedText_;
  std::optional<std::string> lastGrammarCorrection_;
};

}  // namespace mivela
