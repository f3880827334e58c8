#include "mivela/platform/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <chrono>

namespace mivela {

namespace {

std::int64_t millisecondsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

QtPasteboard::QtPasteboard(QClipboard* clipboard)
    : clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()), changeCount_(millisecondsNow()) {
  connection_ = QObject::connect(clipboard_, &QClipboard::dataChanged, [this] { ++changeCount_; });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(connection_); }

std::vector<std::string> QtPasteboard::types() const {
  std::vector<std::string> types;
  if (const QMimeData* data = clipboard_->mimeData()) {
    for (const QString& format : data->formats()) types.push_back(format.toStdString());
  }
  return types;
}

std::vector<std::optional<std::string>> QtPasteboard::plainTextItems() const {
  // A QClipboard holds one item; its text is the plain-text item.
  const QMimeData* data = clipboard_->mimeData();
  if (!data || data->formats().isEmpty()) return {};
  if (!data->hasText()) return {std::nullopt};
  return {data->text().toStdString()};
}

void QtPasteboard::clearAndPutPlainText(const std::string& text) {
  const std::int64_t before = changeCount_;
  clipboard_->setText(QString::fromStdString(text));
  // Some platforms report our own write later or not at all; count it once.
  if (changeCount_ == before) ++changeCount_;
}

}  // namespace mivela
