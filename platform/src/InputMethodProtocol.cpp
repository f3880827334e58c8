/*
 * Translates between JSON lines and the types used by the input-method server and its clients. An
 * incoming stream is cut into lines by LineBuffer, each line is checked for depth and parsed into
 * an object, and the decoders then read its members. Decoders return nothing for a missing
 * required member, a wrong type or a value out of range, so callers never get a half-filled
 * result. Encoders build plain JSON values, and toLine adds the framing.
 */
#include "InputMethodProtocol.h"

#include <limits>

namespace mivela::protocol {
namespace {

// The deepest nesting of the line, counted outside strings, stopping early
// once it passes the limit.
int nestingDepth(std::string_view line) {
  // Brackets are counted without matching their kinds, since the parser rejects unbalanced text
  // later. For {"a":[1,"[["]} the result is 2, as the brackets inside the string are skipped.
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : line) {
    if (inString) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // With a limit of 8 this returns 9 at the ninth open bracket, which is enough for the caller
      // to refuse the line.
      if (deepest > kMaxDepth) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::optional<KeyEvent> decodeKeyEvent(const Json& message) {
  const auto type = stringMember(message, "event");
  const auto keyCode = unsignedMember(message, "keyCode");
  const auto flags = unsignedMember(message, "modifierFlags");
  // The key code is checked before it is narrowed to 16 bits; otherwise 65536 would turn into key
  // code 0.
  if (!type || !keyCode || !flags || *keyCode > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  KeyEvent event;
  if (*type == "keyDown") {
    event.type = KeyEvent::Type::keyDown;
  } else if (*type == "flagsChanged") {
    event.type = KeyEvent::Type::flagsChanged;
  } else {
    return std::nullopt;
  }
  event.keyCode = static_cast<std::uint16_t>(*keyCode);
  event.modifierFlags = *flags;
  // May be left out, but if present it must be a string.
  if (message.contains("characters")) {
    const auto characters = stringMember(message, "characters");
    if (!characters) return std::nullopt;
    event.characters = *characters;
  }
  return event;
}

}  // namespace

std::optional<std::uint64_t> unsignedMember(const Json& object, std::string_view key) {
  // On a value that is not an object, find returns end(), so this gives nothing instead of
  // throwing; stringMember relies on the same.
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // Parsed non-negative numbers are stored as unsigned, but a value built in code from a signed
  // integer is stored as signed, so both kinds are accepted. -1 and 1.0 give nothing.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::string> stringMember(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<Json> parseObject(std::string_view line, std::string& error) {
  // Done on the raw text, so an overly nested line never reaches the parser.
  if (nestingDepth(line) > kMaxDepth) {
    error = "message nested too deeply";
    return std::nullopt;
  }
  // The last argument turns exceptions off; a syntax error yields a discarded value instead.
  Json value = Json::parse(line, nullptr, false);
  if (value.is_discarded()) {
    error = "malformed message";
    return std::nullopt;
  }
  if (!value.is_object()) {
    error = "a message must be a JSON object";
    return std::nullopt;
  }
  return value;
}

std::optional<ClientMessage> decodeClientMessage(std::string_view line, std::string& error) {
  auto parsed = parseObject(line, error);
  if (!parsed) return std::nullopt;
  const Json& message = *parsed;
  const auto type = stringMember(message, "type");
  const auto id = unsignedMember(message, "id");
  if (!type || !id) {
    error = "a message needs a \"type\" and a numeric \"id\"";
    return std::nullopt;
  }
  // The body is passed on unchecked, because which members it must have depends on the query it
  // answers.
  if (*type == "answer") return ClientAnswer{*id, message};

  ClientRequest request;
  request.id = *id;
  if (*type == "hello") {
    request.kind = ClientRequest::Kind::hello;
    if (message.contains("bundleIdentifier")) {
      const auto bundle = stringMember(message, "bundleIdentifier");
      if (!bundle) {
        error = "\"bundleIdentifier\" must be a string";
        return std::nullopt;
      }
      request.bundleIdentifier = *bundle;
    }
    if (message.contains("candidates")) {
      const auto it = message.find("candidates");
      if (!it->is_boolean()) {
        error = "\"candidates\" must be true or false";
        return std::nullopt;
      }
      request.wantsCandidates = it->get<bool>();
    }
  } else if (*type == "activate") {
    request.kind = ClientRequest::Kind::activate;
  } else if (*type == "deactivate") {
    request.kind = ClientRequest::Kind::deactivate;
  } else if (*type == "commitComposition") {
    request.kind = ClientRequest::Kind::commitComposition;
  } else if (*type == "key") {
    request.kind = ClientRequest::Kind::key;
    const auto event = decodeKeyEvent(message);
    if (!event) {
      error = "a key needs \"event\" (keyDown or flagsChanged), \"keyCode\" (0 to 65535) and \"modifierFlags\"";
      return std::nullopt;
    }
    request.event = *event;
  } else if (*type == "inputText") {
    request.kind = ClientRequest::Kind::inputText;
    const auto text = stringMember(message, "text");
    if (!text) {
      error = "inputText needs a \"text\"";
      return std::nullopt;
    }
    request.text = *text;
  } else if (*type == "menu") {
    request.kind = ClientRequest::Kind::menu;
    if (message.contains("action")) {
      request.action = stringMember(message, "action");
      // A wrong type must be refused here: left as an empty action, it would read as a request to
      // list the menu.
      if (!request.action) {
        error = "\"action\" must be a string";
        return std::nullopt;
      }
    }
  } else {
    error = "unknown message type \"" + *type + "\"";
    return std::nullopt;
  }
  return request;
}

std::string toLine(const Json& message) {
  // Compact output escapes newlines within strings, so the one added below is the only raw newline
  // and can mark the end of the message. With the replace handler, invalid UTF-8 does not make
  // dump throw.
  std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  line.push_back('\n');
  return line;
}

Json encodeRange(TextRange range) {
  Json value = Json::object();
  // The marker for "not found" goes out as null, so its numeric value never becomes part of the
  // wire format.
  value["location"] = range.isNotFound() ? Json(nullptr) : Json(range.location);
  value["length"] = range.length;
  return value;
}

std::optional<TextRange> decodeRange(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto length = unsignedMember(value, "length");
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Both numbers must lie below the largest signed 64-bit value, so the casts below cannot give a
  // negative range.
  if (!length || *length >= limit) return std::nullopt;
  const auto it = value.find("location");
  if (it == value.end()) return std::nullopt;
  // A null location still keeps the length that was sent.
  if (it->is_null()) return TextRange{TextRange::kNotFound, static_cast<std::int64_t>(*length)};
  const auto location = unsignedMember(value, "location");
  if (!location || *location >= limit) return std::nullopt;
  return TextRange{static_cast<std::int64_t>(*location), static_cast<std::int64_t>(*length)};
}

Json encodeRect(const TextRect& rect) {
  return Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

std::optional<TextRect> decodeRect(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  TextRect rect;
  // Pairs each key with the field it fills. Integers and fractions are both accepted, but one
  // missing or non-numeric member discards the whole rectangle.
  for (const auto& [key, field] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y}, std::pair{"width", &rect.width},
                                   std::pair{"height", &rect.height}}) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return std::nullopt;
    *field = it->get<double>();
  }
  return rect;
}

Json encodeAttributes(const std::vector<MarkedTextAttribute>& attributes) {
  Json list = Json::array();
  for (const auto& attribute : attributes) {
    // An attribute is a range object with extra members, so decodeAttributes can read the range
    // from the same entry.
    Json entry = encodeRange(attribute.range);
    entry["underline"] = static_cast<int>(attribute.underline);
    if (attribute.foreground == MarkedTextAttribute::Color::red) entry["color"] = "red";
    list.push_back(std::move(entry));
  }
  return list;
}

std::optional<std::vector<MarkedTextAttribute>> decodeAttributes(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<MarkedTextAttribute> attributes;
  for (const auto& entry : value) {
    const auto range = decodeRange(entry);
    const auto underline = unsignedMember(entry, "underline");
    // An attribute must cover a real place in the text, and the underline value must be 0 to 2
    // before it is cast to the enumeration. One bad entry rejects the whole list.
    if (!range || range->isNotFound() || !underline || *underline > 2) return std::nullopt;
    MarkedTextAttribute attribute{*range, static_cast<MarkedTextAttribute::Underline>(*underline),
                                  MarkedTextAttribute::Color::none};
    if (entry.contains("color")) {
      // Red is the only colour the format has; another string, or a value that is not a string, is
      // refused.
      if (stringMember(entry, "color") != "red") return std::nullopt;
      attribute.foreground = MarkedTextAttribute::Color::red;
    }
    attributes.push_back(attribute);
  }
  return attributes;
}

Json encodeMenu(const InputMenu& menu) {
  Json items = Json::array();
  for (const auto& item : menu) {
    if (item.isSeparator) {
      items.push_back(Json{{"separator", true}});
    } else {
      items.push_back(Json{{"title", item.title}, {"action", item.action}});
    }
  }
  return items;
}

std::optional<InputMenu> decodeMenu(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  InputMenu menu;
  for (const auto& entry : value) {
    if (!entry.is_object()) return std::nullopt;
    if (const auto separator = entry.find("separator"); separator != entry.end()) {
      // Anything but true or false is no menu.
      if (!separator->is_boolean()) return std::nullopt;
      // An entry with "separator" set to false is read as an ordinary item and needs its title and
      // action.
      if (separator->get<bool>()) {
        menu.push_back(InputMenuItem::separator());
        continue;
      }
    }
    auto title = stringMember(entry, "title");
    auto action = stringMember(entry, "action");
    if (!title || !action) return std::nullopt;
    // The callback does not travel over the wire, so a decoded item has none; it is chosen by
    // sending its action back to the server.
    menu.push_back({.title = std::move(*title), .action = std::move(*action), .isSeparator = false, .perform = nullptr});
  }
  return menu;
}

Json encodeKeyEvent(const KeyEvent& event) {
  // Has neither "type" nor "id": the caller adds the first and the request code the second.
  return Json{{"event", event.type == KeyEvent::Type::keyDown ? "keyDown" : "flagsChanged"},
              {"keyCode", event.keyCode},
              {"modifierFlags", event.modifierFlags},
              {"characters", event.characters}};
}

void LineBuffer::append(const char* data, std::size_t size) {
  // Erasing only when the taken bytes make up at least half the buffer means that no more bytes
  // are moved than are dropped. With 10 bytes, start_ 6 and scanned_ 9, the last 4 bytes move to
  // the front and scanned_ becomes 3.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    scanned_ -= std::min(scanned_, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<std::string> LineBuffer::next() {
  // The search resumes where the last one stopped. After "ab" without a newline scanned_ is 2;
  // when "c" and a newline follow, only those two bytes are searched, and "abc" is returned.
  const auto end = buffer_.find('\n', std::max(start_, scanned_));
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    return std::nullopt;
  }
  std::string line = buffer_.substr(start_, end - start_);
  start_ = scanned_ = end + 1;
  // Accepts lines that end in a carriage return and newline as well.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool LineBuffer::overflowed() const {
  // Measures the first line not yet taken, whether complete or not. With a limit of 4, "abcdef"
  // overflows with or without its newline, while "abcd" does not.
  const auto end = buffer_.find('\n', start_);
  return (end == std::string::npos ? buffer_.size() : end) - start_ > maxLineBytes_;
}

}  // namespace mivela::protocol
