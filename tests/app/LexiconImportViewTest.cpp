/*
 * Drives the dictionary import page through its real buttons against a real lexicon database and
 * checks what the user sees and what rows end up in chinese_table. A test writes a file, picks it
 * with choose(), then usually runs import(); both click, then spin the Qt event loop until the
 * page reports that its worker is done. The fixture owns the lexicon, the workers and the page,
 * and several tests drop these in a chosen order to check who waits for whom. Two tests use guard
 * threads so that a wrong wait becomes a failure instead of a hang, and one runs itself again in a
 * child process with capped memory.
 */
#include "mivela/app/vocabulary/LexiconImportView.h"

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include "HostTestSupport.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/lexicon/ScelWriter.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "support/TestAgain.h"

namespace mivela {
namespace {

// A cell dictionary of `count` distinct two-character words.
ScelDict dictionaryOf(int count, std::string category = "Test") {
  // Word i is made from the pair (i / 40, i % 40), which differs for each i, so no two words are
  // equal. Word 700 gives 17 and 20, the characters 0x4E11 and 0x5014. With 20000 words, the
  // largest count used here, the first character reaches 0x4FF3.
  ScelDict dict{.name = "Sample", .category = std::move(category), .description = "Made by the test",
                .example = "", .words = {}};
  // Encodes one code point as three UTF-8 bytes, which is right only from 0x800 to 0xFFFF. 0x4E00
  // becomes E4 B8 80: the top four bits, then two groups of six.
  const auto character = [](int code) {
    std::string out;
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
    return out;
  };
  for (int i = 0; i < count; ++i) {
    dict.words.push_back(ScelWord{.word = character(0x4E00 + i / 40) + character(0x5000 + i % 40),
                                  .pinyin = "ba ba", .frequency = 10});
  }
  return dict;
}

// Members are destroyed in reverse order of declaration: the page first, then the workers, and the
// repository and harness after them. Keep page last and workers below repository, or an import
// still running at teardown could outlive the lexicon it writes to.
struct LexiconImportViewTest : test::HostWindowFixture {
  LexiconImportViewTest() {
    repository = harness.makeRepository();
    page = makePage();
  }

  // A page as the host makes it: its workers outlive it. With `lexicon` and
  // `pageWorkers`, a page over that lexicon with workers of its own.
  std::unique_ptr<LexiconImportView> makePage(std::shared_ptr<PinyinRepository> lexicon = nullptr,
                                              bool pageWorkers = false) {
    // A null workers pointer makes the page create its own, which then end with the page. The
    // chooser callback stands in for the file dialog and reads chosen when the button is clicked,
    // so a test sets chosen first and can reuse one page for many files.
    auto view = std::make_unique<LexiconImportView>(LexiconImportView::Services{
        .repository = lexicon ? std::move(lexicon) : repository,
        .syllables = PinyinValidator::shared(),
        .chooseFile = [this](QWidget*) { return chosen; },
        .workers = pageWorkers ? nullptr : workers,
    });
    view->resize(520, 720);
    view->show();
    return view;
  }

  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = files / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string writeText(const std::string& name, const std::string& text) {
    return writeFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::string writeScel(const std::string& name, const ScelDict& dict) {
    return writeFile(name, ScelWriter::write(dict).value());
  }

  // Picks `path` with the chooser button and waits for the read.
  void choose(const std::string& path) {
    // Must be set before the click, since the page's chooser callback returns this value.
    chosen = QString::fromStdString(path);
    page->chooserButton()->click();
    EXPECT_FALSE(page->chooserButton()->isEnabled());  // reading on the worker
    // A failed ASSERT returns from this helper only; the calling test runs on with whatever the
    // page then shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isReading(); }, 10000));
    EXPECT_TRUE(page->chooserButton()->isEnabled());
  }

  // The import of the shown dictionary up to its alert; the progress lines
  // seen on the way are collected.
  std::vector<std::string> import() {
    std::vector<std::string> lines;
    // Records the label at the moment the bar changes, so the expected lines hold only if the page
    // sets the label's text before the bar's value. The lambda refers to the local vector, which
    // is why the connection is cut before returning.
    auto connection = QObject::connect(page->progressBar(), &QProgressBar::valueChanged,
                                       [&] { lines.push_back(page->progressLabel()->text().toStdString()); });
    page->importButton()->click();
    // The starting line is taken by hand: QProgressBar emits valueChanged only when the value
    // differs from the one before, so a start at 0 may raise no signal.
    lines.push_back(page->progressLabel()->text().toStdString());
    EXPECT_FALSE(page->chooserButton()->isEnabled());
    EXPECT_TRUE(page->progressCard()->isVisibleTo(page.get()));
    EXPECT_FALSE(page->importButton()->isVisibleTo(page.get()));
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isProcessing(); }, 30000));
    QObject::disconnect(connection);
    return lines;
  }

  std::int64_t chineseRows() {
    const auto rows = harness.fixture.database().query("SELECT COUNT(*) AS n FROM chinese_table");
    // COUNT gives one row even for an empty table. The -1 can't be mistaken for a real count.
    return rows.front().integer("n").value_or(-1);
  }
  std::string banner() const {
    // A hidden banner counts as empty, whatever text it still holds, so tests can compare with ""
    // to say that no error is shown.
    return page->errorBanner()->isVisibleTo(page.get()) ? page->errorBanner()->text().toStdString() : "";
  }
  std::string previewValue(const char* key) const {
    // Looks the label up by object name. A key with no such label gives a null pointer here, so
    // the names must match those set by the page.
    return page->findChild<QLabel*>(QString::fromLatin1(key))->text().toStdString();
  }

  test::PinyinRepositoryHarness harness;
  std::shared_ptr<PinyinRepository> repository;
  std::filesystem::path files = dir.path();
  QString chosen;
  // The host's workers: they go before the lexicon.
  std::shared_ptr<LexiconImportWorkers> workers = std::make_shared<LexiconImportWorkers>();
  std::unique_ptr<LexiconImportView> page;
};

// Bytes this process has read from files and pipes so far.
std::int64_t bytesReadByProcess() {
  // rchar counts what read calls returned, even when the data came from the page cache, so a file
  // read from memory still shows up. Each line is a key and a number, which the loop takes in
  // pairs.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

TEST_F(LexiconImportViewTest, ReadersAreChosenByExtensionAndFailuresShowInTheBanner) {
  const std::string list = "你好\tni hao\t5\n世界\tshi jie\t3\n";
  struct Case {
    std::string path;
    std::string banner;  // empty: a preview is shown
  };
  // The same text succeeds or fails by its extension alone, and upper case is accepted. The valid
  // list comes first, so the failures after it also check that an earlier preview is hidden again.
  // The last two paths exist but aren't regular files.
  const std::vector<Case> cases = {
      {writeText("WORDS.TXT", list), ""},
      {writeText("words", list), "The file could not be read as a dictionary"},
      {writeText("words.csv", list), "The file could not be read as a dictionary"},
      {writeText("nothing.txt", "hello world\n\n"), "The file could not be read as a dictionary"},
      {writeScel("empty.scel", dictionaryOf(0)), "The dictionary contains no words."},
      {(files / "missing.scel").string(), "The file could not be read as a dictionary: No such file or directory"},
      {files.string(), "The file could not be read as a dictionary: Not a regular file"},
      {"/dev/null", "The file could not be read as a dictionary: Not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    choose(c.path);
    EXPECT_EQ(banner(), c.banner);
    EXPECT_EQ(page->previewCard()->isVisibleTo(page.get()), c.banner.empty());
  }
  choose(cases.front().path);
  EXPECT_EQ(previewValue("Lexicon_Name"), "WORDS");
  EXPECT_EQ(previewValue("Lexicon_Category"), "TXT");
  EXPECT_EQ(previewValue("Lexicon_Description"), "-");
  EXPECT_EQ(previewValue("Lexicon_Count"), "2");
  EXPECT_EQ(page->chooserButton()->accessibleName().toStdString(), "Choose Dictionary File");
  EXPECT_EQ(page->importButton()->accessibleName().toStdString(), "Start Import");
}

TEST_F(LexiconImportViewTest, AFileAboveItsFormatsLimitIsRefusedUnread) {
  struct Case {
    std::string name;
    std::uintmax_t size;
    std::string banner;
  };
  constexpr std::uintmax_t limit = 32 * 1024 * 1024;
  // The limit is 33554432 bytes, and one byte more is refused. A name without an extension gets
  // the .scel message, so it falls under that format's rule.
  const std::vector<Case> cases = {
      {"big.txt", limit + 1, "The file is too large: a .txt dictionary can be at most 32 MiB."},
      {"BIG.BIN", limit + 1, "The file is too large: a .bin dictionary can be at most 32 MiB."},
      {"big.scel", limit + 1, "The file is too large: a .scel dictionary can be at most 32 MiB."},
      {"big", limit + 1, "The file is too large: a .scel dictionary can be at most 32 MiB."},
      // At the limit the file is read, and the reader rejects its zeros.
      {"limit.scel", limit, "The file could not be read as a dictionary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lexiconFileLimit(c.name).bytes, limit);
    const auto path = files / c.name;
    std::ofstream(path).close();
    std::filesystem::resize_file(path, c.size);  // sparse: nothing is written
    const std::int64_t before = bytesReadByProcess();
    choose(path.string());
    const std::int64_t read = bytesReadByProcess() - before;
    EXPECT_EQ(banner(), c.banner);
    EXPECT_FALSE(page->previewCard()->isVisibleTo(page.get()));
    if (c.size > limit) {
      // The counter covers the whole process, so up to 1 MiB is allowed for unrelated reads. That
      // is still far below the 32 MiB a real read would add.
      EXPECT_LT(read, 1024 * 1024) << "refused files are not read";
    } else {
      EXPECT_GE(read, static_cast<std::int64_t>(limit));
    }
    std::filesystem::remove(path);
  }
}

TEST_F(LexiconImportViewTest, AFifoIsRefusedAndClosingThePageNeverWaitsForIt) {
  // Opening a FIFO for reading normally blocks until a writer appears, so the page must find out
  // the file's type without such an open. The .txt name makes sure the extension is no reason to
  // refuse it.
  const auto fifo = files / "words.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Should the read block after all, the guard gives it a writer that closes
  // at once: the read ends, and the test fails instead of hanging.
  std::promise<void> pageClosed;
  std::atomic<bool> guardOpenedTheFifo = false;
  std::thread guard([&fifo, &guardOpenedTheFifo, closed = pageClosed.get_future()] {
    if (closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    guardOpenedTheFifo = true;
    // With O_NONBLOCK, opening for writing fails at once if nobody is reading, so the guard itself
    // can't hang.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  page = makePage(repository, /*pageWorkers=*/true);
  chosen = QString::fromStdString(fifo.string());
  page->chooserButton()->click();
  // From the guard's start to its join, only EXPECT is used: returning early would destroy a
  // joinable std::thread and end the process.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->isReading(); }, 10000));
  EXPECT_EQ(banner(), "The file could not be read as a dictionary: Not a regular file");
  EXPECT_TRUE(page->chooserButton()->isEnabled());
  page.reset();  // with its workers
  // Comes after the page is destroyed, so the guard's 30 seconds cover the destructor as well as
  // the read. The flag is checked only after the join.
  pageClosed.set_value();
  guard.join();
  EXPECT_FALSE(guardOpenedTheFifo) << "the page waited for the FIFO";
}

// A one-way signal between a test and a worker thread.
struct WorkerSignal {
  void raise() {
    {
      const std::lock_guard lock(mutex);
      raised = true;
    }
    changed.notify_all();
  }
  bool waitFor(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [this] { return raised; });
  }
  bool isRaised() {
    const std::lock_guard lock(mutex);
    return raised;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool raised = false;
};

TEST(LexiconImportWorkersTest, GoingWaitsForTheImportsButNeverForAReading) {
  // Shared with the threads, which may outlive this test's frame.
  struct Signals {
    WorkerSignal readingStarted, releaseReading, readingEnded, importStarted;
    std::atomic<bool> delivered = false, importEnded = false;
  };
  const auto signals = std::make_shared<Signals>();
  // Gone with the last of what the reading holds, on its thread.
  std::shared_ptr<int> held(new int(0), [signals](const int* value) {
    delete value;
    signals->readingEnded.raise();
  });
  auto workers = std::make_unique<LexiconImportWorkers>();
  workers->startReading([signals, held = std::move(held)]() -> std::function<void()> {
    signals->readingStarted.raise();
    // Ten minutes is far beyond the guard's 30 seconds, so a reading that times out by itself
    // can't hide a destructor that waits for it.
    signals->releaseReading.waitFor(std::chrono::minutes(10));
    return [signals, held] { signals->delivered = true; };
  });
  workers->start([signals](std::stop_token stop) {
    signals->importStarted.raise();
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // The predicate is never true, so this wait ends only when a stop is requested. importEnded is
    // therefore set only if the workers ask the import to stop.
    stopped.wait(lock, stop, [] { return false; });
    signals->importEnded = true;
  });
  // Both jobs must be running before the workers go, otherwise the test could pass on work that
  // had not begun.
  ASSERT_TRUE(signals->readingStarted.waitFor(std::chrono::seconds(30)));
  ASSERT_TRUE(signals->importStarted.waitFor(std::chrono::seconds(30)));

  // Should the destructor wait for the reading, the guard releases it, so
  // that the test fails instead of hanging.
  std::promise<void> gone;
  std::atomic<bool> guardReleased = false;
  std::thread guard([signals, &guardReleased, returned = gone.get_future()] {
    if (returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
    guardReleased = true;
    signals->releaseReading.raise();
  });
  workers.reset();
  gone.set_value();
  guard.join();
  EXPECT_FALSE(guardReleased) << "the destructor waited for the reading";
  EXPECT_TRUE(signals->importEnded) << "the destructor did not wait for the import";

  // Released only now, so the reading finishes after its workers are gone and its delivery must be
  // dropped.
  signals->releaseReading.raise();
  ASSERT_TRUE(signals->readingEnded.waitFor(std::chrono::seconds(60)));
  EXPECT_FALSE(signals->delivered) << "a reading delivered after its workers were gone";
}

// Whether this process was started with `flag` among its arguments.
bool startedWithFlag(std::string_view flag) {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  // The arguments in cmdline are separated by NUL bytes, and the flag must equal a whole argument.
  while (std::getline(file, argument, '\0')) {
    if (argument == flag) return true;
  }
  return false;
}

// This process's address space in bytes.
std::uint64_t addressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  // Takes the first word of each line and skips the rest until VmSize, which the kernel gives in
  // kB. This is the amount that RLIMIT_AS limits.
  while (status >> key) {
    if (key == "VmSize:") {
      std::uint64_t kilobytes = 0;
      status >> kilobytes;
      return kilobytes * 1024;
    }
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  ADD_FAILURE() << "no VmSize in /proc/self/status";
  return 0;
}

TEST_F(LexiconImportViewTest, RunningOutOfMemoryWhileReadingIsAnErrorOnThePage) {
  constexpr const char* kChildFlag = "--read-with-too-little-memory";
  constexpr int kShownOnThePage = 42;
  // The child's half of the test. It leaves through _Exit with its own code, 42, which differs
  // from the 0 and 1 of a normal test run, so the parent knows that this check was reached and
  // passed.
  if (startedWithFlag(kChildFlag)) {
    // A file at the limit, whose bytes no longer fit once the address space
    // is capped a little above what is in use.
    const auto path = files / "limit.scel";
    std::ofstream(path).close();
    std::filesystem::resize_file(path, 32 * 1024 * 1024);
    // A thread's stack, kept for the reading's thread to take up again
    // instead of mapping its own. The one memory arena of this process (see
    // below) has no room reserved that the file's bytes could take.
    std::thread([this] { std::ofstream(files / "warm-up").put('x'); }).join();
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(EXIT_FAILURE);
    // Measured after the warm-up thread, so its kept stack is already counted. With 900 MiB in use
    // the cap would be 916 MiB, while the file's bytes alone would need 932. Only the soft limit
    // is lowered.
    limit.rlim_cur = addressSpaceInUse() + 16 * 1024 * 1024;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(EXIT_FAILURE);
    choose(path.string());
    const bool shown = banner() == "The file could not be read as a dictionary: Cannot allocate memory";
    if (!shown) std::cerr << "banner: " << banner() << '\n';
    std::_Exit(shown ? kShownOnThePage : EXIT_FAILURE);
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than the cap";
#endif
  // This test again in a new process, whose threads share one memory arena.
  const int status = test::runThisTestAgain({.arguments = {kChildFlag}, .environment = {"MALLOC_ARENA_MAX=1"}});
  // An allocation failure that nobody catches on the worker would abort the child, which shows
  // here as a signal.
  ASSERT_FALSE(WIFSIGNALED(status)) << "the reading ended the process: signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kShownOnThePage);
}

TEST_F(LexiconImportViewTest, FileTextsShowAsPlainText) {
  ScelDict dict = dictionaryOf(3);
  dict.name = "<b>x</b><img src=/usr/share/pixmaps/debian-logo.png>";
  dict.category = "<i>c</i>";
  dict.description = "<a href=\"file:///etc\">d</a>";
  dict.example = "<h1>e</h1>";
  choose(writeScel("markup.scel", dict));
  ASSERT_TRUE(page->previewCard()->isVisibleTo(page.get()));
  const std::vector<std::pair<const char*, std::string>> shown = {{"Lexicon_Name", dict.name},
                                                                  {"Lexicon_Category", dict.category},
                                                                  {"Lexicon_Description", dict.description},
                                                                  {"Lexicon_Example", dict.example},
                                                                  {"Lexicon_Count", "3"}};
  for (const auto& [key, text] : shown) {
    SCOPED_TRACE(key);
    const auto* label = page->findChild<QLabel*>(QString::fromLatin1(key));
    // The format has to be checked as well as the text: text() returns the raw string even when a
    // label renders it as rich text, which QLabel's default format does for strings that look like
    // markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), text);
  }
  EXPECT_EQ(page->errorBanner()->textFormat(), Qt::PlainText);
  EXPECT_EQ(page->progressLabel()->textFormat(), Qt::PlainText);
}

TEST_F(LexiconImportViewTest, ImportShowsProgressPerBatchAndTheCountInTheAlert) {
  const auto path = writeScel("big.scel", dictionaryOf(1234, ""));
  choose(path);
  EXPECT_EQ(previewValue("Lexicon_Category"), "-");
  EXPECT_EQ(previewValue("Lexicon_Example"), "-");
  EXPECT_EQ(previewValue("Lexicon_Count"), "1234");
  // Batches hold 500 words, so 1234 words give two full batches and one of 234, with a line after
  // each and one at the start.
  EXPECT_EQ(import(), (std::vector<std::string>{"0 / 1234", "500 / 1234", "1000 / 1234", "1234 / 1234"}));
  EXPECT_EQ(chineseRows(), 1234);
  ASSERT_NE(page->alert(), nullptr);
  EXPECT_EQ(page->alert()->windowTitle().toStdString(), "Import Complete");
  EXPECT_EQ(page->alert()->text().toStdString(), "1234 words were imported.");
  page->alert()->buttons().front()->click();
  // The alert goes away through the event loop, not within the click, so the page's state is
  // checked only after this wait.
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->alert() == nullptr; }, 5000));
  EXPECT_FALSE(page->previewCard()->isVisibleTo(page.get()));
  EXPECT_FALSE(page->progressCard()->isVisibleTo(page.get()));
  EXPECT_EQ(banner(), "");
  EXPECT_TRUE(page->chooserButton()->isEnabled());

  // Words already in the lexicon still count.
  choose(path);
  import();
  ASSERT_NE(page->alert(), nullptr);
  EXPECT_EQ(page->alert()->text().toStdString(), "1234 words were imported.");
  EXPECT_EQ(chineseRows(), 1234);
}

TEST_F(LexiconImportViewTest, ARolledBackBatchGivesThePartialAlertAndNothingWrittenTheBanner) {
  // Word 700 lies in the second batch, words 500 to 999. That batch is lost as a whole, leaving
  // 500 + 234 = 734; had only the refused word been skipped, 1233 would remain.
  const ScelDict dict = dictionaryOf(1234);
  harness.fixture.database().execute("CREATE TRIGGER refuse_one BEFORE INSERT ON chinese_table WHEN NEW.word = '" +
                                     dict.words[700].word + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  choose(writeScel("big.scel", dict));
  import();
  ASSERT_NE(page->alert(), nullptr);
  EXPECT_EQ(page->alert()->text().toStdString(),
            "734 of 1234 words were imported; the rest could not be written.");
  EXPECT_EQ(chineseRows(), 734);
  page->alert()->buttons().front()->click();

  ScelDict small = dictionaryOf(3);
  // One refused word in a batch of three takes the other two with it, so nothing is written and
  // the banner appears instead of an alert.
  small.words[0] = dict.words[700];
  choose(writeScel("small.scel", small));
  import();
  EXPECT_EQ(page->alert(), nullptr);
  EXPECT_EQ(banner(), "No word could be written to the lexicon.");
  EXPECT_TRUE(page->chooserButton()->isEnabled());
}

TEST_F(LexiconImportViewTest, LeavingThePageDoesNotStopTheImport) {
  choose(writeScel("big.scel", dictionaryOf(1234)));
  page->importButton()->click();
  // This page uses the fixture's workers, so destroying it leaves the import running. The row
  // count is the only sign of progress left to wait for.
  page.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return chineseRows() == 1234; }, 30000));
  QTest::qWait(100);  // the page's queued reports find it gone
}

TEST_F(LexiconImportViewTest, TheImportEndsBeforeItsLexiconGoes) {
  // 20000 words make 40 batches, enough for the page to be closed while the import is still under
  // way.
  const ScelDict dict = dictionaryOf(20000);
  const auto path = writeScel("large.scel", dict);
  struct Case {
    std::string name;
    bool pageWorkers;  // else the host's, which end with the host
  };
  for (const Case& c : {Case{"closing a page with workers of its own", true},
                        Case{"closing the page, then the host", false}}) {
    SCOPED_TRACE(c.name);
    harness.fixture.database().execute("DELETE FROM chinese_table");
    // The lexicon as the host keeps it: owned elsewhere, lent to the page.
    auto lexicon = harness.makeRepository();
    bool lent = true;
    // The deleter frees nothing; it only notes that the last copy is gone. The lexicon still
    // belongs to the local variable, so the test can tell when page and workers have let go of it.
    std::shared_ptr<PinyinRepository> loan(lexicon.get(), [&lent](PinyinRepository*) { lent = false; });
    page = makePage(std::move(loan), c.pageWorkers);
    choose(path);
    page->importButton()->click();
    // Leaving the first line means that at least one batch has been reported, so the import is cut
    // off in the middle and not before it starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->progressLabel()->text() != QStringLiteral("0 / 20000"); }, 30000));
    page.reset();
    if (!c.pageWorkers) workers.reset();
    // Every hold of the lexicon went with the worker that used it.
    EXPECT_FALSE(lent);
    // Holds the test back if the check above failed: the lexicon and the flag must not go while a
    // worker still has the loan.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lent; }, 60000));
    lexicon.reset();
    // Whole batches only, and the rest was not written.
    const auto written = chineseRows();
    // 1500 rows would pass, while 1600 would mean that part of a batch was kept. A total below
    // 20000 shows that the import was stopped and not simply waited for.
    EXPECT_EQ(written % 500, 0);
    EXPECT_LT(written, 20000);
    // Taking the write lock succeeds only if no transaction was left open by the stopped import.
    // The rollback gives the lock back for the next round.
    EXPECT_TRUE(harness.fixture.database().execute("BEGIN IMMEDIATE"));
    harness.fixture.database().execute("ROLLBACK");
    QTest::qWait(50);  // the reports queued for the page find it gone
    // The host case dropped the shared workers, and a null pointer would make a later page create
    // its own.
    workers = std::make_shared<LexiconImportWorkers>();
  }
}

TEST_F(LexiconImportViewTest, Screenshots) {
  const auto path = writeScel("big.scel", dictionaryOf(1234));
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    const QString suffix = QString::fromLatin1(language);
    // A new page for each language, made after the switch. The second round imports words that are
    // already stored, which still ends in an alert to dismiss.
    page = makePage();
    choose(path);
    saveScreenshot(*page, QStringLiteral("lexicon-import-preview-%1.png").arg(suffix));
    page->importButton()->click();
    saveScreenshot(*page, QStringLiteral("lexicon-import-progress-%1.png").arg(suffix));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isProcessing(); }, 30000));
    page->alert()->buttons().front()->click();
    choose((files / "missing.scel").string());
    saveScreenshot(*page, QStringLiteral("lexicon-import-error-%1.png").arg(suffix));

    auto pages = services();
    pages.pages.lexicon = [this] { return repository; };
    pages.pages.syllables = PinyinValidator::shared();
    installation->installed = true;
    ContentView window(std::move(pages), SettingsTab::lexicon);
    window.resize(1000, 800);
    window.show();
    QApplication::processEvents();
    // Found by object name, then cast, to make sure that the settings window holds the real import
    // page and not another widget of that name.
    EXPECT_NE(dynamic_cast<LexiconImportView*>(window.findChild<QWidget*>(QStringLiteral("lexicon-import"))), nullptr);
    saveScreenshot(window, QStringLiteral("settings-lexicon-%1.png").arg(suffix));
  }
  // Other tests in this process compare English texts, so the language is put back.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
