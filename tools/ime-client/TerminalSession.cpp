/*
 * Turns terminal bytes into key events and keeps a two-line display, the field with the candidate
 * page under it. runTerminal waits on the keyboard and the connection at once, so the input method
 * can change the display while no key is pressed. Bytes become named keys, characters, escape
 * sequences or client commands, and after each one the notices and both lines are drawn again.
 * Drawing relies on the cursor resting at the start of the field's line between calls, so other
 * output has to go through printAbove or restore that position.
 */
#include "TerminalSession.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ClientSession.h"
#include "mivela/platform/AnsiKeyboard.h"

namespace mivela::imeclient {
namespace {

using namespace std::chrono_literals;

// How long a lone Escape waits for the rest of an escape sequence.
constexpr int kEscapeWaitMs = 30;

// A control byte is the letter's place in the alphabet: C is the 3rd letter, T the 20th.
constexpr char kCtrlC = 3, kCtrlD = 4, kCtrlK = 11, kCtrlL = 12, kCtrlO = 15, kCtrlT = 20;

// Holds the terminal in raw mode for the lifetime of the object. Copying is disabled because each
// copy would restore the settings again on destruction.
class RawMode {
 public:
  RawMode() {
    active_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    termios raw = saved_;
    // Without ICANON bytes arrive at once rather than by the line, and without ISIG Ctrl-C arrives
    // as byte 3 instead of raising a signal, so runTerminal has to handle it.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    // Ctrl-S and Ctrl-Q reach the program as bytes, and Return stays '\r' instead of becoming
    // '\n'.
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  ~RawMode() {
    // Restores only what was really saved; when tcgetattr failed, saved_ holds no settings.
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Waits up to waitMs milliseconds; 0 does not wait and -1 waits without limit. A timeout, an error
// and the end of input all give nothing.
std::optional<char> readByte(int waitMs) {
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  if (::poll(&entry, 1, waitMs) <= 0) return std::nullopt;
  char byte = 0;
  if (::read(STDIN_FILENO, &byte, 1) != 1) return std::nullopt;
  return byte;
}

// The name must be one that AnsiKeyboard knows, since the result is dereferenced unchecked.
KeyEvent named(std::string_view name, std::uint64_t flags = 0) {
  return {KeyEvent::Type::keyDown, *AnsiKeyboard::keyCodeNamed(name), flags, {}};
}

// The key after an Escape byte: a cursor or editing key, Option with a
// character, or Escape itself.
KeyEvent escapeSequence() {
  // Terminals send the bytes of a sequence together, so a pause after Escape means that the key
  // was pressed alone.
  const auto next = readByte(kEscapeWaitMs);
  if (!next) return named("escape");
  if (*next != '[' && *next != 'O') {
    auto event = AnsiKeyboard::keyDownFor(*next);
    if (!event) return named("escape");
    event->modifierFlags |= ModifierFlag::option;
    return *event;
  }
  std::string body;
  while (const auto byte = readByte(kEscapeWaitMs)) {
    body.push_back(*byte);
    // A capital letter or '~' ends the sequence: the bytes "[3~" leave "3~" in body, which is
    // delete, and "[A" leaves "A", which is up.
    if ((*byte >= 'A' && *byte <= 'Z') || *byte == '~') break;
  }
  if (body == "A") return named("up");
  if (body == "B") return named("down");
  if (body == "C") return named("right");
  if (body == "D") return named("left");
  if (body == "H" || body == "1~") return named("home");
  if (body == "F" || body == "4~") return named("end");
  if (body == "3~") return named("delete");
  if (body == "5~") return named("pageup");
  if (body == "6~") return named("pagedown");
  return named("escape");
}

// The field on one line and the candidate page on the line below it; the
// cursor goes back to the start of the field's line.
void redraw(ClientSession& session, const std::string& status = {}) {
  // A status line of the input method goes above the field, once.
  static std::string shownStatus;
  // Collected into one string and written in one go, which avoids showing a half-drawn display.
  // "\x1b[2K" clears a line and "\x1b[1A" goes up one, back from the candidates to the field.
  std::string line;
  if (session.document().status() != shownStatus) {
    shownStatus = session.document().status();
    line += "\r\x1b[2K" + shownStatus + "\r\n";
  }
  line += "\r\x1b[2K> " + session.document().render();
  if (!status.empty()) line += "   (" + status + ")";
  line += "\r\n\x1b[2K  " + session.document().renderCandidates() + "\x1b[1A\r";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void printAbove(ClientSession& session, const std::string& text) {
  // Overwrites the field's line with the text; redraw then puts the field on the next line, where
  // the candidates were.
  std::fputs(("\r\x1b[2K" + text + "\r\n").c_str(), stdout);
  redraw(session);
}

// Shows the menu and performs the item whose number is typed next.
void chooseFromMenu(ClientSession& session) {
  const auto menu = session.client().menu();
  if (!menu) return;
  std::string listing;
  std::vector<std::string> actions;
  for (const auto& item : *menu) {
    if (item.isSeparator) continue;
    // Separators get no number, so the position in actions follows the listing: for Cut, a
    // separator and Paste, typing 2 picks actions[1], Paste.
    actions.push_back(item.action);
    listing += "  " + std::to_string(actions.size()) + ") " + item.title;
  }
  printAbove(session, "menu:" + listing + "   (type its number)");
  const auto choice = readByte(-1);
  if (!choice || *choice < '1' || *choice > '0' + static_cast<int>(actions.size())) return;
  session.client().chooseMenuItem(actions[static_cast<std::size_t>(*choice - '1')]);
}

}  // namespace

int runTerminal(ClientSession& session, bool verbose) {
  // Declared first so that the terminal is restored on each return below.
  RawMode raw;
  std::fputs(
      "Type into the line below. Ctrl-T taps Shift, Ctrl-K commits the composition, Ctrl-L moves the focus away "
      "and back, Ctrl-O opens the input menu, Ctrl-C or Ctrl-D quits.\r\n",
      stdout);
  session.client().activate();
  redraw(session);
  std::string pendingText;
  std::size_t noticesShown = 0;
  // Each notice of the input method once, above the field.
  const auto showNotices = [&] {
    const auto& notices = session.document().notices();
    // The count carries over between calls, so notices printed earlier are skipped.
    for (; noticesShown < notices.size(); ++noticesShown) printAbove(session, "input method: " + notices[noticesShown]);
  };
  for (;;) {
    pollfd entries[2] = {{STDIN_FILENO, POLLIN, 0}, {session.client().fileDescriptor(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    // Tests for any event, not just POLLIN, so that a hang-up also reaches pump, whose false
    // result ends the loop.
    if (entries[1].revents != 0) {
      if (!session.client().pump(0ms)) break;
      showNotices();
      redraw(session);
    }
    if (entries[0].revents == 0) continue;
    const auto byte = readByte(0);
    if (!byte) continue;
    const char c = *byte;
    std::optional<bool> handled;
    if (c == kCtrlC || c == kCtrlD) {
      session.client().deactivate();
      std::fputs("\r\n", stdout);
      return 0;
    } else if (c == kCtrlT) {
      session.tapShift();
    } else if (c == kCtrlK) {
      session.client().commitComposition();
    } else if (c == kCtrlL) {
      session.client().deactivate();
      session.client().activate();
    } else if (c == kCtrlO) {
      chooseFromMenu(session);
    } else if (c == 0x1b) {
      // Backspace, Return and Tab are control bytes too (8, 13 and 9), so their branches must stay
      // ahead of the general Ctrl-letter branch.
      handled = session.sendKey(escapeSequence());
    } else if (c == 0x7f || c == 0x08) {
      handled = session.sendKey(named("backspace"));
    } else if (c == '\r' || c == '\n') {
      handled = session.sendKey(named("return"));
    } else if (c == '\t') {
      handled = session.sendKey(named("tab"));
    } else if (c >= 1 && c <= 26) {
      // Maps the byte back to its letter: 5 gives 'a' + 5 - 1 = 'e', sent with Control as its only
      // modifier.
      auto event = AnsiKeyboard::keyDownFor(static_cast<char>('a' + c - 1));
      event->modifierFlags = ModifierFlag::control;
      handled = session.sendKey(*event);
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      // A UTF-8 sequence from the terminal's own input: sent as text.
      pendingText.push_back(c);
      while (const auto more = readByte(0)) pendingText.push_back(*more);
      // All bytes that were ready have been gathered first, so a character of several bytes goes
      // out as one text.
      handled = session.sendText(pendingText);
      pendingText.clear();
    } else if (const auto event = AnsiKeyboard::keyDownFor(c)) {
      handled = session.sendKey(*event);
    }
    // The client commands above ignore their results, so a connection lost during one of them is
    // noticed here.
    if (!session.isConnected()) break;
    showNotices();
    // What the input method did with the key, only when asked for.
    redraw(session, verbose && handled ? (*handled ? "handled" : "passed") : "");
  }
  std::fputs(("\r\nThe input method closed the connection. " + session.client().serverError() + "\r\n").c_str(),
             stdout);
  return 3;
}

}  // namespace mivela::imeclient
