/*
 * Reads the script line by line, splits each line into words and matches the first word against
 * the known commands. Keys and text go through ClientSession, so a passed key changes the document
 * before the next command reads it, while menu, focus and commit commands go straight to the
 * client. Results are flushed after each command, which lets a driving program wait for one before
 * it sends the next line. The connection is checked after each command, so its result is printed
 * before the closing message.
 */
#include "ScriptRunner.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "mivela/platform/AnsiKeyboard.h"

namespace mivela::imeclient {
namespace {

// Reads decimal digits, or hexadecimal ones after "0x": "56" and "0x38" both give 56. The whole
// text must be used up, so "12ab", an empty text, a lone "0x", a minus sign and a value beyond 64
// bits all give nothing.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> modifierNamed(std::string_view name) {
  if (name == "shift") return ModifierFlag::shift;
  if (name == "control") return ModifierFlag::control;
  if (name == "option") return ModifierFlag::option;
  if (name == "command") return ModifierFlag::command;
  if (name == "capslock") return ModifierFlag::capsLock;
  return std::nullopt;
}

// "<key> [+modifier ...]" where the key is one character, a key name or
// "code=N".
std::optional<KeyEvent> parseKey(const std::vector<std::string>& words) {
  if (words.size() < 2) return std::nullopt;
  const std::string& key = words[1];
  KeyEvent event;
  // Length decides first, so a single character is looked up as typed text and not as a key name.
  if (key.size() == 1) {
    const auto typed = AnsiKeyboard::keyDownFor(key[0]);
    if (!typed) return std::nullopt;
    event = *typed;
  } else if (key.starts_with("code=")) {
    const auto code = parseNumber(std::string_view(key).substr(5));
    // The range check comes before the cast, which would otherwise turn 65536 into key code 0.
    if (!code || *code > 0xFFFF) return std::nullopt;
    event.keyCode = static_cast<std::uint16_t>(*code);
  } else if (const auto code = AnsiKeyboard::keyCodeNamed(key)) {
    event.keyCode = *code;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (!words[i].starts_with("+")) return std::nullopt;
    const auto flag = modifierNamed(std::string_view(words[i]).substr(1));
    if (!flag) return std::nullopt;
    // Added to the flags that the event already has, so a modifier that came with the typed
    // character is kept.
    event.modifierFlags |= *flag;
  }
  return event;
}

std::string answer(std::optional<bool> handled) {
  if (!handled) return "no reply";
  return *handled ? "handled" : "passed";
}

}  // namespace

int runScript(ClientSession& session, std::istream& script, std::ostream& out) {
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.empty() || parts[0].starts_with("#")) continue;
    // The text that follows is cut from the raw line because the split words have lost their
    // spacing. Just one character after the command is skipped: "input" followed by two spaces and
    // "a b" gives " a b", and "input" alone gives an empty text.
    const std::string& command = parts[0];
    // The rest of the line after the command, for texts with spaces.
    const std::string rest = line.size() > line.find(command) + command.size() + 1
                                 ? line.substr(line.find(command) + command.size() + 1)
                                 : std::string();
    InputMethodClient& client = session.client();
    if (command == "quit") {
      out << "bye" << std::endl;
      return 0;
    } else if (command == "activate") {
      out << (client.activate() ? "ok" : "no reply") << std::endl;
    } else if (command == "deactivate") {
      out << (client.deactivate() ? "ok" : "no reply") << std::endl;
    } else if (command == "commit") {
      out << (client.commitComposition() ? "ok" : "no reply") << std::endl;
    } else if (command == "key") {
      const auto event = parseKey(parts);
      if (!event) {
        out << "error bad key: " << line << std::endl;
        return 1;
      }
      out << answer(session.sendKey(*event)) << std::endl;
    } else if (command == "type") {
      // One answer per character, in order and on a single line: "type ab" may print "handled
      // passed". A character without a key on the ANSI layout is sent as text instead.
      std::string results;
      for (const char c : rest) {
        const auto event = AnsiKeyboard::keyDownFor(c);
        results += results.empty() ? "" : " ";
        results += event ? answer(session.sendKey(*event)) : answer(session.sendText(std::string(1, c)));
      }
      out << results << std::endl;
    } else if (command == "input") {
      out << answer(session.sendText(rest)) << std::endl;
    } else if (command == "shift") {
      out << (session.tapShift() ? "ok" : "no reply") << std::endl;
    } else if (command == "flags" && parts.size() == 2 && parseNumber(parts[1])) {
      // Uses the same key code as tapShift but sends a single event, so a script can hold
      // modifiers down or set unusual combinations. A missing or malformed number fails the
      // condition above and ends up as an unknown command.
      out << answer(session.sendKey({KeyEvent::Type::flagsChanged, 56, *parseNumber(parts[1]), {}})) << std::endl;
    } else if (command == "menu") {
      const auto menu = client.menu();
      if (!menu) out << "no reply" << std::endl;
      // Without a reply the fallback is an empty menu, so nothing is printed after "no reply".
      for (const auto& item : menu.value_or(InputMenu{})) {
        out << (item.isSeparator ? std::string("separator") : "item " + item.action + " " + item.title) << std::endl;
      }
    } else if (command == "choose" && parts.size() == 2) {
      const auto performed = client.chooseMenuItem(parts[1]);
      out << (!performed ? "no reply" : *performed ? "performed" : "not performed") << std::endl;
    } else if (command == "wait" && parts.size() == 2 && parseNumber(parts[1])) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*parseNumber(parts[1]));
      // Messages from the input method are handled during the wait. The time left is worked out
      // afresh on each round, so a pump that returns early does not end the wait, while a lost
      // connection does.
      while (client.isConnected() && std::chrono::steady_clock::now() < until) {
        client.pump(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      }
      out << "ok" << std::endl;
    } else if (command == "show") {
      out << session.document().describe() << std::endl;
    } else if (command == "candidates") {
      const std::string page = session.document().renderCandidates();
      out << "candidates" << (page.empty() ? "" : " " + page) << std::endl;
    } else if (command == "status") {
      const std::string& status = session.document().status();
      out << "status" << (status.empty() ? "" : " " + status) << std::endl;
    } else if (command == "notices") {
      const auto& notices = session.document().notices();
      if (notices.empty()) out << "no notices" << std::endl;
      for (const auto& notice : notices) out << "notice " << notice << std::endl;
    } else if (command == "history") {
      for (const auto& entry : session.document().history()) out << entry << std::endl;
    } else {
      out << "error unknown command: " << line << std::endl;
      return 1;
    }
    // Not reached by "quit" or by a bad command, which return their own status first.
    if (!client.isConnected()) {
      out << "closed" << (client.serverError().empty() ? "" : ": " + client.serverError()) << std::endl;
      return 3;
    }
  }
  return 0;
}

}  // namespace mivela::imeclient
