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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

constexpr const char* kPreviewKeys[5] = {"Lexicon_Name", "Lexicon_Category", "Lexicon_Description",
                                         "Lexicon_Example", "Lexicon_Count"};

// Runs `block` on the main thread later, unless `page` is gone by then.
void postToPage(QPointer<LexiconImportView> page, std::function<void(LexiconImportView&)> block) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [page, block = std::move(block)] {
        if (page) block(*page);
      },
      Qt::QueuedConnection);
}

QFrame* card(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setAutoFillBackground(true);
  frame->setBackgroundRole(QPalette::Base);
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

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

}  // namespace

LexiconFileRead readLexiconFile(const std::string& path, const std::unordered_set<std::string>& syllables) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {.dictionary = std::nullopt, .error = std::strerror(errno)};
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {.dictionary = std::nullopt, .error = std::strerror(errno)};
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  std::string extension = lowercased(file.extension().string());
  if (!extension.empty()) extension.erase(0, 1);
  if (extension == "txt") return {.dictionary = TxtLexiconParser::parse(bytes, name, syllables), .error = std::nullopt};
  if (extension == "bin") return {.dictionary = SogouBinParser::parse(bytes, name, syllables), .error = std::nullopt};
  return {.dictionary = SCELParser::parse(bytes), .error = std::nullopt};
}

LexiconImportView::LexiconImportView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  if (!services_.repository) throw std::invalid_argument("LexiconImportView needs the lexicon repository");
  if (!services_.syllables) throw std::invalid_argument("LexiconImportView needs the pinyin syllables");
  setObjectName(QStringLiteral("lexicon-import"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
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
  progressBar_->setRange(0, 1000);
  progressBar_->setTextVisible(false);
  progressBar_->setValue(0);
  progressLayout->addWidget(progressBar_);
  progressLabel_ = new QLabel(progressCard_);
  progressLabel_->setAlignment(Qt::AlignCenter);
  progressLabel_->setForegroundRole(QPalette::PlaceholderText);
  progressLayout->addWidget(progressLabel_);
  column->addWidget(progressCard_);

  // Error banner.
  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("error-banner"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("QLabel { color: #d70015; background: rgba(255, 59, 48, 26); "
                                       "border-radius: 12px; padding: 12px; }"));
  column->addWidget(error_);
  column->addStretch(1);
  showError(std::nullopt);
  refresh();
}

void LexiconImportView::chooseFile() {
  QString path;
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
  parsedDict_.reset();
  showError(std::nullopt);
  isReading_ = true;
  refresh();
  std::thread([page = QPointer<LexiconImportView>(this), file = path.toStdString(), syllables = services_.syllables] {
    auto read = readLexiconFile(file, syllables->validSyllables());
    postToPage(page, [read = std::move(read)](LexiconImportView& view) mutable {
      std::optional<QString> error;
      if (read.error) error = hostText("Parsing_Failed") + QStringLiteral(": ") + QString::fromStdString(*read.error);
      view.finishReading(std::move(read.dictionary), error);
    });
  }).detach();
}

void LexiconImportView::finishReading(std::optional<ScelDict> dict, std::optional<QString> error) {
  isReading_ = false;
  if (error) {
    showError(error);
  } else if (!dict) {
    showError(hostText("Parsing_Failed"));
  } else if (dict->words.empty()) {
    showError(hostText("Lexicon_Empty"));
  } else {
    parsedDict_ = std::move(dict);
  }
  refresh();
}

void LexiconImportView::startImport() {
  if (!parsedDict_ || isProcessing_) return;
  isProcessing_ = true;
  showError(std::nullopt);
  const auto total = static_cast<std::int64_t>(parsedDict_->words.size());
  showProgress(0, total);
  std::vector<LexiconImportWord> words;
  words.reserve(parsedDict_->words.size());
  for (const auto& word : parsedDict_->words) {
    words.push_back(LexiconImportWord{.word = word.word, .pinyin = word.pinyin, .frequency = word.frequency});
  }
  refresh();
  std::thread([page = QPointer<LexiconImportView>(this), repository = services_.repository,
               words = std::move(words), total] {
    const std::int64_t imported =
        repository->importLexiconWords(words, [page](std::int64_t processed, std::int64_t all) {
          postToPage(page, [processed, all](LexiconImportView& view) { view.showProgress(processed, all); });
        });
    // Queued after the last progress report, so it is applied after it.
    postToPage(page, [imported, total](LexiconImportView& view) { view.finishImport(imported, total); });
  }).detach();
}

void LexiconImportView::showProgress(std::int64_t processed, std::int64_t total) {
  const double fraction = total > 0 ? static_cast<double>(processed) / static_cast<double>(total) : 0.0;
  progressLabel_->setText(QStringLiteral("%1 / %2").arg(processed).arg(total));
  progressBar_->setValue(static_cast<int>(fraction * progressBar_->maximum()));
}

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
  auto* ok = alert_->addButton(hostText("OK"), QMessageBox::AcceptRole);
  alert_->setDefaultButton(ok);
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert_, &QMessageBox::finished, this, [this] { closeAlert(); });
  alert_->open();
}

void LexiconImportView::closeAlert() {
  parsedDict_.reset();
  progressBar_->setValue(0);
  progressLabel_->clear();
  isProcessing_ = false;
  refresh();
}

void LexiconImportView::showError(const std::optional<QString>& message) {
  error_->setText(message.value_or(QString()));
  error_->setVisible(message.has_value());
}

void LexiconImportView::refresh() {
  chooser_->setEnabled(!isProcessing_ && !isReading_);
  preview_->setVisible(parsedDict_.has_value());
  if (parsedDict_) {
    const std::string values[5] = {parsedDict_->name, parsedDict_->category, parsedDict_->description,
                                   parsedDict_->example, std::to_string(parsedDict_->words.size())};
    for (int i = 0; i < 5; ++i) {
      previewValues_[i]->setText(values[i].empty() ? QStringLiteral("-") : QString::fromStdString(values[i]));
    }
  }
  importButton_->setVisible(!isProcessing_);
  progressCard_->setVisible(isProcessing_);
}

}  // namespace mivela
