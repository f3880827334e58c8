/*
 * Finds the text to work on in the host application. fetchHostContext tries the selection if
 * preferred, then the stretch before the caret, then the clipboard, and stops at the first that is
 * not blank. The text it returns is trimmed, while the range still covers everything that was
 * read. The other helpers walk UTF-8 by code point with ICU.
 */
#include "mivela/ime/HostContext.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <array>

#include "mivela/ime/MivelaIMEController.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/TextInputClient.h"

namespace mivela {
namespace {

const Logger& logger() {
  static const Logger log("Translation");
  return log;
}

// ICU's UTF-8 macros work on unsigned bytes, while char may be signed.
const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool isWhitespaceOrNewline(UChar32 scalar) { return u_isUWhiteSpace(scalar) || scalar == 0x85; }

bool isSentenceTerminator(UChar32 scalar) {
  static constexpr std::array<UChar32, 9> kTerminators = {0x3002, 0xFF01, 0xFF1F, 0xFF1B, '\n', '.', '!', '?', ';'};
  return std::find(kTerminators.begin(), kTerminators.end(), scalar) != kTerminators.end();
}

// Turns blank text into "nothing", which lets fetchHostContext move on to its next source.
std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> qtClipboardText() {
  // Qt's clipboard needs the application object, so without one there is no text.
  if (!QGuiApplication::instance()) return std::nullopt;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
  return clipboard->text(QClipboard::Clipboard).toStdString();
}

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 scalar = 0;
    U8_NEXT(bytesOf(text), next, length, scalar);
    // Ill-formed bytes decode to a negative value, which is not white space, so trimming stops at
    // them and keeps them.
    if (!isWhitespaceOrNewline(scalar)) break;
    start = next;
  }
  std::int32_t end = length;
  // Bounded by start, so text made of blanks alone ends as an empty string.
  while (end > start) {
    std::int32_t previous = end;
    UChar32 scalar = 0;
    U8_PREV(bytesOf(text), start, previous, scalar);
    if (!isWhitespaceOrNewline(scalar)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// Searches backwards for the last terminator and returns what follows it: "One. Two" gives "Two".
// When only blanks or nothing follow, as in "One. Two.", the whole text comes back untrimmed.
std::string lastSentence(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = length;
  while (at > 0) {
    // U8_PREV moves at to the terminator's first byte; this keeps the position just behind it,
    // whatever its length in bytes.
    const std::int32_t after = at;
    UChar32 scalar = 0;
    U8_PREV(bytesOf(text), 0, at, scalar);
    if (!isSentenceTerminator(scalar)) continue;
    std::string sentence = trimmedWhitespaceAndNewlines(text.substr(static_cast<std::size_t>(after)));
    return sentence.empty() ? std::string(text) : sentence;
  }
  return std::string(text);
}

bool containsLetterOrNumber(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 scalar = 0;
    U8_NEXT(bytesOf(text), at, length, scalar);
    // Negative values are ill-formed bytes and are skipped. The number mask takes in every numeric
    // category, so "½" counts as well as "5".
    if (scalar >= 0 && (u_isalpha(scalar) || u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC) ||
                        (U_GET_GC_MASK(scalar) & U_GC_N_MASK) != 0)) {
      return true;
    }
  }
  return false;
}

HostContext fetchHostContext(const std::shared_ptr<TextInputClient>& client, bool preferSelection,
                             const std::function<std::optional<std::string>()>& clipboard) {
  if (!client) {
    logger().error("fetchHostContext: no client");
    return {};
  }
  const TextRange selection = client->selectedRange();
  std::int64_t caret = selection.location;
  // A selection of blanks alone falls through, and the text before its start is read instead.
  if (preferSelection && !selection.isNotFound() && selection.length > 0) {
    if (auto text = nonEmpty(trimmedWhitespaceAndNewlines(
            MivelaIMEController::clientText(*client, selection.location, selection.length)))) {
      return {std::move(text), selection};
    }
  }
  if (selection.isNotFound() || caret < 1) {
    // At the start of the document or without a caret: read before its end.
    const std::int64_t length = client->length();
    if (length > 0 && length != TextRange::kNotFound) caret = length;
  }
  if (caret != TextRange::kNotFound && caret > 0) {
    // A caret nearer to the start than kHostContextLength gives a range from 0 up to the caret.
    const std::int64_t count = std::min(caret, kHostContextLength);
    if (auto text =
            nonEmpty(trimmedWhitespaceAndNewlines(MivelaIMEController::clientText(*client, caret - count, count)))) {
      return {std::move(text), TextRange{caret - count, count}};
    }
  }
  // An empty callback means Qt's clipboard; one that returns nothing does not fall back to it.
  const auto pasted = clipboard ? clipboard() : qtClipboardText();
  if (auto text = nonEmpty(trimmedWhitespaceAndNewlines(pasted.value_or("")))) {
    return {std::move(text), TextRange{TextRange::kNotFound, 0}};
  }
  return {};
}

}  // namespace mivela
