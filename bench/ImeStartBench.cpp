// The input-method program as the user meets it: how long after its launch
// in an existing profile it serves keys (the first phrase typed the instant
// the socket appears is committed composed), and its private memory
// (RssAnon) after typing 50 sentences, the lexicon's mapped pages (RssFile)
// reported apart. AI, translation and speech stay idle; no model is loaded.
//
// Runs a private copy of the built program (or of the one that
// MIVELA_BENCH_IME_PROGRAM names, to compare builds) in a temporary profile,
// made by a first start that copies the lexicon into place.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/TextInputDocument.h"
#include "support/BuildLocations.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

extern char** environ;

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);

fs::path programToRun() {
  if (const char* other = std::getenv("MIVELA_BENCH_IME_PROGRAM")) return other;
  return fs::path(MIVELA_BUILD_BUNDLE) /
         "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/MacOS/MivelaKeyboardMacOs";
}

// A profile of its own and a private copy of the program ("--quit" of a
// test ends every copy that runs from the same file).
class Profile {
 public:
  Profile() : program_(test::copyInputMethodProgram(programToRun(), dir_.path())) {
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
  }
  fs::path runtime() const { return dir_ / "run"; }
  fs::path socket() const { return runtime() / "MivelaIM_1_Connection"; }
  const fs::path& program() const { return program_; }
  std::vector<std::string> environment() const {
    std::map<std::string, std::string> own = {{"XDG_RUNTIME_DIR", runtime().string()},
                                              {"XDG_DATA_HOME", (dir_ / "data").string()},
                                              {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                              {"MIVELA_GROUP_CONTAINER", (dir_ / "group").string()},
                                              {"QT_QPA_PLATFORM", "offscreen"},
                                              {"LANGUAGE", "zh_CN"}};
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (!own.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : own) entries.push_back(name + "=" + value);
    return entries;
  }

 private:
  test::TempDir dir_;
  fs::path program_;
};

// The program running in a profile, its output dropped; killed at the end.
class Server {
 public:
  explicit Server(const Profile& profile) {
    std::error_code ignored;
    fs::remove(profile.socket(), ignored);
    auto entries = profile.environment();
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = profile.program().string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct Client {
  TextInputDocument document;
  std::unique_ptr<InputMethodClient> connection;

  // Connects as soon as the socket listens.
  bool connect(const fs::path& socket) {
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      if (fs::exists(socket)) {
        connection = InputMethodClient::connect(socket, "org.example.bench", document, {}, nullptr);
        if (connection) return connection->activate();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
  }
  // Types the letters and a space, then waits for the commit; the text
  // it added.
  std::string type(const std::string& letters) {
    const std::size_t before = document.text().size();
    for (const char c : letters + " ") {
      if (!connection->handleEvent(AnsiKeyboard::keyDownFor(c).value())) return "<no reply>";
    }
    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline) {
      if (document.text().size() > before && document.markedRange().isNotFound()) break;
      if (!connection->pump(std::chrono::milliseconds(5))) break;
    }
    return document.text().substr(before);
  }
};

// A field of /proc/<pid>/status in MB.
double statusMegabytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return 0;
}

// The joined pinyin of the first `count` everyday phrases.
std::vector<std::string> sentences(std::size_t count) {
  std::ifstream in(MIVELA_EVERYDAY_SET);
  std::vector<std::string> out;
  for (std::string line; out.size() < count && std::getline(in, line);) {
    const auto last = line.rfind('\t');
    if (last != std::string::npos) out.push_back(line.substr(last + 1));
  }
  return out;
}

// Its folder (a copy of the program and the lexicon, some 280 MB) goes when
// the benchmark ends.
Profile& existingProfile() {
  static const std::unique_ptr<Profile> profile = [] {
    auto made = std::make_unique<Profile>();
    {
      Server first(*made);
      Client client;
      if (!client.connect(made->socket()) || client.type("nihao") != "你好") std::abort();
    }
    return made;
  }();
  return *profile;
}

// Launch to the first phrase committed composed, typed the instant the
// socket appears.
void BM_ServesKeysAfterLaunch(benchmark::State& state) {
  auto& profile = existingProfile();
  std::vector<double> socketMs;
  for (auto _ : state) {
    const auto launch = Clock::now();
    Server server(profile);
    Client client;
    if (!client.connect(profile.socket())) {
      state.SkipWithError("the program did not serve");
      return;
    }
    socketMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - launch).count());
    const std::string text = client.type("nihao");
    const double seconds = std::chrono::duration<double>(Clock::now() - launch).count();
    if (text != "你好") {
      state.SkipWithError(("typed nihao, got " + text).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  double total = 0;
  for (const double ms : socketMs) total += ms;
  state.counters["connected_ms"] = socketMs.empty() ? 0 : total / static_cast<double>(socketMs.size());
}
BENCHMARK(BM_ServesKeysAfterLaunch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

// Private memory after typing 50 sentences.
void BM_MemoryAfterFiftySentences(benchmark::State& state) {
  auto& profile = existingProfile();
  const auto phrases = sentences(50);
  for (auto _ : state) {
    Server server(profile);
    Client client;
    if (!client.connect(profile.socket())) {
      state.SkipWithError("the program did not serve");
      return;
    }
    for (const auto& phrase : phrases) client.type(phrase);
    // Let the learning and any deferred work after the last commit finish.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    client.connection->pump(std::chrono::milliseconds(10));
    state.counters["rss_anon_mb"] = statusMegabytes(server.pid(), "RssAnon");
    state.counters["rss_file_mb"] = statusMegabytes(server.pid(), "RssFile");
    state.counters["rss_shmem_mb"] = statusMegabytes(server.pid(), "RssShmem");
  }
}
BENCHMARK(BM_MemoryAfterFiftySentences)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace mivela
