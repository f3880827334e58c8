// What the input controller writes into its client and reads back: marked
// text, commits with their two ways of replacing text already in the client
// (the live English word and the automatic replacement by a translation),
// the readers of the client's text, the learning of returned text, and the
// caret trace. Committed text stays out of the log unless tracing it was
// asked for.

#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/Utf16.h"

namespace mivela {
namespace {

constexpr std::int64_t kClientTextPiece = 128;
constexpr std::int64_t kPunctuationContextLength = 30;
constexpr std::int64_t kReturnedTextLength = 1000;

std::atomic<bool> tracesCommittedText{false};

const Logger& hostTraceLogger() {
  static const Logger log("HostTrace");
  return log;
}

// The range clamped into a text of `length` units.
TextRange clampedRange(const MarkedTextRange& range, std::int64_t length) {
  const std::int64_t location = std::clamp<std::int64_t>(range.location, 0, length);
  return {location, std::clamp<std::int64_t>(range.length, 0, length - location)};
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Without blanks at either end; line breaks stay.
std::string trimmedKeepingNewlines(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
  return std::string(first, last);
}

}  // namespace

// ---- Marked text ----

void MivelaIMEController::updateMarkedText(const std::string& text, const std::optional<MarkedTextRange>& activeRange,
                                           const std::vector<MarkedTextRange>& invalidRanges) {
  const auto client = resolvedClient();
  if (!client) {
    hasMarkedText_ = false;
    return;
  }
  if (text.empty()) {
    if (hasMarkedText_) {
      logCaretTrace("setMarkedText(\"\")");
      client->setMarkedText({}, {0, 0}, TextRange::notFound());
      hasMarkedText_ = false;
    }
    unlockAnchor();
    hideCandidatePanel(false);
    publishCandidatePage();
    return;
  }
  // The bar stands at the caret where the composition began, for as long as
  // the composition lasts.
  if (panels_) panels_->anchorCompositionAtCaret();
  // Live English letters stand in the client as plain text already.
  if (context_->viewModel().liveInsertedCount() > 0) return;
  using Underline = MarkedTextAttribute::Underline;
  using Color = MarkedTextAttribute::Color;
  // Every range counts UTF-16 units, as the client does.
  const std::int64_t length = utf16Length(text);
  MarkedText marked{text, {{{0, length}, Underline::single, Color::none}}};
  if (activeRange) marked.attributes.push_back({clampedRange(*activeRange, length), Underline::thick, Color::none});
  for (const auto& range : invalidRanges) {
    marked.attributes.push_back({clampedRange(range, length), Underline::none, Color::red});
  }
  client->setMarkedText(marked, {length, 0}, TextRange::notFound());
  hasMarkedText_ = true;
  // A client that placed no caret before now has the marked text to measure.
  if (panels_) panels_->anchorCompositionAtCaret();
  publishCandidatePage();
}

// ---- Commit ----

void MivelaIMEController::commitText(const std::string& text, TextRange replacementRange) {
  const auto client = resolvedClient();
  if (!client) return;
  if (text.empty() && !hasMarkedText_) return;
  KeyViewModel& model = context_->viewModel();
  const bool callerGaveRange = !replacementRange.isNotFound();
  TextRange range = replacementRange;

  // The live English letters of the word are replaced by the chosen text.
  const std::int64_t live = model.liveReplaceCount();
  if (live > 0 && range.isNotFound()) {
    const TextRange caret = client->selectedRange();
    if (caret.isNotFound() || caret.location < live) {
      if (liveWordStart_) range = {*liveWordStart_, live};
    } else {
      range = {caret.location - live, live};
    }
    model.setLiveReplaceCount(0);
  }

  // A chosen translation replaces the text it was made from, when that text
  // still stands right before the caret.
  if (autoReplaceArmed_ && range.isNotFound() && autoReplaceCursorText_) {
    const std::string expected = *autoReplaceCursorText_;
    const std::int64_t expectedLength = utf16Length(expected);
    const TextRange caret = client->selectedRange();
    if (!isLiveInsertExcludedClient(*client) && !caret.isNotFound() && caret.location >= expectedLength &&
        clientText(*client, caret.location - expectedLength, expectedLength) == expected) {
      range = {caret.location - expectedLength, expectedLength};
    }
    autoReplaceCursorText_ = text;
  }

  const std::string shown =
      tracesCommittedText.load(std::memory_order_relaxed) ? "\"" + text + "\"" : "len=" + std::to_string(utf16Length(text));
  logCaretTrace("insertText " + shown + " repl=" + std::to_string(range.location) + "/" + std::to_string(range.length) +
                " hadMarked=" + (hasMarkedText_ ? "true" : "false"));

  // A word with one trailing space goes in as the word, then the space, so
  // that clients which complete words see the space typed on its own.
  const bool hasContent = std::any_of(text.begin(), text.end(), [](char c) { return !isWhitespace(c); });
  if (hasContent && text.back() == ' ') {
    client->insertText(text.substr(0, text.size() - 1), range);
    client->insertText(" ", TextRange::notFound());
  } else {
    client->insertText(text, range);
  }
  scheduleCaretProbes();
  hasMarkedText_ = false;
  unlockAnchor();

  if (!callerGaveRange && !text.empty()) {
    std::weak_ptr<MivelaIMEController> weak = weak_from_this();
    context_->services().mainQueue->post([weak] {
      if (auto self = weak.lock()) self->routes_.ai->runGrammarCheck();
    });
  }
}

void MivelaIMEController::armAutoReplace(const std::optional<Candidate>& candidate) {
  autoReplaceArmed_ = autoReplaceOriginal_ && candidate && context_->viewModel().currentInput().empty() &&
                      (candidate->text == *autoReplaceOriginal_ || candidate->pinyin == *autoReplaceOriginal_);
}

// ---- Reading the client ----

std::string MivelaIMEController::clientText(TextInputClient& client, std::int64_t location, std::int64_t length) {
  if (length < 1 || location < 0) return {};
  std::string text;
  const std::int64_t end = location + length;
  for (std::int64_t at = location; at < end;) {
    const auto piece = client.attributedSubstring({at, std::min(end - at, kClientTextPiece)});
    if (!piece || piece->empty()) break;
    text += *piece;
    at += std::max<std::int64_t>(utf16Length(*piece), 1);
  }
  return text;
}

PunctuationContext MivelaIMEController::punctuationContext() {
  const auto client = resolvedClient();
  if (!client) return {};
  const TextRange caret = client->selectedRange();
  if (caret.isNotFound() || caret.location == 0) return {};
  const std::int64_t length = std::min(caret.location, kPunctuationContextLength);
  std::string before = clientText(*client, caret.location - length, length);
  bool isChinese = true;
  bool afterDigit = false;
  if (!before.empty()) {
    const auto last = static_cast<unsigned char>(before.back());
    // After an ASCII letter punctuation is ASCII; after a digit, a blank,
    // ASCII punctuation or anything beyond ASCII it is Chinese.
    if (last < 0x80) isChinese = !std::isalpha(last);
    afterDigit = std::isdigit(last) != 0;
  }
  return {isChinese, std::move(before), afterDigit};
}

bool MivelaIMEController::isLiveInsertExcludedClient(TextInputClient& client) {
  const std::string bundle = unicode_text::lowercased(client.bundleIdentifier().value_or(""));
  return bundle.find("tencent") != std::string::npos &&
         (bundle.find("wechat") != std::string::npos || bundle.find("xin") != std::string::npos);
}

bool MivelaIMEController::containsNonPrintableASCII(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte > 126;
  });
}

// ---- Returned text ----

void MivelaIMEController::recordReturnedText() {
  const auto client = resolvedClient();
  if (!client) return;
  const TextRange selection = client->selectedRange();
  if (selection.isNotFound()) return;
  const std::int64_t caret = selection.location;
  const std::int64_t beforeLength = std::min(caret, kReturnedTextLength);
  UserDefaults& defaults = context_->services().sharedDefaults->userDefaults();
  const bool fullText = defaults.objectForKey(KeyboardSettingsKeys::isReturnRecordFullTextEnabled).has_value() &&
                        defaults.boolForKey(KeyboardSettingsKeys::isReturnRecordFullTextEnabled);
  if (fullText) {
    recordReturned(clientText(*client, caret - beforeLength, beforeLength) +
                   clientText(*client, selection.end(), kReturnedTextLength));
    return;
  }
  if (caret == 0) return;
  const std::string before = clientText(*client, caret - beforeLength, beforeLength);
  const auto lineStart = before.rfind('\n');
  recordReturned(lineStart == std::string::npos ? before : before.substr(lineStart + 1));
}

void MivelaIMEController::recordReturned(const std::string& text) {
  const std::string trimmed = trimmedKeepingNewlines(text);
  KeyViewModel& model = context_->viewModel();
  const auto& learning = model.userBehaviorService();
  if (trimmed.empty() || !learning || !learning->isSelectionRecordEnabled()) return;
  const bool han = unicode_text::containsHan(trimmed);
  const Candidate candidate{.id = std::nullopt,
                            .text = trimmed,
                            .pinyin = han ? unicode_text::mandarinLatin(trimmed) : std::string(),
                            .frequency = 0,
                            .updatedAt = 0,
                            .matchedLength = 0,
                            .isEnglish = !han};
  learning->recordSelection(trimmed, candidate, model.translationService());
}

// ---- Caret trace ----

void MivelaIMEController::setTracesCommittedText(bool traces) {
  tracesCommittedText.store(traces, std::memory_order_relaxed);
}

std::string MivelaIMEController::clientBundleIdentifier(TextInputClient* client) {
  if (!client) return "-";
  auto bundle = client->bundleIdentifier();
  return bundle && !bundle->empty() ? *bundle : "-";
}

void MivelaIMEController::logCaretTrace(const std::string& message) {
  const auto client = resolvedClient();
  const TextRange caret = client ? client->selectedRange() : TextRange::notFound();
  hostTraceLogger().notice("[" + clientBundleIdentifier(client.get()) + "] caret=" + std::to_string(caret.location) +
                           "/" + std::to_string(caret.length) + " " + message);
}

void MivelaIMEController::scheduleCaretProbes() {
  // Each probe records where the client's caret went after the insertion.
  static constexpr std::pair<std::chrono::milliseconds, const char*> kProbes[] = {
      {std::chrono::milliseconds(50), "0.05"},
      {std::chrono::milliseconds(300), "0.3"},
      {std::chrono::milliseconds(1000), "1.0"},
      {std::chrono::milliseconds(2500), "2.5"},
  };
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();
  for (const auto& [delay, label] : kProbes) {
    context_->services().mainQueue->postAfter(delay, [weak, label = label] {
      if (auto self = weak.lock()) self->logCaretTrace(std::string("probe +") + label + "s");
    });
  }
}

}  // namespace mivela
