#pragma once
// The page that adds the words of a dictionary file (a ".scel" cell
// dictionary, a ".bin" backup or a ".txt" word list) to the lexicon: the
// user picks one file, the page reads it on a worker and shows what it found,
// and on request writes the words through the repository's bulk import on a
// worker, with a progress bar and a closing alert. Main thread; results of
// the workers reach the page only while it exists. The workers belong to a
// LexiconImportWorkers: the host's keeps an import going when the page
// closes, a page without one stops its import when it closes.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "mivela/lexicon/ScelDict.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace mivela {

class PinyinRepository;
class PinyinValidator;

// The threads that read dictionary files and import them, each on its own.
// Destroying the set asks every import to stop before its next batch (the
// batch being written is committed or rolled back first) and waits for every
// import thread, so whatever an import uses must outlive the set. A reading
// thread is never waited for: a read can block for good (a file on a hung
// network mount), so a reading owns everything it uses, and what it hands on
// is delivered only while the set exists. Main thread.
class LexiconImportWorkers {
 public:
  LexiconImportWorkers() = default;
  ~LexiconImportWorkers();
  LexiconImportWorkers(const LexiconImportWorkers&) = delete;
  LexiconImportWorkers& operator=(const LexiconImportWorkers&) = delete;

  // Runs `work` on a new thread; it should return soon after a stop request.
  void start(std::function<void(std::stop_token)> work);
  // Runs `read` on a new thread that no one waits for. What `read` returns
  // is then called on that thread, unless the set is gone by then: it never
  // runs once the destructor has returned.
  void startReading(std::function<std::function<void()>()> read);

 private:
  struct Worker {
    std::shared_ptr<std::atomic<bool>> ended;
    std::jthread thread;
  };
  // Open while the set exists; a reading delivers under its lock.
  struct Gate {
    std::mutex mutex;
    bool open = true;
  };
  std::list<Worker> workers_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

class LexiconImportView : public QWidget {
 public:
  struct Services {
    std::shared_ptr<PinyinRepository> repository;  // required
    // The syllables that pinyin written in a file is checked against; required.
    std::shared_ptr<const PinyinValidator> syllables;
    // Asks the user for one file; an empty path when none was chosen. Null:
    // a QFileDialog with the cell-dictionary, text and all-files filters.
    std::function<QString(QWidget* parent)> chooseFile = nullptr;
    // Where the page's reading and importing run. Null: a set of the page's
    // own, so that closing the page stops its import and waits for it.
    std::shared_ptr<LexiconImportWorkers> workers = nullptr;
  };

  explicit LexiconImportView(Services services, QWidget* parent = nullptr);

  // Reads `path` as the chooser would have returned it.
  void openFile(const QString& path);
  // The chooser button's action.
  void chooseFile();
  // The import button's action.
  void startImport();

  QPushButton* chooserButton() const { return chooser_; }
  QPushButton* importButton() const { return importButton_; }
  QFrame* previewCard() const { return preview_; }
  QFrame* progressCard() const { return progressCard_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QLabel* progressLabel() const { return progressLabel_; }
  QLabel* errorBanner() const { return error_; }
  // The closing alert while it is shown.
  QMessageBox* alert() const { return alert_; }
  const std::optional<ScelDict>& parsedDict() const { return parsedDict_; }
  bool isReading() const { return isReading_; }
  bool isProcessing() const { return isProcessing_; }
  std::int64_t importedCount() const { return importedCount_; }

 private:
  void showError(const std::optional<QString>& message);
  void finishReading(std::optional<ScelDict> dict, std::optional<QString> error);
  void showProgress(std::int64_t processed, std::int64_t total);
  void finishImport(std::int64_t imported, std::int64_t total);
  void closeAlert();
  void refresh();

  Services services_;
  std::optional<ScelDict> parsedDict_;
  // The shown dictionary's number of words; its words go to the import.
  std::size_t wordCount_ = 0;
  bool isReading_ = false;
  bool isProcessing_ = false;
  std::int64_t importedCount_ = 0;

  QPushButton* chooser_;
  QFrame* preview_;
  QLabel* previewValues_[5];
  QPushButton* importButton_;
  QFrame* progressCard_;
  QProgressBar* progressBar_;
  QLabel* progressLabel_;
  QLabel* error_;
  QPointer<QMessageBox> alert_;
};

// The reader for a file name: "txt" the word-list reader, "bin" the backup
// reader, anything else (no extension included) the cell-dictionary reader.
// The file's bytes are read here, and only when the file is no larger than
// the reader's limit (lexiconFileLimit): a larger one is refused with
// `tooLarge` before any of it is read. An unreadable file gives `error` the
// system's reason, and anything but a regular file (a FIFO, a device, a
// folder) is refused unread with "Not a regular file", as its read could
// wait for good. Pinyin written in the file is checked against `syllables`.
struct LexiconFileRead {
  std::optional<ScelDict> dictionary;
  std::optional<std::string> error;
  bool tooLarge = false;
};
LexiconFileRead readLexiconFile(const std::string& path, const std::unordered_set<std::string>& syllables);

// The largest file, in bytes, that the reader of a file name's extension is
// given, and how the page names that reader's files ("txt", "bin", "scel").
struct LexiconFileLimit {
  std::string_view format;
  std::uintmax_t bytes = 0;
};
LexiconFileLimit lexiconFileLimit(const std::string& path);

}  // namespace mivela
