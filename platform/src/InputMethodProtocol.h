#pragma once
// The wire format between the input-method server and its clients: one JSON
// object per line, UTF-8, both ways (the format is described in
// InputMethodProtocol.md). Encoders and strict decoders for both ends and a
// bounded line splitter. Pure functions; any thread. Internal to the
// platform library.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mivela/platform/InputMenu.h"
#include "mivela/platform/KeyEvent.h"
#include "mivela/platform/MarkedText.h"
#include "mivela/platform/TextRange.h"

namespace mivela::protocol {

using Json = nlohmann::json;

// Deepest nesting of arrays and objects a message may have.
inline constexpr int kMaxDepth = 8;

// Requests a client sends; the server answers each with a reply of its id.
struct ClientRequest {
  enum class Kind { hello, activate, deactivate, commitComposition, key, inputText, menu };
  Kind kind = Kind::hello;
  std::uint64_t id = 0;
  std::string bundleIdentifier;       // hello
  bool wantsCandidates = false;       // hello: the client draws the candidate page
  KeyEvent event;                     // key
  std::string text;                   // inputText
  std::optional<std::string> action;  // menu: the item to perform; none lists the menu
};

// A client's answer to one of the server's queries: the object as sent.
struct ClientAnswer {
  std::uint64_t id = 0;
  Json body;
};

using ClientMessage = std::variant<ClientRequest, ClientAnswer>;

// Parses one line from a client; nothing, with the reason in `error`, when
// it is not valid JSON, too deep, or not a well-formed message.
std::optional<ClientMessage> decodeClientMessage(std::string_view line, std::string& error);

// Parses one line of JSON into an object, with the depth limit.
std::optional<Json> parseObject(std::string_view line, std::string& error);

// The serialised line, newline included; invalid UTF-8 is replaced.
std::string toLine(const Json& message);

Json encodeRange(TextRange range);
// A range object: "location" a non-negative integer or null (not found),
// "length" a non-negative integer.
std::optional<TextRange> decodeRange(const Json& value);
Json encodeRect(const TextRect& rect);
std::optional<TextRect> decodeRect(const Json& value);
Json encodeAttributes(const std::vector<MarkedTextAttribute>& attributes);
std::optional<std::vector<MarkedTextAttribute>> decodeAttributes(const Json& value);
Json encodeMenu(const InputMenu& menu);
std::optional<InputMenu> decodeMenu(const Json& value);
Json encodeKeyEvent(const KeyEvent& event);

// A non-negative integer member, or nothing.
std::optional<std::uint64_t> unsignedMember(const Json& object, std::string_view key);
// A string member, or nothing.
std::optional<std::string> stringMember(const Json& object, std::string_view key);

// Splits a byte stream into lines, refusing a line longer than the limit.
// Lines are taken from a read position, so taking many short lines costs
// time in proportion to their bytes; the bytes already taken are dropped
// once they make up half the buffer.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t maxLineBytes) : maxLineBytes_(maxLineBytes) {}

  void append(const char* data, std::size_t size);
  // The next complete line without its newline; nothing when none is complete.
  std::optional<std::string> next();
  // True when the bytes waiting for their newline already exceed the limit.
  bool overflowed() const;
  // Bytes received and not yet taken as lines.
  std::size_t buffered() const { return buffer_.size() - start_; }
  // Whether a complete line waits to be taken.
  bool hasLine() const { return buffer_.find('\n', std::max(start_, scanned_)) != std::string::npos; }

 private:
  const std::size_t maxLineBytes_;
  std::string buffer_;
  // Where the next line starts.
  std::size_t start_ = 0;
  // Up to here the bytes after start_ hold no newline.
  std::size_t scanned_ = 0;
};

}  // namespace mivela::protocol
