/*
 * Keeps a history of copied texts, newest first, as JSON in the user defaults. A timer on the main
 * queue compares the pasteboard's change count with the remembered one; a new count leads to
 * reading the strings, merging them into the history and, when something was merged, calling the
 * change callback. The history is not held in memory: merging or removing an item loads the list,
 * changes it and saves it whole.
 */
#include "mivela/lexicon/ClipboardManager.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

namespace {

constexpr std::string_view kConcealedType = "org.nspasteboard.ConcealedType";
// What password managers on Linux desktops put beside a copied secret.
constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";
// Seconds from 1970-01-01 to 2001-01-01 UTC: the stored times count from 2001.
constexpr double kReferenceDateOffset = 978'307'200.0;

double secondsSince2001(Clock::WallTime time) {
  using namespace std::chrono;
  // 978,307,260 seconds since 1970 become 60.0, one minute into 2001; earlier times come out
  // negative.
  return duration<double>(time.time_since_epoch()).count() - kReferenceDateOffset;
}

Clock::WallTime wallTimeFrom2001(double seconds) {
  using namespace std::chrono;
  return Clock::WallTime(duration_cast<Clock::WallTime::duration>(duration<double>(seconds + kReferenceDateOffset)));
}

}  // namespace

std::string encodeClipboardHistory(const std::vector<ClipboardItem>& items) {
  auto array = nlohmann::json::array();
  for (const ClipboardItem& item : items) {
    array.push_back({{"text", item.text}, {"timestamp", secondsSince2001(item.timestamp)}});
  }
  // Bytes that are not UTF-8 become U+FFFD; the library's default handler would throw instead.
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// All or nothing: one element without a string text and a numeric timestamp makes the whole result
// nullopt, which loadHistory turns into an empty list.
std::optional<std::vector<ClipboardItem>> decodeClipboardHistory(std::string_view bytes) {
  const auto json = nlohmann::json::parse(bytes, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<ClipboardItem> items;
  items.reserve(json.size());
  for (const auto& element : json) {
    if (!element.is_object()) return std::nullopt;
    const auto text = element.find("text");
    const auto timestamp = element.find("timestamp");
    if (text == element.end() || !text->is_string() || timestamp == element.end() || !timestamp->is_number()) {
      return std::nullopt;
    }
    items.push_back({text->get<std::string>(), wallTimeFrom2001(timestamp->get<double>())});
  }
  return items;
}

// self_ holds the raw pointer in a shared block, so a timer closure with a weak pointer to it can
// tell that the manager is gone.
ClipboardManager::ClipboardManager(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<Pasteboard> pasteboard,
                                   MainQueue& mainQueue, std::shared_ptr<Clock> clock)
    : defaults_(std::move(defaults)),
      pasteboard_(std::move(pasteboard)),
      mainQueue_(mainQueue),
      clock_(std::move(clock)),
      self_(std::make_shared<ClipboardManager*>(this)) {}

ClipboardManager::~ClipboardManager() { stopMonitoring(); }

void ClipboardManager::startMonitoring(std::function<void()> onChange, double interval) {
  stopMonitoring();
  onChange_ = std::move(onChange);
  // An interval of 0 is raised to 0.01, so the timer fires every 10 ms rather than without a
  // pause.
  interval_ = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(interval, 0.01)));
  // The result is dropped: texts imported by this first poll do not call onChange.
  poll();
  scheduleTick();
}

void ClipboardManager::stopMonitoring() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void ClipboardManager::scheduleTick() {
  std::weak_ptr<ClipboardManager*> weakSelf = self_;
  timer_ = mainQueue_.postAfter(interval_, [weakSelf] {
    const auto self = weakSelf.lock();
    if (!self) return;
    ClipboardManager& manager = **self;
    // stopMonitoring leaves timer_ null, so a tick that still arrives ends here and does not start
    // the chain again.
    if (!manager.timer_) return;
    const bool changed = manager.poll();
    // Rearmed before the callback, so a callback that calls stopMonitoring cancels the next tick;
    // in the other order the timer would start again behind it.
    manager.scheduleTick();
    if (changed && manager.onChange_) manager.onChange_();
  });
}

bool ClipboardManager::poll() {
  const auto strings = readNewPasteboardStrings();
  return !strings.empty() && importItems(strings);
}

std::vector<std::string> ClipboardManager::readNewPasteboardStrings() {
  const std::int64_t current = pasteboard_->changeCount();
  const auto remembered = defaults_->objectForKey(lastChangeCountKey);
  // Presence is tested apart from the value, so a first run with nothing remembered goes on to
  // read the pasteboard.
  if (remembered && defaults_->integerForKey(lastChangeCountKey) == current) return {};
  // Remembered before any further test, so skipped content is never looked at again.
  defaults_->set(lastChangeCountKey, PropertyValue(current));

  const auto types = pasteboard_->types();
  for (const std::string& type : types) {
    if (type == kConcealedType || type == kPasswordManagerHint) return {};
  }
  std::vector<std::string> strings;
  for (const auto& item : pasteboard_->plainTextItems()) {
    if (item) strings.push_back(*item);
  }
  return strings;
}

bool ClipboardManager::importItems(const std::vector<std::string>& strings) {
  auto history = loadHistory();
  bool changed = false;
  // Walked from the back because each text goes in at the front: strings A, B on a history of C
  // give B, C and then A, B, C.
  for (auto it = strings.rbegin(); it != strings.rend(); ++it) {
    std::string text = unicode_text::trimmedUnicodeWhitespace(*it);
    if (text.empty()) continue;
    const auto existing =
        std::find_if(history.begin(), history.end(), [&](const ClipboardItem& item) { return item.text == text; });
    // A known text is taken out and returns at the front with a new time, so it is not listed
    // twice.
    if (existing != history.end()) history.erase(existing);
    history.insert(history.begin(), ClipboardItem{std::move(text), clock_->now()});
    changed = true;
  }
  if (history.size() > maxHistoryCount) history.resize(maxHistoryCount);
  if (changed) saveHistory(history);
  return changed;
}

std::vector<ClipboardItem> ClipboardManager::loadHistory() const {
  const auto data = defaults_->dataForKey(clipboardHistoryKey);
  if (!data) return {};
  auto items = decodeClipboardHistory(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  return items ? std::move(*items) : std::vector<ClipboardItem>{};
}

void ClipboardManager::saveHistory(const std::vector<ClipboardItem>& items) {
  const std::string bytes = encodeClipboardHistory(items);
  defaults_->set(clipboardHistoryKey, PropertyValue(PropertyValue::Data(bytes.begin(), bytes.end())));
}

// The match is exact, against the trimmed text as stored; an unknown text causes no write.
void ClipboardManager::removeItem(std::string_view text) {
  auto history = loadHistory();
  const auto found =
      std::find_if(history.begin(), history.end(), [&](const ClipboardItem& item) { return item.text == text; });
  if (found == history.end()) return;
  history.erase(found);
  saveHistory(history);
}

void ClipboardManager::copyToPasteboard(const std::string& text) {
  pasteboard_->clearAndPutPlainText(text);
  // Remembers the count after this write, so the next poll does not take the text for something
  // newly copied.
  defaults_->set(lastChangeCountKey, PropertyValue(pasteboard_->changeCount()));
}

void ClipboardManager::clearHistory() { defaults_->removeObject(clipboardHistoryKey); }

}  // namespace mivela
