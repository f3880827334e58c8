#pragma once
// What the word history and lookup tests share: a player that records what
// it is asked to speak, and a desktop whose address opener and scheme query
// are small scripts in the test's folder (the opener records every address
// it is given, the query names a handler for "eudic" while a marker file
// exists).

#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/platform/Workspace.h"

namespace mivela::test {

class RecordingPlayer final : public AudioPlayerManager {
 public:
  struct Play {
    std::string text;
    std::optional<std::string> language;
    float rate = 0;
    friend bool operator==(const Play&, const Play&) = default;
  };
  void play(const std::string& text, const std::optional<std::string>& language, float rate) override {
    plays.push_back({text, language, rate});
  }
  void stop() override {}
  std::vector<Play> plays;
};

class RecordingDesktop {
 public:
  explicit RecordingDesktop(const std::filesystem::path& folder) : folder_(folder) {
    write(folder_ / "opener", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (folder_ / "opened").string() + "'\n");
    write(folder_ / "mime",
          "#!/bin/sh\nif [ \"$3\" = x-scheme-handler/eudic ] && [ -f '" + (folder_ / "has-eudic").string() +
              "' ]; then echo eudic.desktop; fi\n");
    workspace = std::make_shared<Workspace>(Workspace::Programs{
        .opener = (folder_ / "opener").string(), .mimeQuery = (folder_ / "mime").string()});
  }

  void setEudicInstalled(bool installed) {
    if (installed) {
      std::ofstream(folder_ / "has-eudic") << "";
    } else {
      std::filesystem::remove(folder_ / "has-eudic");
    }
  }

  // The addresses opened so far, waiting until there are `count`.
  std::vector<std::string> opened(std::size_t count) const {
    std::vector<std::string> lines;
    (void)QTest::qWaitFor(
        [&] {
          lines.clear();
          std::ifstream in(folder_ / "opened");
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        10000);
    return lines;
  }

  std::shared_ptr<Workspace> workspace;

 private:
  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  std::filesystem::path folder_;
};

}  // namespace mivela::test
