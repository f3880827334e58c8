// The input-method program under faults of its neighbours, as a separate
// process with a private container and runtime folder: a client that floods
// its connection, a second client typing into the composition of the bound
// one, and a damaged lexicon database in the container.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "ime/Subprocess.h"
#include "ime_process/ProgramProcess.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/TextInputDocument.h"
#include "support/BuildLocations.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::Subprocess;

const fs::path kImeBundle = fs::path(MIVELA_BUILD_BUNDLE) / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
const fs::path kProgram = kImeBundle / "Contents/MacOS/MivelaKeyboardMacOs";
const fs::path kSeed = kImeBundle / "Contents/Resources/keyboard.db";
constexpr const char* kServing = "MivelaKeyboard: serving MivelaIM_1_Connection";
constexpr auto kTypingDeadline = std::chrono::seconds(30);

long long msSince(Clock::time_point start) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A client connection with its one-line document.
struct Client {
  TextInputDocument document;
  std::unique_ptr<InputMethodClient> connection;

  std::optional<bool> key(char character) {
    return connection->handleEvent(AnsiKeyboard::keyDownFor(character).value());
  }
  // Applies what the server sends for a moment.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(250)) {
    const auto deadline = Clock::now() + kTypingDeadline;
    std::string seen = document.describe();
    auto changed = Clock::now();
    while (Clock::now() < deadline && Clock::now() - changed < quiet) {
      if (!connection->pump(std::chrono::milliseconds(20))) return;
      if (document.describe() != seen) {
        seen = document.describe();
        changed = Clock::now();
      }
    }
  }
  // Applies what the server sends until `done` holds (or the deadline), then
  // lets it settle: a loaded machine can be slower than any quiet period.
  template <typename Done>
  void settleUntil(Done done) {
    const auto deadline = Clock::now() + kTypingDeadline;
    while (!done() && Clock::now() < deadline) {
      if (!connection->pump(std::chrono::milliseconds(20))) return;
    }
    settle();
  }
  // Types the letters, lets the composition settle, presses space and waits
  // for the commit.
  std::string typeAndChoose(const std::string& letters) {
    for (const char c : letters) {
      if (!key(c)) return "<no reply>";
    }
    settle();
    if (!key(' ')) return "<no reply>";
    const auto deadline = Clock::now() + kTypingDeadline;
    while (Clock::now() < deadline) {
      if (!document.text().empty() && document.markedRange().isNotFound()) break;
      if (!connection->pump(std::chrono::milliseconds(20))) break;
    }
    return document.text();
  }
};

class InputMethodProgramFaultsTest : public ::testing::Test {
 protected:
  InputMethodProgramFaultsTest() {
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
  }

  fs::path runtime() const { return dir_ / "run"; }
  fs::path socket() const { return runtime() / "MivelaIM_1_Connection"; }
  fs::path databaseFolder() const { return dir_ / "group" / "Database"; }

  // A private copy of the program: "--quit" of another test ends every
  // running copy of the executable it runs from.
  fs::path privateCopy() const {
    const fs::path program = dir_ / "MivelaKeyboardMacOs.app/Contents/MacOS/MivelaKeyboardMacOs";
    if (fs::exists(program)) return program;
    return test::copyInputMethodProgram(kProgram, dir_.path());
  }

  std::unique_ptr<Subprocess> startServer() {
    auto server = std::make_unique<Subprocess>(
        std::vector<std::string>{privateCopy().string()},
        test::programEnvironment(dir_.path(), runtime()));
    EXPECT_TRUE(server->readUntil(kServing).has_value()) << "the server must start";
    return server;
  }

  std::unique_ptr<Client> connect(const std::string& bundle = "org.example.test",
                                  InputMethodClientOptions options = {}) {
    auto client = std::make_unique<Client>();
    client->connection = test::connectActivated(socket(), bundle, client->document, options);
    return client;
  }

  test::TempDir dir_;
};

TEST_F(InputMethodProgramFaultsTest, TypingGoesOnWhileAnotherClientSendsTwoMegabytesOfBlankLines) {
  auto server = startServer();
  auto typist = connect();
  ASSERT_TRUE(typist->connection);
  ASSERT_EQ(typist->typeAndChoose("nihao"), "你好") << "before the flood";
  typist->connection->commitComposition();
  typist->document.setSelection({0, 2});
  typist->document.deleteBackward();

  const int flood = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(flood, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const std::string hello = "{\"type\":\"hello\",\"id\":1,\"bundleIdentifier\":\"org.example.flood\"}\n";
    [[maybe_unused]] auto sent = ::send(flood, hello.data(), hello.size(), MSG_NOSIGNAL);
    const std::string blanks(256 * 1024, '\n');
    for (int i = 0; i < 8 && !done; ++i) sent = ::send(flood, blanks.data(), blanks.size(), MSG_NOSIGNAL);
  });

  const auto started = Clock::now();
  const std::string typed = typist->typeAndChoose("nihao");
  const auto elapsed = msSince(started);
  done = true;
  ::shutdown(flood, SHUT_RDWR);
  sender.join();
  ::close(flood);
  std::printf("[blank-line flood] \"nihao\" + space committed \"%s\" in %lld ms during 2 MiB of blank lines\n",
              typed.c_str(), elapsed);
  RecordProperty("flood_commit_ms", std::to_string(elapsed));
  EXPECT_EQ(typed, "你好");
  EXPECT_LT(elapsed, 20'000) << "a generous bound: the flood must not hold the typist up for seconds";
}

TEST_F(InputMethodProgramFaultsTest, KeysOfAClientThatIsNotBoundGoNowhere) {
  auto server = startServer();
  auto first = connect("org.example.first");
  auto second = connect("org.example.second");  // activated last: bound
  ASSERT_TRUE(first->connection && second->connection);

  for (const char c : std::string("ni")) ASSERT_EQ(second->key(c), true);
  second->settleUntil([&] { return second->document.text() == "ni"; });
  ASSERT_EQ(second->document.text(), "ni");
  const std::string composing = second->document.describe();

  for (const char c : std::string("hao")) EXPECT_EQ(first->key(c), false) << "not handled: the client types it itself";
  EXPECT_EQ(first->connection->inputText("x"), false);
  first->connection->commitComposition();
  first->settle();
  second->settle();
  EXPECT_EQ(first->document.text(), "") << "nothing was committed into the client that is not bound";
  EXPECT_EQ(second->document.describe(), composing) << "the bound client's composition is untouched";

  EXPECT_EQ(second->typeAndChoose("hao"), "你好");
  EXPECT_EQ(first->document.text(), "");
}

// Keys sent as fast as the client can send them, the terminator (space or a
// comma) right after the last letter; then what the field holds once the
// input method is done.
std::string typeInABurst(Client& client, const std::string& letters, char terminator) {
  for (const char c : letters) {
    if (!client.key(c)) return "<no reply>";
  }
  if (!client.key(terminator)) return "<no reply>";
  client.settle(std::chrono::milliseconds(400));
  return client.document.text() + (client.document.markedRange().isNotFound() ? "" : " <still composing>");
}

struct Phrase {
  const char* letters;
  const char* expected;
};
// Twenty everyday phrases whose first candidate is the phrase itself.
const std::vector<Phrase> kPhrases = {
    {"nihao", "你好"},         {"women", "我们"},        {"zhongguo", "中国"},     {"beijing", "北京"},
    {"xiexie", "谢谢"},        {"pengyou", "朋友"},      {"shijie", "世界"},       {"xuexi", "学习"},
    {"gongzuo", "工作"},       {"diannao", "电脑"},      {"shouji", "手机"},       {"tianqi", "天气"},
    {"yinyue", "音乐"},        {"dianying", "电影"},     {"jintian", "今天"},      {"mingtian", "明天"},
    {"zaijian", "再见"},       {"duibuqi", "对不起"},    {"huanying", "欢迎"},     {"woaibeijingtiananmen", "我爱北京天安门"},
};

// Bursts of keys then space or a comma commit exactly the phrase typed,
// through several connections one after another on one running input
// method, with a client that answers at once and one that answers each
// question 100 ms late.
TEST_F(InputMethodProgramFaultsTest, BurstsOfKeysCommitThePhraseOfEveryLetterTyped) {
  auto server = startServer();
  struct Client_ {
    const char* name;
    std::chrono::milliseconds answerDelay;
    std::size_t connections;
  };
  for (const Client_ kind : {Client_{"prompt client", std::chrono::milliseconds(0), 4},
                             Client_{"client answering 100 ms late", std::chrono::milliseconds(100), 2}}) {
    SCOPED_TRACE(kind.name);
    const std::size_t perConnection = (kPhrases.size() + kind.connections - 1) / kind.connections;
    for (std::size_t first = 0; first < kPhrases.size(); first += perConnection) {
      // A loaded machine may make a reply slow; what counts is what is committed.
      auto client = connect("org.example.burst" + std::to_string(first),
                            {.replyTimeout = std::chrono::seconds(30), .answerDelay = kind.answerDelay});
      ASSERT_TRUE(client->connection);
      for (std::size_t i = first; i < std::min(kPhrases.size(), first + perConnection); ++i) {
        const auto& phrase = kPhrases[i];
        const bool comma = i % 2 == 1;
        client->connection->commitComposition();
        client->document.setSelection({0, static_cast<std::int64_t>(client->document.length())});
        client->document.deleteBackward();
        EXPECT_EQ(typeInABurst(*client, phrase.letters, comma ? ',' : ' '),
                  std::string(phrase.expected) + (comma ? "，" : ""))
            << phrase.letters;
      }
    }
  }
}

// A client that answers every question past the input method's wait loses
// no key, and each key costs at most about one wait.
TEST_F(InputMethodProgramFaultsTest, AClientAnsweringIn600MillisecondsLosesNoKey) {
  auto server = startServer();
  auto client = connect("org.example.slow", {.replyTimeout = std::chrono::milliseconds(10'000),
                                             .answerDelay = std::chrono::milliseconds(600)});
  ASSERT_TRUE(client->connection);
  const auto started = Clock::now();
  const std::string typed = typeInABurst(*client, "nihao", ',');
  const auto elapsed = msSince(started);
  std::printf("[slow client] \"nihao,\" with answers 600 ms late: \"%s\" in %lld ms (6 keys)\n", typed.c_str(),
              elapsed);
  RecordProperty("slow_client_ms", std::to_string(elapsed));
  EXPECT_EQ(typed, "你好，");
  EXPECT_LT(elapsed, 6 * 2000) << "a generous bound: about one wait per key, not one per question";
}

// The seed database with a learnt word, and one page of its word table
// overwritten: the word lies on another page and can still be read.
void writeDatabaseWithADamagedPage(const fs::path& path) {
  fs::copy_file(kSeed, path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = DELETE;"
                         "INSERT INTO chinese_table (word, pinyin, pinyin_abbr, frequency, updated_at) "
                         "VALUES ('喵星来客', 'miao xing lai ke', 'mxlk', 9000000, 1700000000);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT pageno FROM dbstat WHERE name = 'chinese_table' AND pagetype = 'leaf' "
                               "ORDER BY pageno LIMIT 1 OFFSET 20",
                               -1, &statement, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const auto page = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  int pageSize = 0;
  sqlite3_stmt* size = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &size, nullptr);
  if (sqlite3_step(size) == SQLITE_ROW) pageSize = sqlite3_column_int(size, 0);
  sqlite3_finalize(size);
  sqlite3_close(db);
  ASSERT_GT(pageSize, 0);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>((page - 1) * pageSize));
  const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// The seed database with a word learnt only in its log, as a program killed
// after learning it leaves them: the main file holds the word unlearnt, and
// the log is copied while the connection that wrote it (which merges
// nothing, wal_autocheckpoint=0) is still open.
void writeDatabaseWithAWordLearntInItsLog(const fs::path& path) {
  const fs::path scratch = path.parent_path().parent_path() / "scratch.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(scratch.string() + suffix);
  fs::copy_file(kSeed, scratch);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(scratch.c_str(), &db), SQLITE_OK);
  const int written = sqlite3_exec(
      db,
      "PRAGMA journal_mode = DELETE;"
      "INSERT INTO chinese_table (word, pinyin, pinyin_abbr, frequency, updated_at) "
      "VALUES ('喵星来客', 'miao xing lai ke', 'mxlk', 0, 0);"
      "PRAGMA journal_mode = WAL;"
      "PRAGMA wal_autocheckpoint = 0;"
      "UPDATE chinese_table SET frequency = 9000000, updated_at = 1700000000 WHERE word = '喵星来客';",
      nullptr, nullptr, nullptr);
  const std::string error = sqlite3_errmsg(db);
  std::error_code copied;
  fs::copy_file(scratch, path, copied);
  if (!copied) fs::copy_file(scratch.string() + "-wal", path.string() + "-wal", copied);
  sqlite3_close(db);
  ASSERT_EQ(written, SQLITE_OK) << error;
  ASSERT_FALSE(copied) << copied.message();

  // The log must not hold the first page: SQLite would read the header from
  // there, and the damage to the main file's header would not show.
  std::ifstream log(path.string() + "-wal", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const auto bigEndian = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  ASSERT_GT(bytes.size(), 32u) << "the learnt word is in the log";
  const std::size_t pageSize = bigEndian(8);
  for (std::size_t frame = 32; frame + 24 <= bytes.size(); frame += 24 + pageSize) {
    ASSERT_NE(bigEndian(frame), 1u) << "the log holds the first page";
  }
}

bool holdsWord(const fs::path& path, const std::string& word) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* statement = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM chinese_table WHERE word = ?1 AND updated_at > 0", -1, &statement,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(statement, 1, word.c_str(), -1, SQLITE_TRANSIENT);
    found = sqlite3_step(statement) == SQLITE_ROW;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return found;
}

TEST_F(InputMethodProgramFaultsTest, ADamagedDatabaseIsMovedAsideAndReplacedKeepingReadableLearntWords) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
    bool keepsLearntWord;
    // A file of 0 bytes holds nothing to keep, unless its log does.
    bool keepsCopy;
    // A file that is no lexicon is repaired before the server serves. The
    // integrity check that finds a damaged page runs beside the serving:
    // its repair comes before or after the server serves, as the machine's
    // load has it (nothing: either).
    std::optional<bool> repairedBeforeServing;
  };
  const auto bytes = [](const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  const std::vector<Case> cases = {
      {"empty file", [&](const fs::path& path) { bytes(path, ""); }, false, false, true},
      {"half a file",
       [&](const fs::path& path) {
         fs::copy_file(kSeed, path);
         fs::resize_file(path, fs::file_size(path) / 2);
       },
       false, true, true},
      {"broken header",
       [&](const fs::path& path) {
         fs::copy_file(kSeed, path);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.write("not a database!!", 16);
       },
       false, true, true},
      {"random bytes",
       [&](const fs::path& path) {
         std::mt19937 random(7);
         std::string noise(256 * 1024, '\0');
         for (char& c : noise) c = static_cast<char>(random());
         bytes(path, noise);
       },
       false, true, true},
      {"damaged page", [](const fs::path& path) { writeDatabaseWithADamagedPage(path); }, true, true, std::nullopt},
      {"header string zeroed, the learnt word only in the log",
       [](const fs::path& path) {
         writeDatabaseWithAWordLearntInItsLog(path);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.write(std::string(16, '\0').data(), 16);
       },
       true, true, true},
      {"empty file beside a log with a learnt word",
       [](const fs::path& path) {
         writeDatabaseWithAWordLearntInItsLog(path);
         fs::resize_file(path, 0);
       },
       false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(databaseFolder());
    fs::create_directories(databaseFolder());
    const fs::path database = databaseFolder() / "keyboard.db";
    c.write(database);
    if (HasFatalFailure()) return;
    std::ifstream logFile(database.string() + "-wal", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());

    auto server = std::make_unique<Subprocess>(std::vector<std::string>{privateCopy().string()},
                                               test::programEnvironment(dir_.path(), runtime()));
    std::optional<bool> repairedBeforeServing;
    bool repaired = false;
    while (!repaired) {
      const auto line = server->readLine();
      if (!line) break;
      if (line->find(kServing) != std::string::npos && !repairedBeforeServing) repairedBeforeServing = false;
      if (line->find("replaced by the bundle's copy") != std::string::npos) {
        repaired = true;
        if (!repairedBeforeServing) repairedBeforeServing = true;
      }
    }
    ASSERT_TRUE(repaired) << "the recovery must be logged";
    if (*repairedBeforeServing) {
      ASSERT_TRUE(server->readUntil(kServing).has_value()) << "the server must start";
    }
    if (c.repairedBeforeServing) {
      EXPECT_EQ(*repairedBeforeServing, *c.repairedBeforeServing);
    }
    auto client = connect();
    ASSERT_TRUE(client->connection);
    EXPECT_EQ(client->typeAndChoose("nihao"), "你好");
    // The user is told once, on the status line of the first client.
    EXPECT_NE(client->document.status().find("词库已修复"), std::string::npos) << client->document.status();

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(databaseFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("keyboard.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
        aside.push_back(entry.path());
      }
    }
    EXPECT_EQ(aside.empty(), !c.keepsCopy) << "the damaged file is kept, unless it holds nothing";
    if (!log.empty() && aside.size() == 1) {
      std::ifstream keptFile(aside.front().string() + "-wal", std::ios::binary);
      EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(keptFile)), std::istreambuf_iterator<char>()) == log)
          << "the log is kept beside the damaged file";
    }
    if (c.keepsLearntWord) {
      EXPECT_TRUE(holdsWord(database, "喵星来客")) << "the learnt word was carried over";
      client->connection->commitComposition();
      client->document.setSelection({0, static_cast<std::int64_t>(client->document.length())});
      client->document.deleteBackward();
      EXPECT_EQ(client->typeAndChoose("miaoxinglaike"), "喵星来客");
    }
    client.reset();
    server.reset();
  }
}

// Keys sent the instant the socket appears, after a start that repairs a
// damaged database or copies the lexicon into a new profile, or while a
// file that failed the integrity check after the start is replaced, are
// composed with the lexicon: nothing is committed raw or out of order.
TEST_F(InputMethodProgramFaultsTest, KeysTypedTheInstantTheSocketAppearsAreComposed) {
  const auto bytes = [](const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> write;
  };
  const std::vector<Case> cases = {
      {"empty file", [&](const fs::path& path) { bytes(path, ""); }},
      {"bad header",
       [&](const fs::path& path) {
         fs::copy_file(kSeed, path);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.write("not a database!!", 16);
       }},
      {"random bytes",
       [&](const fs::path& path) {
         std::mt19937 random(11);
         std::string noise(256 * 1024, '\0');
         for (char& c : noise) c = static_cast<char>(random());
         bytes(path, noise);
       }},
      {"half a file",
       [&](const fs::path& path) {
         fs::copy_file(kSeed, path);
         fs::resize_file(path, fs::file_size(path) / 2);
       }},
      {"damaged page", [](const fs::path& path) { writeDatabaseWithADamagedPage(path); }},
      {"new profile", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "group");
    fs::create_directories(databaseFolder());
    if (c.write) c.write(databaseFolder() / "keyboard.db");
    // The socket the previous case's server (killed) left behind.
    fs::remove(socket());

    Subprocess server({privateCopy().string()}, test::programEnvironment(dir_.path(), runtime()));
    const auto deadline = Clock::now() + kTypingDeadline;
    while (!fs::exists(socket()) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(socket())) << "the server must start";
    // The socket's name appears a moment before it listens.
    auto client = std::make_unique<Client>();
    for (int attempt = 0; attempt < 200 && !client->connection; ++attempt) {
      client->connection = InputMethodClient::connect(socket(), "org.example.test", client->document, {}, nullptr);
      if (!client->connection) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(client->connection);
    ASSERT_TRUE(client->connection->activate());
    for (const char key : std::string("nihao ")) ASSERT_TRUE(client->key(key).has_value());
    client->settleUntil([&] { return !client->document.text().empty() && client->document.markedRange().isNotFound(); });
    EXPECT_EQ(client->document.text(), "你好");
    client.reset();
  }
}

}  // namespace
}  // namespace mivela
