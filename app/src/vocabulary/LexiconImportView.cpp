/*
 * Lets the user pick a dictionary file, previews its metadata and imports its words into the
 * lexicon repository. openFile reads and parses on a detached thread, finishReading stores the
 * dictionary or shows an error, and startImport moves the words to a worker thread that reports
 * progress until finishImport. Both threads reach the widgets only through postToPage, which
 * queues the work for the main thread. isReading_ and isProcessing_ keep the two stages from
 * overlapping, and refresh() derives from them and parsedDict_ what is shown and enabled, so it
 * has to follow a change to any of them.
 */
#include "mivela/app/vocabulary/LexiconImportView.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mivela/app/HostText.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/SCELParser.h"
#include "mivela/lexicon/SogouBinParser.h"
#include "mivela/lexicon/TxtLexiconParser.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {

namespace {

// The order has to match the values array in refresh(), which fills the labels by index. Each key
// is both the caption's text key and the object name of the value label.
constexpr const char* kPreviewKeys[5] = {"Lexicon_Name", "Lexicon_Category", "Lexicon_Description",
                                         "Lexicon_Example", "Lexicon_Count"};

// Runs `block` on the main thread later, unless `page` is gone by then.
void postToPage(QPointer<LexiconImportView> page, std::function<void(LexiconImportView&)> block) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [page, block = std::move(block)] {
        // The pointer is tested on the main thread, where widgets are destroyed, so the page
        // cannot vanish between the test and the call.
        if (page) block(*page);
      },
      Qt::QueuedConnection);
}

QFrame* card(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setAutoFillBackground(true);
  frame->setBackgroundRole(QPalette::Base);
  // The rule selects by object name because QLabel derives from QFrame: a plain QFrame rule would
  // also give the labels inside the card a background and round corners.
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: palette(base); border-radius: 16px; }")
                           .arg(QString::fromLatin1(name)));
  return frame;
}

QPushButton* actionButton(const QString& text, const char* symbol, const char* colour, QWidget* parent) {
  auto* button = new QPushButton(symbolIcon(QString::fromLatin1(symbol), 16, Qt::white), text, parent);
  button->setProperty("symbol", QString::fromLatin1(symbol));
  button->setAccessibleName(text);
  button->setToolTip(text);
  button->setMinimumHeight(40);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                       "border-radius: 12px; padding: 8px; } "
                                       "QPushButton:disabled { background: #a0a0a0; }")
                            .arg(QString::fromLatin1(colour)));
  return button;
}

// Changes only ASCII letters, independent of the locale, so the bytes of UTF-8 characters pass
// through untouched.
std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

// Gives the extension in lower case without its dot: "Words.TXT" yields "txt", and a name without
// an extension yields an empty string.
std::string extensionOf(const std::string& path) {
  std::string extension = lowercased(std::filesystem::path(path).extension().string());
  if (!extension.empty()) extension.erase(0, 1);
  return extension;
}

constexpr std::uintmax_t kMebibyte = 1024 * 1024;

// An open file, closed when it goes. Opened without waiting: the open of a
// FIFO or of some devices waits for a peer, which may never come.
struct OpenFile {
  // O_CLOEXEC keeps the descriptor out of programs the process starts, and O_NOCTTY keeps a
  // terminal opened by mistake from becoming the controlling one.
  explicit OpenFile(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time, perhaps after its number had gone to
  // another file.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

}  // namespace

LexiconFileLimit lexiconFileLimit(const std::string& path) {
  const std::string extension = extensionOf(path);
  // Far above any dictionary of these kinds, and small enough that reading
  // one whole, with the words it yields, stays within a few hundred MB.
  if (extension == "txt") return {.format = "txt", .bytes = 32 * kMebibyte};
  if (extension == "bin") return {.format = "bin", .bytes = 32 * kMebibyte};
  // Any other extension, or none, counts as scel, the same fallback that readLexiconFile uses to
  // choose its parser.
  return {.format = "scel", .bytes = 32 * kMebibyte};
}

// Reads the whole file into memory within the limit and hands it to the parser for its extension.
// The outcome is a dictionary, an error text or the tooLarge flag; a result with none of them is
// reported by finishReading as a general parsing failure.
LexiconFileRead readLexiconFile(const std::string& path, const std::unordered_set<std::string>& syllables) {
  // Takes errno at the moment it is called, so it has to follow the failed system call directly,
  // before another call can overwrite the value.
  const auto failed = [] { return LexiconFileRead{.dictionary = std::nullopt, .error = std::strerror(errno)}; };
  const std::uintmax_t limit = lexiconFileLimit(path).bytes;
  const OpenFile file(path);
  if (file.fd < 0) return failed();
  struct stat status {};
  // Asks the open descriptor and not the path, so the checks concern the very file that is read,
  // even if the path is replaced in the meantime.
  if (::fstat(file.fd, &status) != 0) return failed();
  // A FIFO, a terminal or a device can keep its reader waiting for good.
  if (!S_ISREG(status.st_mode)) return {.dictionary = std::nullopt, .error = "Not a regular file"};
  // A file of exactly the limit, 32 * 1048576 = 33554432 bytes, still passes; one byte more is
  // refused before anything is read.
  if (static_cast<std::uintmax_t>(status.st_size) > limit) {
    return {.dictionary = std::nullopt, .error = std::nullopt, .tooLarge = true};
  }
  // Never more than the limit, also from a file that grows meanwhile.
  std::vector<std::uint8_t> bytes;
  // The size has passed the check above, so this reserves no more than the limit.
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  std::uint8_t buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the call before it read anything; the read is simply repeated.
      if (errno == EINTR) continue;
      return failed();
    }
    if (got == 0) break;
    // Tested before the chunk is added, so the vector never holds more than the limit.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      return {.dictionary = std::nullopt, .error = std::nullopt, .tooLarge = true};
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string extension = extensionOf(path);
  if (extension == "txt") return {.dictionary = TxtLexiconParser::parse(bytes, name, syllables), .error = std::nullopt};
  if (extension == "bin") return {.dictionary = SogouBinParser::parse(bytes, name, syllables), .error = std::nullopt};
  return {.dictionary = SCELParser::parse(bytes), .error = std::nullopt};
}

// Closes the gate to detached readings, then ends the import threads. Readings are not waited for,
// while each import thread is joined, so destruction lasts until the running imports have
// returned.
LexiconImportWorkers::~LexiconImportWorkers() {
  {
    // A reading delivering now finishes first; none delivers after.
    const std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }
  // All threads are asked to stop before the first join, so they wind down side by side and not
  // one after another.
  for (auto& worker : workers_) worker.thread.request_stop();
  for (auto& worker : workers_) worker.thread.join();
}

// Runs the work on a thread that the destructor stops and joins. The list of workers has no lock
// of its own, so calls must not overlap each other or the destruction.
void LexiconImportWorkers::start(std::function<void(std::stop_token)> work) {
  // The threads that have ended go first.
  workers_.remove_if([](Worker& worker) {
    // The acquire load pairs with the release store at the end of the thread. Once it reads true
    // the work is over, and the join waits only for the thread to return.
    if (!worker.ended->load(std::memory_order_acquire)) return false;
    worker.thread.join();
    return true;
  });
  // List entry and thread share the flag, which has to exist before the thread starts and the
  // entry is complete.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{.ended = ended,
                            .thread = std::jthread([ended, work = std::move(work)](std::stop_token stop) mutable {
                              work(stop);
                              // What the work held goes before the thread counts as ended.
                              work = nullptr;
                              ended->store(true, std::memory_order_release);
                            })});
}

// Runs the reading on a detached thread, so that a slow file cannot hold up the destruction of the
// workers. The function it returns is called on that same thread with the gate's mutex held: it
// has to be short and must not destroy the workers, whose destructor takes the same mutex.
void LexiconImportWorkers::startReading(std::function<std::function<void()>()> read) {
  std::thread([gate = gate_, read = std::move(read)]() mutable {
    std::function<void()> deliver = read();
    // Frees what the reading captured before the lock is taken.
    read = nullptr;
    {
      const std::lock_guard lock(gate->mutex);
      if (gate->open && deliver) deliver();
    }
    // What the reading held goes on this thread too.
    deliver = nullptr;
  }).detach();
}

LexiconImportView::LexiconImportView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  // The repository and the syllables are required, and their absence throws before any widget is
  // built. Only the workers have a default.
  if (!services_.repository) throw std::invalid_argument("LexiconImportView needs the lexicon repository");
  if (!services_.syllables) throw std::invalid_argument("LexiconImportView needs the pinyin syllables");
  // Workers passed in and also held by the caller can carry an import on after this page has
  // closed; the page's own ones end with their last owner.
  if (!services_.workers) services_.workers = std::make_shared<LexiconImportWorkers>();
  setObjectName(QStringLiteral("lexicon-import"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  // The content follows the width of the scroll area, which lets the word-wrapped labels wrap
  // instead of scrolling sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setSpacing(20);
  column->setContentsMargins(16, 16, 16, 16);

  // Chooser card.
  auto* chooserCard = card(content, "chooser-card");
  auto* chooserLayout = new QVBoxLayout(chooserCard);
  chooserLayout->setSpacing(15);
  auto* symbol = new QLabel(chooserCard);
  symbol->setPixmap(symbolIcon(QStringLiteral("folder.badge.plus"), 60, QColor(0, 122, 255)).pixmap(60, 60));
  symbol->setProperty("symbol", QStringLiteral("folder.badge.plus"));
  symbol->setAlignment(Qt::AlignCenter);
  chooserLayout->addWidget(symbol);
  auto* hint = new QLabel(hostText("Select_SCEL_File_Desc"), chooserCard);
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignCenter);
  hint->setForegroundRole(QPalette::PlaceholderText);
  chooserLayout->addWidget(hint);
  chooser_ = actionButton(hostText("Select_SCEL_File"), "doc.text.magnifyingglass", "#007aff", chooserCard);
  chooser_->setObjectName(QStringLiteral("Select_SCEL_File"));
  connect(chooser_, &QPushButton::clicked, this, [this] { chooseFile(); });
  chooserLayout->addWidget(chooser_);
  column->addWidget(chooserCard);

  // Preview card.
  preview_ = card(content, "preview-card");
  auto* previewLayout = new QVBoxLayout(preview_);
  previewLayout->setSpacing(12);
  auto* heading = new QLabel(hostText("Lexicon_Metadata"), preview_);
  QFont headingFont = heading->font();
  headingFont.setBold(true);
  heading->setFont(headingFont);
  previewLayout->addWidget(heading);
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(hostText(kPreviewKeys[i]), preview_);
    label->setForegroundRole(QPalette::PlaceholderText);
    previewValues_[i] = new QLabel(preview_);
    previewValues_[i]->setObjectName(QString::fromLatin1(kPreviewKeys[i]));
    // The values come from the file: shown as they are, never as markup.
    previewValues_[i]->setTextFormat(Qt::PlainText);
    previewValues_[i]->setWordWrap(true);
    previewValues_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QVBoxLayout;
    row->setSpacing(4);
    row->addWidget(label);
    row->addWidget(previewValues_[i]);
    previewLayout->addLayout(row);
  }
  importButton_ = actionButton(hostText("Start_Import"), "square.and.arrow.down", "#34c759", preview_);
  importButton_->setObjectName(QStringLiteral("Start_Import"));
  connect(importButton_, &QPushButton::clicked, this, [this] { startImport(); });
  previewLayout->addWidget(importButton_);
  column->addWidget(preview_);

  // Progress card.
  progressCard_ = card(content, "progress-card");
  auto* progressLayout = new QVBoxLayout(progressCard_);
  progressLayout->setSpacing(10);
  progressBar_ = new QProgressBar(progressCard_);
  // A fixed scale of 1000 steps: showProgress maps the share done onto it, so 64-bit word counts
  // never have to fit the bar's int range.
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(false);
  progressBar_->setValue(0);
  progressLayout->addWidget(progressBar_);
  progressLabel_ = new QLabel(progressCard_);
  progressLabel_->setTextFormat(Qt::PlainText);
  progressLabel_->setAlignment(Qt::AlignCenter);
  progressLabel_->setForegroundRole(QPalette::PlaceholderText);
  progressLayout->addWidget(progressLabel_);
  column->addWidget(progressCard_);

  // Error banner.
  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("error-banner"));
  // Carries the system's and the readers' texts.
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("QLabel { color: #d70015; background: rgba(255, 59, 48, 26); "
                                       "border-radius: 12px; padding: 12px; }"));
  column->addWidget(error_);
  column->addStretch(1);
  // Together with refresh() this sets the opening state, with banner, preview and progress hidden.
  // Both use the widgets made above and so come last.
  showError(std::nullopt);
  refresh();
}

void LexiconImportView::chooseFile() {
  QString path;
  // A chooser supplied by the services replaces the system dialog. An empty path means the user
  // cancelled, and the page keeps its present preview.
  if (services_.chooseFile) {
    path = services_.chooseFile(this);
  } else {
    path = QFileDialog::getOpenFileName(this, hostText("Select_SCEL_File"), QString(),
                                        QStringLiteral("Sogou (*.scel);;Text (*.txt);;* (*)"));
  }
  if (!path.isEmpty()) openFile(path);
}

void LexiconImportView::openFile(const QString& path) {
  if (isReading_ || isProcessing_) return;
  // The former dictionary goes before the new reading starts, so a failed file cannot leave the
  // old one on show and ready for import.
  parsedDict_.reset();
  showError(std::nullopt);
  isReading_ = true;
  refresh();
  // The reading holds all it uses: it may outlive the page and the workers.
  services_.workers->startReading([page = QPointer<LexiconImportView>(this), file = path.toStdString(),
                                   syllables = services_.syllables]() -> std::function<void()> {
    // Shared because std::function needs copyable closures: copies of the closure share one
    // result, and the dictionary itself is not copied on its way to the page.
    auto read = std::make_shared<LexiconFileRead>();
    try {
      *read = readLexiconFile(file, syllables->validSyllables());
    } catch (const std::bad_alloc&) {
      // Too little memory for this file: the page says so, the host goes on.
      *read = LexiconFileRead{.dictionary = std::nullopt, .error = std::strerror(ENOMEM)};
    }
    // Runs later on the main thread, where the result becomes a message. For a txt file over the
    // limit the arguments are "txt" and 33554432 / 1048576 = 32.
    const auto show = [read, file](LexiconImportView& view) {
      std::optional<QString> error;
      if (read->tooLarge) {
        const LexiconFileLimit limit = lexiconFileLimit(file);
        error = hostText("Lexicon_Too_Large",
                         std::vector<HostTextArgument>{QString::fromLatin1(limit.format.data(),
                                                                           static_cast<qsizetype>(limit.format.size())),
                                                       static_cast<std::int64_t>(limit.bytes / kMebibyte)});
      } else if (read->error) {
        error = hostText("Parsing_Failed") + QStringLiteral(": ") + QString::fromStdString(*read->error);
      }
      // Moves the dictionary out of the shared result, so this closure is good for one run.
      view.finishReading(std::move(read->dictionary), error);
    };
    // Delivery only queues the closure. It runs on the reading thread under the gate's mutex,
    // where touching widgets would be wrong and long work would hold up the destructor.
    return [page, show] { postToPage(page, show); };
  });
}

// Ends the reading on the main thread. Only a dictionary with at least one word is stored and
// opens the preview; an error text, a missing dictionary and an empty one each lead to a banner.
void LexiconImportView::finishReading(std::optional<ScelDict> dict, std::optional<QString> error) {
  isReading_ = false;
  if (error) {
    showError(error);
  } else if (!dict) {
    showError(hostText("Parsing_Failed"));
  } else if (dict->words.empty()) {
    showError(hostText("Lexicon_Empty"));
  } else {
    // The count is taken before the move and kept apart, because startImport later empties the
    // word list.
    wordCount_ = dict->words.size();
    parsedDict_ = std::move(dict);
  }
  refresh();
}

// Starts the import of the previewed words on a worker thread. It needs a parsed dictionary, and
// isProcessing_ is set before anything else so that a second call returns at once.
void LexiconImportView::startImport() {
  if (!parsedDict_ || isProcessing_) return;
  isProcessing_ = true;
  showError(std::nullopt);
  const auto total = static_cast<std::int64_t>(wordCount_);
  showProgress(0, total);
  // The words move to the import: the preview keeps only their number.
  std::vector<LexiconImportWord> words;
  words.reserve(parsedDict_->words.size());
  for (auto& word : parsedDict_->words) {
    words.push_back(
        LexiconImportWord{.word = std::move(word.word), .pinyin = std::move(word.pinyin), .frequency = word.frequency});
  }
  // Drops the entries whose strings were moved away. refresh() shows wordCount_ and not the size
  // of this list, so the preview still gives the full number.
  parsedDict_->words = {};
  refresh();
  services_.workers->start([page = QPointer<LexiconImportView>(this), repository = services_.repository,
                            words = std::move(words), total](std::stop_token stop) {
    // Runs on the worker thread and calls the progress function with the counts so far. The stop
    // token passes on the request made by the destructor of the workers.
    const std::int64_t imported = repository->importLexiconWords(
        words,
        [page](std::int64_t processed, std::int64_t all) {
          postToPage(page, [processed, all](LexiconImportView& view) { view.showProgress(processed, all); });
        },
        stop);
    // Queued after the last progress report, so it is applied after it.
    postToPage(page, [imported, total](LexiconImportView& view) { view.finishImport(imported, total); });
  });
}

void LexiconImportView::showProgress(std::int64_t processed, std::int64_t total) {
  // A total of zero gives 0 instead of a division by zero. With 300 of 1200 words the fraction is
  // 0.25, which sets the bar to 250 of 1000.
  const double fraction = total > 0 ? static_cast<double>(processed) / static_cast<double>(total) : 0.0;
  progressLabel_->setText(QStringLiteral("%1 / %2").arg(processed).arg(total));
  progressBar_->setValue(static_cast<int>(fraction * progressBar_->maximum()));
}

// Ends the import on the main thread. Of 1200 words, 0 written gives the error banner without an
// alert, 900 the partial message and 1200 the success message.
void LexiconImportView::finishImport(std::int64_t imported, std::int64_t total) {
  importedCount_ = imported;
  isProcessing_ = false;
  if (imported == 0 && total > 0) {
    // Nothing could be written: no success to report.
    showError(hostText("Import_Failed"));
    refresh();
    return;
  }
  refresh();
  const QString message = imported < total
                              ? hostText("Import_Partial_Desc", std::vector<HostTextArgument>{imported, total})
                              : hostText("Import_Success_Desc", std::vector<HostTextArgument>{imported});
  alert_ = new QMessageBox(QMessageBox::Information, hostText("Import_Success"), message, QMessageBox::NoButton, this);
  alert_->setObjectName(QStringLiteral("import-alert"));
  alert_->setTextFormat(Qt::PlainText);
  auto* ok = alert_->addButton(hostText("OK"), QMessageBox::AcceptRole);
  alert_->setDefaultButton(ok);
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert_, &QMessageBox::finished, this, [this] { closeAlert(); });
  // open() returns at once and does not wait for an answer, so the clean-up hangs on the finished
  // signal. Until then the dictionary stays on show behind the alert.
  alert_->open();
}

// Returns the page to its state before a file was chosen: without parsedDict_ refresh() hides the
// preview, and the chooser is ready for the next file.
void LexiconImportView::closeAlert() {
  parsedDict_.reset();
  wordCount_ = 0;
  progressBar_->setValue(0);
  progressLabel_->clear();
  isProcessing_ = false;
  refresh();
}

// No value clears the text and hides the banner, so it takes up no room in the column.
void LexiconImportView::showError(const std::optional<QString>& message) {
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
}

// Brings the widgets in line with the state and changes none of it, so it can be called as often
// as needed. While an import runs, the progress card takes the place of the import button.
void LexiconImportView::refresh() {
  chooser_->setEnabled(!isProcessing_ && !isReading_);
  preview_->setVisible(parsedDict_.has_value());
  if (parsedDict_) {
    // Same order as kPreviewKeys.
    const std::string values[5] = {parsedDict_->name, parsedDict_->category, parsedDict_->description,
                                   parsedDict_->example, std::to_string(wordCount_)};
    for (int i = 0; i < 5; ++i) {
      // A dash marks a field the file left empty, so its caption does not stand over a blank line.
      previewValues_[i]->setText(values[i].empty() ? QStringLiteral("-") : QString::fromStdString(values[i]));
    }
  }
  importButton_->setVisible(!isProcessing_);
  progressCard_->setVisible(isProcessing_);
}

}  // namespace mivela
