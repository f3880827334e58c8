#pragma once
// The history of texts the user copies, newest first, kept in the shared
// defaults. While monitoring, the pasteboard's change count is polled on the
// main queue; every new plain text moves to the front of the history. Used on
// the main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/ClipboardItem.h"
#include "mivela/platform/Clock.h"

namespace mivela {

class MainQueue;
class Pasteboard;
class UserDefaults;
class WorkItem;

class ClipboardManager {
 public:
  static constexpr std::size_t maxHistoryCount = 200;
  static constexpr std::string_view clipboardHistoryKey = "clipboardHistory";
  static constexpr std::string_view lastChangeCountKey = "lastClipboardChangeCount";

  ClipboardManager(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Pasteboard> pasteboard,
                   MainQueue& mainQueue, std::shared_ptr<Clock> clock);
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  // Polls once without calling `onChange`, then every `interval` seconds,
  // calling `onChange` after each poll that changed the history. Replaces a
  // running poll.
  void startMonitoring(std::function<void()> onChange, double interval);
  void stopMonitoring();
  bool isMonitoring() const { return timer_ != nullptr; }

  // The plain texts put on the pasteboard since the change count last seen,
  // in item order; empty when nothing changed or the content is concealed.
  std::vector<std::string> readNewPasteboardStrings();
  // Records `strings` (one poll's texts) at the front of the history. True
  // when the history changed.
  bool importItems(const std::vector<std::string>& strings);

  std::vector<ClipboardItem> loadHistory() const;
  void saveHistory(const std::vector<ClipboardItem>& items);
  void removeItem(std::string_view text);
  // Puts `text` on the pasteboard without recording it: the new change count
  // is remembered as seen. The history is not touched.
  void copyToPasteboard(const std::string& text);

  // Removes the stored history; the remembered change count stays.
  void clearHistory();

 private:
  bool poll();
  void scheduleTick();

  std::shared_ptr<UserDefaults> defaults_;
  std::shared_ptr<Pasteboard> pasteboard_;
  MainQueue& mainQueue_;
  std::shared_ptr<Clock> clock_;

  std::shared_ptr<WorkItem> timer_;
  Clock::Duration interval_{};
  std::function<void()> onChange_;
  // Ticks hold this weakly: a tick after the manager is gone does nothing.
  std::shared_ptr<ClipboardManager*> self_;
};

// The stored form of a history: UTF-8 JSON, an array of objects with exactly
// "text" and "timestamp" (seconds with fraction since 2001-01-01 UTC). An
// undecodable value decodes as nothing.
std::string encodeClipboardHistory(const std::vector<ClipboardItem>& items);
std::optional<std::vector<ClipboardItem>> decodeClipboardHistory(std::string_view bytes);

}  // namespace mivela
