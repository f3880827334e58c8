/*
 * Offers rewrites of the user's text in one floating panel. The shortcuts send the selection, the
 * text before the caret or the clipboard to the AI service; the grammar check sends the sentence
 * before the caret. Both end in showAIContent, which replaces what the panel shows and binds the
 * range that a choice will overwrite. Replies reach the panel through weak pointers, and grammar
 * replies must also carry the current grammarGeneration_. The last checked sentence and its
 * correction are kept, so checking it again needs no new request.
 */
#include "mivela/ime/AIPanel.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/views/AICompletionResultView.h"
#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/platform/BoundedQuote.h"
#include "mivela/platform/TextInputClient.h"
#include "mivela/platform/Utf16.h"
#include "mivela/speech/LanguageRecognizer.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

// Matches ASCII blanks only. Bytes of multi-byte UTF-8 characters never match, so sentenceRange
// can step back bytewise without cutting a character.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

using unicode_text::trimmed;

// Only the plain space separates words, and runs of spaces count once: "I  am ok" gives 3, "a\tb"
// gives 1.
std::size_t wordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

// The text to rewrite and the range it stands in.
struct HostContext {
  std::string text;
  TextRange range = TextRange::notFound();
};

}  // namespace

AIPanel::AIPanel(std::weak_ptr<MivelaIMEController> controller, AIPanelServices services)
    : controller_(std::move(controller)), services_(std::move(services)) {
  // showAIContent and close use the registry without a null check, so a missing one has to fail
  // here.
  if (!services_.panelRegistry) throw std::invalid_argument("the AI panel needs the panel registry");
}

AIPanel::~AIPanel() {
  // A request still out finds the panel gone and does nothing.
  ++grammarGeneration_;
}

// Once the controller is gone the key itself is returned, so a message is never blank for want of
// a translation.
std::string AIPanel::localized(std::string_view key) const {
  if (auto controller = controller_.lock()) return controller->context().localized(key);
  return std::string(key);
}

void AIPanel::printLine(const std::string& line) const {
  if (services_.printLine) {
    services_.printLine(line);
    return;
  }
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// ---- Showing content ----

bool AIPanel::isPanelVisible() const { return panel_ && panel_->isVisible(); }

// Only hides. The panel and its view stay for the next showAIContent, and the controller's grammar
// flag is left to the caller.
void AIPanel::orderOut() {
  if (panel_) panel_->orderOut();
}

// Each call replaces the whole state: choices, error, bound range and accept callback. It also
// clears the grammar flag, so a grammar caller has to set that again afterwards.
void AIPanel::showAIContent(std::vector<std::string> choices, bool loading, std::optional<std::string> error,
                            TextRange range, std::function<void()> onAccept) {
  auto controller = controller_.lock();
  if (controller) controller->setShowingGrammar(false);
  boundRange_ = range;
  onAccept_ = std::move(onAccept);
  // The callbacks live in the view's state; a strong pointer there could keep this panel alive
  // through its own view.
  std::weak_ptr<AIPanel> weak = weak_from_this();
  AICompletionResultViewState state{
      .choices = std::move(choices),
      .isLoading = loading,
      .errorMessage = std::move(error),
      .onSelect = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->choose(text);
      },
      .onClose = [weak] {
        if (auto self = weak.lock()) self->close();
      },
  };
  // Built at the first content and reused from then on, so the registry is given the panel once.
  if (!panel_) {
    panel_ = std::make_unique<FloatingPanel>(FloatingPanel::Options{.translucent = false});
    view_ = new AICompletionResultView();
    panel_->setContent(view_);
    panel_->resize(AICompletionResultView::kWidth, AICompletionResultView::kHeight);
    services_.panelRegistry->registerPanel(panel_.get());
  }
  // State and place are set before the panel comes to the front, so it does not appear with the
  // previous content.
  view_->setState(std::move(state));
  if (controller) {
    if (auto* panels = controller->panels()) panels->placeFloatingPanel(*panel_);
  }
  panel_->orderFrontRegardless();
}

// Commits the choice over the bound range, then runs the accept callback, then hides. Without a
// controller the text goes nowhere and the panel is only hidden.
void AIPanel::choose(const std::string& text) {
  if (auto controller = controller_.lock()) {
    // The content may be replaced while the text goes in: keep what it bound.
    const TextRange range = boundRange_;
    const auto accept = onAccept_;
    controller->commitText(text, range);
    if (accept) accept();
    controller->setShowingGrammar(false);
  }
  orderOut();
}

// With the controller gone, every panel in the registry is hidden, not just this one.
void AIPanel::close() {
  auto controller = controller_.lock();
  if (!controller) {
    services_.panelRegistry->hideAll();
    return;
  }
  controller->setShowingGrammar(false);
  orderOut();
}

// ---- The shortcuts ----

void AIPanel::showAICompletionPanel(Mode mode) {
  auto controller = controller_.lock();
  if (!controller) return;
  // The open composition is committed before the client is asked for its selection, so that the
  // text just typed can be part of the context.
  if (!controller->context().viewModel().currentInput().empty()) {
    controller->commitPendingComposition(controller->resolvedClient());
  }

  // The selection, else the text before the caret, else the clipboard.
  HostContext context;
  if (const auto client = controller->resolvedClient()) {
    const TextRange selected = client->selectedRange();
    if (!selected.isNotFound() && selected.length > 0) {
      context = {MivelaIMEController::clientText(*client, selected.location, selected.length), selected};
    } else if (!selected.isNotFound() && selected.location > 0) {
      // A caret nearer to the start than kShortcutContextLength makes the range begin at 0. The
      // range read here is also the one a choice will replace.
      const std::int64_t length = std::min(selected.location, kShortcutContextLength);
      const TextRange before{selected.location - length, length};
      context = {MivelaIMEController::clientText(*client, before.location, before.length), before};
    }
  }
  // A selection or context of blanks alone counts as nothing and falls through to the clipboard.
  // Clipboard text has no place in the document, hence the range "not found".
  if (trimmed(context.text).empty() && services_.pasteboardText) {
    if (auto pasted = services_.pasteboardText(); pasted && !trimmed(*pasted).empty()) {
      context = {*pasted, TextRange::notFound()};
    }
  }
  if (trimmed(context.text).empty()) {
    showAIContent({}, false, localized("AI_No_Context"), TextRange::notFound());
    return;
  }

  const AICustomConfig config = services_.loadConfig();
  showAIContent({}, true, std::nullopt, context.range);
  // A local model needs no key, so the missing-key message appears only when neither is there.
  const bool local = services_.useLocalModelForAI && services_.useLocalModelForAI();
  if (config.apiKey.empty() && !local) {
    showAIContent({}, false, localized("API_Key_Missing"), context.range);
    return;
  }
  std::weak_ptr<AIPanel> weak = weak_from_this();
  // The range travels with the request by value, because boundRange_ may belong to other content
  // by the time the reply comes.
  auto completion = [weak, range = context.range](AIResult<std::vector<std::string>> result) {
    auto self = weak.lock();
    if (!self || !self->controller_.lock()) return;
    if (result.ok()) {
      self->showAIContent(*result.value, false, std::nullopt, range);
    } else {
      self->showAIContent({}, false,
                          self->localized("AI_Error") + ": " + unicode_text::boundedQuote(result.error.description),
                          range);
    }
  };
  // Partial output is dropped; the panel goes straight from loading to the final choices.
  const auto ignoreTokens = [](const std::string&) {};
  if (mode == Mode::polishing) {
    services_.api->generate(config, context.text, ignoreTokens, std::move(completion));
  } else {
    services_.api->optimizeVoiceText(config, context.text, ignoreTokens, std::move(completion));
  }
}

// ---- The grammar check ----

std::string AIPanel::lastSentence(std::string_view text) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (unicode.isEmpty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // English rules suffice, since isCheckableSentence lets only English through.
  std::unique_ptr<icu::BreakIterator> sentences(icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status));
  // Without a break iterator the whole text stands as one sentence.
  if (U_FAILURE(status) || !sentences) return trimmed(text);
  sentences->setText(unicode);
  // The boundary before the text's last character starts its sentence.
  const int32_t start = sentences->preceding(unicode.length());
  std::string sentence;
  // In "Hi there. How are you" (21 units) the boundary before the end is 10, which leaves "How are
  // you". DONE means there is no earlier boundary, so the text is taken from 0.
  unicode.tempSubString(start == icu::BreakIterator::DONE ? 0 : start).toUTF8String(sentence);
  return trimmed(sentence);
}

// The plain tests on length, words and characters come first, so the language recognizer sees only
// short candidates of two words or more. The length is in UTF-16 units, not bytes.
bool AIPanel::isCheckableSentence(std::string_view sentence) {
  if (static_cast<std::size_t>(utf16Length(sentence)) > kMaxGrammarSentenceLength) return false;
  if (wordCount(sentence) < 2) return false;
  if (MivelaIMEController::containsNonPrintableASCII(sentence)) return false;
  const auto language = LanguageRecognizer::dominantLanguage(sentence);
  // Accepts "en" and regional forms such as "en-GB"; an undecided language is refused.
  return language && (*language == "en" || language->rfind("en-", 0) == 0);
}

std::optional<TextRange> AIPanel::sentenceRange(std::string_view context, std::string_view sentence,
                                                std::int64_t caret) {
  std::size_t runStart = context.size();
  while (runStart > 0 && isSpace(context[runStart - 1])) --runStart;
  const std::string_view run = context.substr(runStart);
  const std::string_view body = context.substr(0, runStart);
  // The sentence must be the very end of the context, or the count back from the caret would point
  // at other text.
  if (sentence.empty() || body.size() < sentence.size() || body.substr(body.size() - sentence.size()) != sentence) {
    return std::nullopt;
  }
  const std::int64_t sentenceLength = utf16Length(sentence);
  const std::int64_t start = caret - (sentenceLength + utf16Length(run));
  if (start < 0) return std::nullopt;
  return TextRange{start, sentenceLength};
}

// Aborts no request. Raising the number is enough, because a late reply compares its own with it
// and leaves.
void AIPanel::cancelGrammarTask() {
  ++grammarGeneration_;
  grammarTaskActive_ = false;
}

void AIPanel::runGrammarCheck() {
  // Comes before the early returns, so even a check that goes no further voids the one still out.
  cancelGrammarTask();
  auto controller = controller_.lock();
  if (!controller) return;
  if (!services_.isAutoGrammarEnabled || !services_.isAutoGrammarEnabled()) return;
  if (!controller->context().viewModel().currentInput().empty() ||
      controller->context().isAwaitingSelectionTranslation()) {
    return;
  }
  const auto client = controller->resolvedClient();
  if (!client) return;
  const TextRange selected = client->selectedRange();
  controller->logCaretTrace("grammar start");
  // Needs a bare caret with at least one unit before it; a selection rules the check out.
  if (selected.isNotFound() || selected.location < 1 || selected.length != 0) return;
  const std::int64_t caret = selected.location;
  const std::int64_t length = std::min(caret, kGrammarContextLength);
  const std::string context = MivelaIMEController::clientText(*client, caret - length, length);
  const std::string trimmedContext = trimmed(context);
  if (trimmedContext.empty()) return;
  const std::string sentence = lastSentence(trimmedContext);
  if (!isCheckableSentence(sentence)) return;
  const auto range = sentenceRange(context, sentence, caret);
  if (!range) return;

  // The same sentence is answered from memory. If no correction is stored, the sentence stands in
  // for it, which showGrammarSuggestion treats as nothing to correct.
  if (lastGrammarCheckedText_ == sentence) {
    showGrammarSuggestion(lastGrammarCorrection_.value_or(sentence), sentence, *range);
    return;
  }
  const AICustomConfig config = services_.loadConfig();
  // Ends without a message, unlike the shortcut, which shows the missing key in the panel.
  if (config.apiKey.empty()) return;
  grammarTaskActive_ = true;
  // Read after cancelGrammarTask has raised it. If this check holds 5 and another starts, the
  // number becomes 6 and the reply for 5 is dropped.
  const std::uint64_t generation = grammarGeneration_;
  std::weak_ptr<AIPanel> weak = weak_from_this();
  services_.api->correctEnglish(
      config, sentence, [weak, generation, sentence, caret, range = *range](AIResult<std::string> result) {
        auto self = weak.lock();
        // Must precede the reset of grammarTaskActive_, or a stale reply would mark a newer
        // request as finished.
        if (!self || generation != self->grammarGeneration_) return;
        self->grammarTaskActive_ = false;
        if (!result.ok()) {
          // The provider's text stays out of the log: only what kind of failure.
          self->printLine("[Grammar] keyboard error: " + result.error.domain + " " + std::to_string(result.error.code) +
                          ", description " + std::to_string(result.error.description.size()) + " bytes");
          return;
        }
        auto controller = self->controller_.lock();
        if (!controller) return;
        const auto client = controller->resolvedClient();
        // The range was counted from the old caret, so a caret elsewhere may mean that it covers
        // other text.
        if (!client || client->selectedRange().location != caret) {
          self->printLine("[Grammar] keyboard dropped: the caret moved");
          return;
        }
        // Remembered only for replies that are used; after a failure or a moved caret the sentence
        // can be sent again.
        self->lastGrammarCheckedText_ = sentence;
        self->lastGrammarCorrection_ = *result.value;
        self->showGrammarSuggestion(*result.value, sentence, range);
      });
}

void AIPanel::showGrammarSuggestion(const std::string& correction, const std::string& sentence, TextRange range) {
  auto controller = controller_.lock();
  if (!controller) return;
  // The user's sentences stay out of the logs: their lengths only.
  const std::string lengths = "original.length=" + std::to_string(utf16Length(sentence)) +
                              " correction.length=" + std::to_string(utf16Length(correction));
  controller->logCaretTrace("grammar show " + lengths);
  // Nothing to correct takes down an earlier grammar suggestion, but leaves a panel opened by a
  // shortcut alone.
  if (correction.empty() || correction == sentence) {
    if (controller->isShowingGrammar()) {
      controller->setShowingGrammar(false);
      orderOut();
    }
    return;
  }
  printLine("[Grammar] keyboard show " + lengths);
  std::weak_ptr<AIPanel> weak = weak_from_this();
  showAIContent({correction}, false, std::nullopt, range, [weak, correction] {
    auto self = weak.lock();
    if (!self) return;
    auto controller = self->controller_.lock();
    if (!controller) return;
    controller->recordReturnedText(correction);
    // The accepted correction counts as checked and as its own correction, so finding it before
    // the caret next time sends no request.
    self->lastGrammarCheckedText_ = correction;
    self->lastGrammarCorrection_ = correction;
  });
  // Has to follow showAIContent, which clears the flag.
  controller->setShowingGrammar(true);
}

}  // namespace mivela
