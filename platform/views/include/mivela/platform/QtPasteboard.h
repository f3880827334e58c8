#pragma once
// The system clipboard through QClipboard. Types are the MIME formats of the
// clipboard's data; the change count rises on every dataChanged signal and on
// our own writes, and starts at the clock in milliseconds so a count stored by
// an earlier run is never met again by chance. Create and use on the GUI thread.

#include <QObject>
#include <atomic>
#include <cstdint>

#include "mivela/platform/Pasteboard.h"

class QClipboard;

namespace mivela {

class QtPasteboard final : public Pasteboard {
 public:
  // Null `clipboard` means the application's clipboard.
  explicit QtPasteboard(QClipboard* clipboard = nullptr);
  ~QtPasteboard() override;
  QtPasteboard(const QtPasteboard&) = delete;
  QtPasteboard& operator=(const QtPasteboard&) = delete;

  std::int64_t changeCount() const override { return changeCount_; }
  std::vector<std::string> types() const override;
  std::vector<std::optional<std::string>> plainTextItems() const override;
  void clearAndPutPlainText(const std::string& text) override;

 private:
  QClipboard* clipboard_;
  QMetaObject::Connection connection_;
  std::atomic<std::int64_t> changeCount_;
};

}  // namespace mivela
