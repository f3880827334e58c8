#pragma once
// The desktop's handlers of addresses: whether an application is registered
// for a URL scheme (xdg-mime) and opening an address with the desktop's
// opener (xdg-open). Programs run from an argument vector found on PATH,
// never through a shell, so no character of an address is interpreted.
// Every child it leaves running (an opener that waits for the application it
// started, a program started detached) is collected by one reaper thread for
// the whole process. Any thread.

#include <chrono>
#include <sys/types.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace mivela {

class Workspace {
 public:
  enum class OpenResult {
    opened,
    // The desktop's opener is not installed.
    openerMissing,
    // The opener could not be started, or ended with a failure.
    failed,
    // The desktop said that nothing handles the address.
    noHandler,
  };

  // What the desktop said of a scheme's handler.
  enum class HandlerAnswer {
    handled,
    notHandled,
    // No query program, it failed, or it did not answer within
    // `queryTimeLimit`: the opener is the one to ask.
    unknown,
  };

  struct Programs {
    // Opens one address given as its only argument.
    std::string opener = "xdg-open";
    // Answers `query default x-scheme-handler/<scheme>` with the desktop
    // file of the handler, or nothing.
    std::string mimeQuery = "xdg-mime";
    // A query that takes longer is killed and answers `unknown`.
    std::chrono::milliseconds queryTimeLimit{std::chrono::seconds(2)};
    // How long openAndWait waits for the opener's verdict.
    std::chrono::milliseconds openTimeLimit{std::chrono::seconds(3)};
    // Started with the address as its only argument when the desktop cannot
    // open it: it has no handler, no opener, or its opener fails. Empty:
    // none, the failure stands.
    std::string fallbackOpener = {};
  };

  Workspace() = default;
  explicit Workspace(Programs programs) : programs_(std::move(programs)) {}

  // Whether an application handles addresses of `scheme` (letters, digits,
  // "+", "-", "." only; any other scheme has no handler). Only a query that
  // succeeds without naming a desktop file says `notHandled`. Waits for the
  // query, at most `queryTimeLimit`: not for the main thread.
  HandlerAnswer queryHandler(const std::string& scheme) const;
  // queryHandler's answer is `handled`.
  bool hasHandler(const std::string& scheme) const;
  // The answer of hasHandler kept for this session (per query program and
  // scheme). The first call starts the query on a thread of its own and
  // answers false until it has ended. Never waits; any thread.
  bool cachedHasHandler(const std::string& scheme) const;
  // Starts the opener with the address and returns without waiting for it.
  OpenResult open(const std::string& url) const;
  // Starts the opener with the address and waits for its verdict, at most
  // `openTimeLimit`: not for the main thread. An opener still at work then
  // counts as opened (it may wait for the application it started).
  OpenResult openAndWait(const std::string& url) const;
  // Asks the desktop for the handler of the address's scheme first: its
  // plain "no" is `noHandler` without starting the opener; any other answer
  // leaves it to openAndWait. Not for the main thread.
  OpenResult openAfterAsking(const std::string& url) const;
  // openAndWait on a thread of its own; `done` is called on that thread.
  void openInBackground(const std::string& url, std::function<void(OpenResult)> done) const;
  // The one wording of an open that did not succeed, for every window and
  // the input method: the localisation key of the message for `result`,
  // empty for `opened`.
  static std::string failureMessageKey(OpenResult result);

  // The full path of an executable `program` found on PATH (or the program
  // itself when it holds a "/" and is executable); empty when none.
  static std::string findExecutable(const std::string& program);
  // Starts `arguments` (argument 0 found on PATH) and returns without
  // waiting for it; false when it is not installed or could not start.
  // The reaper collects its exit.
  static bool startDetached(const std::vector<std::string>& arguments);

  const Programs& programs() const { return programs_; }

 private:
  // Starts the opener with the address: its process id, or the result of an
  // open that could not start.
  std::variant<pid_t, OpenResult> startOpener(const std::string& url) const;
  // `result`, or `opened` when it is a failure and the fallback opener
  // started with the address.
  OpenResult orFallback(const std::string& url, OpenResult result) const;

  Programs programs_;
};

}  // namespace mivela
