#pragma once
// What the tests of the input-method program as a separate process share:
// the private folders a run of it gets, and a client connection focused on
// its server.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/TextInputDocument.h"

namespace mivela::test {

// The environment of a run of the program with its runtime, data,
// configuration and group-container folders in `dir` (the runtime folder
// is `runtime`), offscreen and in Chinese.
inline std::map<std::string, std::string> programEnvironment(const std::filesystem::path& dir,
                                                            const std::filesystem::path& runtime) {
  return {{"XDG_RUNTIME_DIR", runtime.string()},
          {"XDG_DATA_HOME", (dir / "data").string()},
          {"XDG_CONFIG_HOME", (dir / "config").string()},
          {"MIVELA_GROUP_CONTAINER", (dir / "group").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"LANGUAGE", "zh_CN"}};
}

// Connects `document` to the server on `socket` as `bundle` and activates
// the connection; a failure of either fails the test.
inline std::unique_ptr<InputMethodClient> connectActivated(const std::filesystem::path& socket,
                                                           const std::string& bundle, TextInputDocument& document,
                                                           InputMethodClientOptions options = {}) {
  std::string error;
  auto connection = InputMethodClient::connect(socket, bundle, document, options, &error);
  EXPECT_TRUE(connection) << error;
  if (connection) {
    EXPECT_TRUE(connection->activate());
  }
  return connection;
}

}  // namespace mivela::test
