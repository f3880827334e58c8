#pragma once
// Reading text from the client for translation and the AI panel: the
// selection, else the text before the caret (up to 500 UTF-16 units), else
// the clipboard; and the last sentence of a text. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/platform/TextRange.h"

namespace mivela {

class TextInputClient;

// A text taken from the client and the range (UTF-16 units) it was read
// from; not found with length 0 when it came from the clipboard.
struct HostContext {
  std::optional<std::string> text = std::nullopt;
  TextRange range = TextRange::notFound();
};

// At most this many UTF-16 units before the caret are read.
inline constexpr std::int64_t kHostContextLength = 500;

// The clipboard's plain text through Qt; nothing without an application.
std::optional<std::string> qtClipboardText();

// The selection when `preferSelection` and the client has one; else the
// units before the caret (before the end of the document when the caret is
// at its start or unknown); else the clipboard. Every text is trimmed of
// whitespace and newlines; empty texts count as none. Without a client
// nothing is read (and the clipboard is not asked). `clipboard` null: Qt's.
HostContext fetchHostContext(const std::shared_ptr<TextInputClient>& client, bool preferSelection,
                             const std::function<std::optional<std::string>()>& clipboard = nullptr);

// Without whitespace and newlines (Unicode's) at either end.
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// The sentence at the end of a text: what follows the last terminator
// (。！？； newline . ! ? ;), trimmed; the whole text when there is no
// terminator or nothing follows the last one.
std::string lastSentence(std::string_view text);

// Whether the text holds at least one letter or number (any script).
bool containsLetterOrNumber(std::string_view text);

}  // namespace mivela
