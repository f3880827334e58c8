/*
 * Hands addresses to the desktop's opener program, asks whether a scheme has a handler, and starts
 * programs detached. An opening finds the executable, spawns it and gives its process id to one
 * process-wide reaper, which collects the exit; a waiting call gets the exit status from there, up
 * to a time limit. When the opener is missing, does not start or reports a failure to a waiting
 * call, a configured fallback program is tried. Background threads work on a copy of the
 * Workspace, so they do not depend on the life of the original.
 */
#include "mivela/platform/Workspace.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>

#include "mivela/platform/Log.h"
#include "mivela/platform/ProgramRun.h"

extern char** environ;

namespace mivela {
namespace {

const Logger& logger() {
  static const Logger log("Workspace");
  return log;
}

bool isSchemeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Starts `path` with `arguments` (argument 0 included); the child's standard
// output goes to `outputFd` when it is not -1, else to /dev/null, and its
// standard input and error to /dev/null. The child's id, or -1.
pid_t spawn(const std::string& path, const std::vector<std::string>& arguments, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd != -1) {
    // The order matters: the child's descriptor 1 must refer to the output before the original
    // number is closed.
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_addclose(&actions, outputFd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers lead into the caller's strings, which must stay unchanged until posix_spawn
  // returns. The list has to end with a null pointer.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the log below takes it from `status` and not
  // from errno.
  const int status = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    logger().error("cannot start " + path + ": errno " + std::to_string(status));
    return -1;
  }
  return pid;
}

// Blocks until the child ends. -1 stands both for an end by a signal and for a failed wait; an
// interrupted wait is simply repeated.
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Collects the exit of every child that the workspace leaves running, on one
// thread for the whole process, started with the first child: a child's
// process handle (pidfd) becomes readable when it ends. Never destroyed: an
// opener may outlive the program's statics, and is never killed.
class Reaper {
 public:
  static Reaper& shared() {
    static auto* reaper = new Reaper;
    return *reaper;
  }

  // `ended` gets the child's exit status (-1 for a signal), on the reaper's
  // thread.
  void watch(pid_t pid, std::function<void(int)> ended) {
    // The child must not have been collected yet: until then its id cannot pass to another
    // process, so the handle is sure to name the right one, even if it has already ended.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0 || wake_ < 0) {
      // A kernel without process handles: a thread waits for this one.
      if (handle >= 0) ::close(handle);
      std::thread([pid, ended = std::move(ended)] {
        const int code = waitFor(pid);
        if (ended) ended(code);
      }).detach();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      children_.emplace(handle, Child{pid, std::move(ended)});
      // Checked under the mutex, so two first children arriving together start one thread.
      if (!started_) {
        started_ = true;
        std::thread([this] { run(); }).detach();
      }
    }
    // Written after the child is in the map: the wake makes run() leave its poll and build the
    // list again, now with the new handle. The count stays readable until it is read, so a write
    // that comes just before the poll is not lost.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

 private:
  struct Child {
    pid_t pid;
    std::function<void(int)> ended;
  };

  Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // Builds the poll list anew on each pass: the wake descriptor at index 0, then a snapshot of the
  // children's handles. The poll itself runs without the mutex, so watch() can add children
  // meanwhile.
  void run() {
    std::vector<pollfd> handles;
    for (;;) {
      handles.assign(1, pollfd{wake_, POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, child] : children_) handles.push_back(pollfd{handle, POLLIN, 0});
      }
      if (::poll(handles.data(), handles.size(), -1) < 0) continue;  // EINTR
      if (handles[0].revents != 0) {
        // Reading sets the count back to zero, however many wakes it holds; otherwise the next
        // poll would return at once, again and again.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
      }
      for (std::size_t i = 1; i < handles.size(); ++i) {
        if (handles[i].revents == 0) continue;
        std::function<void(int)> ended;
        int code = -1;
        {
          std::lock_guard lock(mutex_);
          const auto found = children_.find(handles[i].fd);
          if (found == children_.end()) continue;
          int status = 0;
          const pid_t reaped = ::waitpid(found->second.pid, &status, WNOHANG);
          // Not ended after all: the child stays in the map and is polled again.
          if (reaped == 0) continue;
          if (reaped > 0 && WIFEXITED(status)) code = WEXITSTATUS(status);
          // Moved out so that it can run after the mutex is released; it may then call watch()
          // without a deadlock. It still runs on this thread, so a slow callback delays the
          // collection of the other children.
          ended = std::move(found->second.ended);
          // Erased before the handle is closed: a closed number can be given at once to the next
          // child's handle, and emplace would drop that child while the old key was still there.
          children_.erase(found);
        }
        ::close(handles[i].fd);
        if (ended) ended(code);
      }
    }
  }

  // An event counter that interrupts the poll. If it could not be made it is negative, and watch()
  // uses a thread per child instead.
  const int wake_;
  std::mutex mutex_;
  // Guarded by mutex_: the children by their process handles, and whether
  // the thread runs.
  std::map<int, Child> children_;
  bool started_ = false;
};

// Lets the reaper collect a child whose exit nobody waits for.
void reapLater(pid_t pid) { Reaper::shared().watch(pid, nullptr); }

}  // namespace

// A name with a slash is checked as a path and not searched for; a plain name is looked up folder
// by folder and the first executable match wins. Empty when nothing is found.
std::string Workspace::findExecutable(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry traditionally means the current directory; it is passed over here.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// `unknown` means that the question could not be answered, which callers must keep apart from
// `notHandled`: openAfterAsking() still tries the opener after it. An empty scheme, or one with a
// character outside the allowed set, is answered without starting a program.
Workspace::HandlerAnswer Workspace::queryHandler(const std::string& scheme) const {
  if (scheme.empty()) return HandlerAnswer::notHandled;
  for (const char c : scheme) {
    if (!isSchemeCharacter(c)) return HandlerAnswer::notHandled;
  }
  const std::string query = findExecutable(programs_.mimeQuery);
  if (query.empty()) return HandlerAnswer::unknown;
  const auto result = runProgram(query, {programs_.mimeQuery, "query", "default", "x-scheme-handler/" + scheme},
                                 {.timeLimit = programs_.queryTimeLimit, .maxOutputBytes = 4096});
  if (result.timedOut) {
    logger().error(programs_.mimeQuery + " did not answer in time");
    return HandlerAnswer::unknown;
  }
  if (!result.started) return HandlerAnswer::unknown;
  if (!result.succeeded()) {
    // xdg-mime's own failures (status 3, 4) say nothing of the handler.
    logger().error(programs_.mimeQuery + " failed with status " + std::to_string(result.exitCode));
    return HandlerAnswer::unknown;
  }
  // The handler's desktop file, e.g. "eudic.desktop"; nothing when there is
  // none.
  return result.output.find(".desktop") != std::string::npos ? HandlerAnswer::handled : HandlerAnswer::notHandled;
}

// An unknown answer counts as no handler here.
bool Workspace::hasHandler(const std::string& scheme) const { return queryHandler(scheme) == HandlerAnswer::handled; }

// Does not wait for the query: the first call for a scheme starts it on a thread and returns
// false, and later calls return its answer once it is there. Answers are kept as long as the
// process runs.
bool Workspace::cachedHasHandler(const std::string& scheme) const {
  struct Cache {
    std::mutex mutex;
    // Absent: asked, no answer yet.
    std::map<std::string, std::optional<bool>> answers;
  };
  // Never destroyed: a query thread may end after the program's statics.
  static auto* cache = new Cache;
  // The cache is shared by all Workspace objects, so the query program is part of the key.
  const std::string key = programs_.mimeQuery + "\n" + scheme;
  {
    std::lock_guard lock(cache->mutex);
    const auto found = cache->answers.find(key);
    if (found != cache->answers.end()) return found->second.value_or(false);
    // The empty entry marks the question as asked, so calls made before the answer do not start
    // further threads.
    cache->answers.emplace(key, std::nullopt);
  }
  std::thread([workspace = *this, scheme, key] {
    // Asked without the mutex, so that other callers are not held up while the program runs.
    const bool answer = workspace.hasHandler(scheme);
    std::lock_guard lock(cache->mutex);
    cache->answers[key] = answer;
  }).detach();
  return false;
}

// Gives either the running child's id, which the caller must hand to the reaper, or the reason why
// there is none.
std::variant<pid_t, Workspace::OpenResult> Workspace::startOpener(const std::string& url) const {
  const std::string opener = findExecutable(programs_.opener);
  if (opener.empty()) {
    logger().error("no " + programs_.opener + " on PATH to open an address with");
    return OpenResult::openerMissing;
  }
  const pid_t pid = spawn(opener, {programs_.opener, url}, -1);
  if (pid <= 0) return OpenResult::failed;
  return pid;
}

// Returns `opened` as soon as the fallback has started, without waiting for its exit. With no
// fallback set, or one that does not start, the first result stands.
Workspace::OpenResult Workspace::orFallback(const std::string& url, OpenResult result) const {
  if (result == OpenResult::opened || programs_.fallbackOpener.empty()) return result;
  if (!startDetached({programs_.fallbackOpener, url})) {
    logger().error("cannot start " + programs_.fallbackOpener + " with an address the desktop did not open");
    return result;
  }
  logger().info("started " + programs_.fallbackOpener + " with an address the desktop did not open");
  return OpenResult::opened;
}

// Returns once the opener has started, so a failure that the opener reports later goes unnoticed;
// openAndWait() is the call that sees it.
Workspace::OpenResult Workspace::open(const std::string& url) const {
  const auto started = startOpener(url);
  if (const auto* result = std::get_if<OpenResult>(&started)) return orFallback(url, *result);
  // The opener may wait for the application; it is collected later.
  reapLater(std::get<pid_t>(started));
  return OpenResult::opened;
}

Workspace::OpenResult Workspace::openAndWait(const std::string& url) const {
  const auto started = startOpener(url);
  if (const auto* result = std::get_if<OpenResult>(&started)) return orFallback(url, *result);
  struct Verdict {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<int> exitCode;
  };
  // Shared with the callback, because the opener may end after this call has given up waiting and
  // returned.
  auto verdict = std::make_shared<Verdict>();
  Reaper::shared().watch(std::get<pid_t>(started), [verdict](int code) {
    std::lock_guard lock(verdict->mutex);
    verdict->exitCode = code;
    verdict->ended.notify_all();
  });
  std::unique_lock lock(verdict->mutex);
  // The condition also covers an opener that ended before the wait began, whose notification
  // nobody heard.
  if (!verdict->ended.wait_for(lock, programs_.openTimeLimit, [&] { return verdict->exitCode.has_value(); })) {
    // xdg-open without a desktop of its own waits for the application it
    // started, which had the address at once.
    logger().info(programs_.opener + " is still at work at its time limit: taken as opened");
    return OpenResult::opened;
  }
  switch (*verdict->exitCode) {
    case 0:
      return OpenResult::opened;
    case 3:
      // xdg-open: "no method available" for the address.
      logger().error(programs_.opener + " found nothing to open an address with");
      return orFallback(url, OpenResult::noHandler);
    default:
      logger().error(programs_.opener + " failed with status " + std::to_string(*verdict->exitCode));
      return orFallback(url, OpenResult::failed);
  }
}

// The scheme is what stands before the first colon: "mailto:a@b" asks for "mailto". Without a
// colon the whole text is taken, so "example.com/x" is turned down for its slash.
Workspace::OpenResult Workspace::openAfterAsking(const std::string& url) const {
  if (queryHandler(url.substr(0, url.find(':'))) == HandlerAnswer::notHandled) {
    logger().error("the desktop has no handler for an address");
    return orFallback(url, OpenResult::noHandler);
  }
  return openAndWait(url);
}

// `done` runs on the new thread, not on the caller's, and after the whole wait for the opener.
void Workspace::openInBackground(const std::string& url, std::function<void(OpenResult)> done) const {
  std::thread([workspace = *this, url, done = std::move(done)] {
    const OpenResult result = workspace.openAndWait(url);
    if (done) done(result);
  }).detach();
}

std::string Workspace::failureMessageKey(OpenResult result) {
  switch (result) {
    case OpenResult::opened:
      return {};
    case OpenResult::openerMissing:
      return "Workspace_Open_No_Opener";
    case OpenResult::failed:
      return "Workspace_Open_Failed";
    case OpenResult::noHandler:
      return "Workspace_Open_No_Handler";
  }
  // Reached only by a value outside the enumeration.
  return "Workspace_Open_Failed";
}

// True means that the process was started, not that it did its work. Argument 0 stays as the
// caller wrote it, while the file that runs is the one found on PATH.
bool Workspace::startDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  const std::string program = findExecutable(arguments.front());
  if (program.empty()) return false;
  const pid_t pid = spawn(program, arguments, -1);
  if (pid <= 0) return false;
  // Without this the ended child would stay behind as a zombie.
  reapLater(pid);
  return true;
}

}  // namespace mivela
