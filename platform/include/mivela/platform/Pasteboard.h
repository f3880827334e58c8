#pragma once
// The system clipboard as the clipboard history sees it: a change count that
// rises with every new content, the content's types, and the plain text of
// each item. Used on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivela {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // Rises whenever the content changes, by anyone (our own writes included).
  virtual std::int64_t changeCount() const = 0;
  // Every type the current content carries (MIME types, or markers such as
  // "org.nspasteboard.ConcealedType").
  virtual std::vector<std::string> types() const = 0;
  // The plain text of each item in order; nothing for an item without text.
  virtual std::vector<std::optional<std::string>> plainTextItems() const = 0;
  // Replaces the content with one plain-text item.
  virtual void clearAndPutPlainText(const std::string& text) = 0;
};

// A pasteboard held in memory, for tests and for a process without a display.
class MemoryPasteboard final : public Pasteboard {
 public:
  std::int64_t changeCount() const override { return changeCount_; }
  std::vector<std::string> types() const override { return types_; }
  std::vector<std::optional<std::string>> plainTextItems() const override { return items_; }
  void clearAndPutPlainText(const std::string& text) override {
    setContent({text}, {"text/plain"});
  }

  // What another application's copy would leave: its items and types.
  void setContent(std::vector<std::optional<std::string>> items, std::vector<std::string> types) {
    items_ = std::move(items);
    types_ = std::move(types);
    ++changeCount_;
  }

 private:
  std::int64_t changeCount_ = 0;
  std::vector<std::string> types_;
  std::vector<std::optional<std::string>> items_;
};

}  // namespace mivela
