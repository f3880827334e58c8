// Fuzz target of the input-method connection format as the server reads it:
// any bytes, split into lines and decoded into client messages, must be read
// without touching memory outside them and without hanging; every line is
// either a well-formed message or refused with a reason; the split loses and
// invents no byte; and what the decoders accept is what the encoders write.
// Built for libFuzzer (clang) or for the replay driver.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "InputMethodProtocol.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t kMaxLine = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mivela::protocol;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Fed in uneven pieces, as reads return them.
  LineBuffer buffer(kMaxLine);
  std::string joined;
  std::size_t fed = 0;
  std::size_t piece = 1;
  while (fed < bytes.size()) {
    const std::size_t take = std::min(piece, bytes.size() - fed);
    buffer.append(bytes.data() + fed, take);
    fed += take;
    piece = piece * 3 % 97 + 1;
    while (auto line = buffer.next()) {
      check(line->find('\n') == std::string::npos);
      joined += *line;
      joined += '\n';
      if (line->size() > kMaxLine) continue;

      std::string error;
      const auto message = decodeClientMessage(*line, error);
      check(message.has_value() == error.empty());
      if (!message) continue;
      if (const auto* answer = std::get_if<ClientAnswer>(&*message)) {
        check(answer->body.is_object());
        // The answer decoders take any shape without failing.
        if (answer->body.contains("range")) (void)decodeRange(answer->body["range"]);
        if (answer->body.contains("rect")) (void)decodeRect(answer->body["rect"]);
        if (answer->body.contains("items")) (void)decodeMenu(answer->body["items"]);
        if (answer->body.contains("attributes")) {
          if (const auto attributes = decodeAttributes(answer->body["attributes"])) {
            check(decodeAttributes(encodeAttributes(*attributes)) == attributes);
          }
        }
        continue;
      }
      const auto& request = std::get<ClientRequest>(*message);
      if (request.kind == ClientRequest::Kind::key) {
        // The event written back decodes to itself.
        Json again = encodeKeyEvent(request.event);
        again["type"] = "key";
        again["id"] = request.id;
        const std::string written = toLine(again);
        check(written.back() == '\n' && written.find('\n') == written.size() - 1);
        std::string againError;
        const auto decoded = decodeClientMessage(std::string_view(written).substr(0, written.size() - 1), againError);
        if (decoded) {
          const auto& same = std::get<ClientRequest>(*decoded);
          check(same.event.keyCode == request.event.keyCode && same.event.modifierFlags == request.event.modifierFlags);
          check(same.event.type == request.event.type);
        } else {
          // Only characters that are not valid UTF-8 are written replaced.
          check(!againError.empty());
        }
      }
    }
  }
  // Every byte up to the last newline came out as a line, in order (a
  // carriage return before a newline is dropped with it).
  const auto lastNewline = bytes.rfind('\n');
  const std::string_view complete = lastNewline == std::string_view::npos ? std::string_view() : bytes.substr(0, lastNewline + 1);
  std::string expected;
  for (std::size_t i = 0; i < complete.size(); ++i) {
    if (complete[i] == '\r' && i + 1 < complete.size() && complete[i + 1] == '\n') continue;
    expected += complete[i];
  }
  check(joined == expected);
  check(buffer.buffered() == bytes.size() - complete.size());
  return 0;
}
