#pragma once
// The page of the "input" tab: double pinyin and its scheme, the shape-code
// schemes, the Chinese assists with the link to the fuzzy-pinyin page,
// smart input, learning, cloud sync and the output script. Every control is
// bound to the window's settings model, which stores and announces each
// change. Main thread.

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace mivela {

class FuzzyPinyinStore;
class KeyboardSettingsStore;
class NavigationStack;
class PickerRow;

class InputMethodSettingsSection : public QWidget {
 public:
  // `makeFuzzyStore` gives the store of the fuzzy-pinyin page each time it
  // is opened.
  InputMethodSettingsSection(KeyboardSettingsStore& settings, NavigationStack& stack,
                             std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore,
                             QWidget* parent = nullptr);

  PickerRow* schemeRow() const { return schemeRow_; }
  QLabel* lastSyncLine() const { return lastSync_; }
  QWidget* syncingIndicator() const { return syncing_; }
  void openFuzzySettings();

 private:
  NavigationStack& stack_;
  std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore_;
  PickerRow* schemeRow_ = nullptr;
  QLabel* lastSync_ = nullptr;
  QWidget* syncing_ = nullptr;
};

}  // namespace mivela
