#pragma once
// The page of the "input" tab: double pinyin and its scheme, the shape-code
// schemes, the Chinese assists with the link to the fuzzy-pinyin page,
// smart input, learning, cloud sync with the folder it shares its records
// through, and the output script. Every control is bound to the window's
// settings model, which stores and announces each change; the sync folder
// is kept in the shared defaults. Main thread.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mivela {

class FuzzyPinyinStore;
class KeyboardSettingsStore;
class NavigationStack;
class PickerRow;
class UserDefaults;

// The folder through which the lexicon sync reaches other machines.
struct SyncFolderServices {
  // The shared defaults that name it; null: the page shows no folder.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // Asks the user for a folder, starting at `current`; nothing when
  // cancelled. Null: the desktop's folder dialog.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& current, QWidget* parent)>
      chooseFolder = nullptr;
};

class InputMethodSettingsSection : public QWidget {
 public:
  // `makeFuzzyStore` gives the store of the fuzzy-pinyin page each time it
  // is opened.
  InputMethodSettingsSection(KeyboardSettingsStore& settings, NavigationStack& stack,
                             std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore,
                             SyncFolderServices syncFolder = {}, QWidget* parent = nullptr);

  PickerRow* schemeRow() const { return schemeRow_; }
  QLabel* lastSyncLine() const { return lastSync_; }
  QWidget* syncingIndicator() const { return syncing_; }
  // The sync folder's path and the button that chooses another; null
  // without the shared defaults.
  QLabel* syncFolderLine() const { return syncFolder_; }
  QPushButton* chooseSyncFolderButton() const { return chooseSyncFolder_; }
  void openFuzzySettings();
  // Asks for another sync folder and, when one is chosen, keeps it.
  void chooseSyncFolder();

 private:
  NavigationStack& stack_;
  std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore_;
  PickerRow* schemeRow_ = nullptr;
  QLabel* lastSync_ = nullptr;
  QWidget* syncing_ = nullptr;
  SyncFolderServices syncFolderServices_;
  QLabel* syncFolder_ = nullptr;
  QPushButton* chooseSyncFolder_ = nullptr;
};

}  // namespace mivela
