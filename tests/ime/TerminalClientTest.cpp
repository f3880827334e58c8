// The terminal client program against the input-method server and its
// controllers: what a newcomer types into, driven by a script.

#include <gtest/gtest.h>

#include <fstream>

#include "ime/ControllerFixture.h"
#include "ime/Subprocess.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

using test::Subprocess;

// Runs the terminal client as a child process against the fixture's server, feeding it a script
// file and comparing its printed lines and exit status. Server and test share one thread, so the
// main queue must be pumped for as long as the client runs, and its output is collected only
// afterwards. The tests then check the fixture's own records too, such as opened URLs and live
// controllers.
class TerminalClientTest : public test::ControllerFixture {
 protected:
  // Runs the client with the script while this thread serves it; its
  // output lines and exit status.
  std::pair<std::vector<std::string>, int> run(const std::string& script,
                                               const std::function<void()>& whileRunning = nullptr) {
    const auto path = dir_ / "script.txt";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the client starts.
    std::ofstream(path) << script;
    std::vector<std::string> arguments = {MIVELA_IME_CLIENT, "--socket", server_->socketPath().string(), "--script",
                                          path.string(), "--bundle-id", "org.example.terminal"};
    Subprocess client(arguments);
    std::optional<Subprocess::Exit> exit;
    // The zero timeout makes waitForExit a mere check; blocking there would stop the queue that
    // answers the client.
    main_.pumpUntil(
        [&] {
          if (whileRunning) whileRunning();
          return (exit = client.waitForExit(std::chrono::milliseconds(0))).has_value();
        },
        std::chrono::seconds(30));
    // Output waits in the pipe until now, so a script must print less than the pipe holds or the
    // client would block and never exit.
    std::vector<std::string> lines;
    while (auto line = client.readLine(std::chrono::milliseconds(100))) lines.push_back(*line);
    // A client still running after 30 seconds gives -1, and the Subprocess destructor then kills
    // it.
    return {lines, exit ? exit->code : -1};
  }
};

TEST_F(TerminalClientTest, TypesPassedKeysItselfAndUsesTheInputMenu) {
  // With nothing composed, digits, arrows and backspace pass to the client.
  const auto [lines, status] = run(
      "activate\n"
      "type 12\n"
      "key left\n"
      "type 3!\n"
      "show\n"
      "key backspace\n"
      "flags 0x20000\n"
      "show\n"
      "menu\n"
      "choose openSettingsFromMenu:\n"
      "choose formatDisk\n"
      "deactivate\n"
      "quit\n"
      "show\n");
  EXPECT_EQ(status, 0);
  // "12" with the caret moved left takes "3!" in the middle, giving "13!2" with caret 3; backspace
  // removes the "!", leaving "132" with caret 2. The show after quit prints nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "passed passed", "passed", "passed passed",
                                             "text=\"13!2\" caret=3 marked=none", "passed", "passed",
                                             "text=\"132\" caret=2 marked=none",
                                             "item openSettingsFromMenu: <Settings_Menu_Item>", "separator",
                                             "item quitService <Quit_Service_Menu_Item>", "performed",
                                             "not performed", "ok", "bye"}));
  EXPECT_EQ(events_->count("open mivelakeyboard://settings"), 1);
  ASSERT_EQ(controllers_.size(), 1u);
  EXPECT_TRUE(main_.pumpUntil([&] { return controllers_[0].expired(); })) << "released when the client left";
}

TEST_F(TerminalClientTest, ShowsTheCandidatePageTheServerSends) {
  // The waits leave time for the server's candidate updates to arrive before they are printed.
  const auto [lines, status] = run(
      "activate\n"
      "type ni\n"
      "wait 300\n"
      "candidates\n"
      "key ]\n"
      "wait 300\n"
      "candidates\n"
      "key space\n"
      "wait 300\n"
      "show\n");
  EXPECT_EQ(status, 0);
  // "]" lays the candidates out as a grid: the line says so.
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "handled handled", "ok", "candidates [1.你] 2.尼", "handled", "ok",
                                             "candidates [1.你] 2.尼  grid 1/1", "handled", "ok",
                                             "text=\"你\" caret=1 marked=none"}));
}

TEST_F(TerminalClientTest, ReportsABadCommandAndAClosedConnection) {
  // The bad command ends the script with status 1, so the show after it prints nothing.
  const auto bad = run("key nosuchkey\nshow\n");
  EXPECT_EQ(bad.first, std::vector<std::string>{"error bad key: key nosuchkey"});
  EXPECT_EQ(bad.second, 1);

  // The server goes away while the client waits.
  const auto [lines, status] = run("wait 10000\nshow\n", [this] {
    // The count includes the first run's controller, so 2 means that the second client has
    // connected. The hook runs again after the reset, hence the null check.
    if (server_ && controllers_.size() == 2) server_.reset();
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ok", "closed: the input method ended the connection (it quit or was stopped)"}));
}

}  // namespace
}  // namespace mivela
