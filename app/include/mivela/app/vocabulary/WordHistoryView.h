#pragma once
// The word history page of the settings window: today's figures, a one-day
// filter, the order of the words inside a day and its direction, then the
// words of each active day under a day header, newest day first, seven days
// at a time; the next days load when the spinner at the end scrolls into
// view. A tapped word, or the whole text of a row through its lookup
// button, opens the word lookup sheet over the page. The page
// owns its word history store; it reloads when shown and whenever the
// application becomes active again. Main thread.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/app/vocabulary/WordLookupSheet.h"
#include "mivela/core/HistoryWord.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace mivela {

class AudioPlayerManager;
class Clock;
class HistoryRow;
class Pasteboard;
class PinyinRepository;
class WordHistoryStore;

class WordHistoryView final : public QWidget {
 public:
  struct Services {
    std::shared_ptr<PinyinRepository> repository;  // required
    std::shared_ptr<Clock> clock;                  // required: today's key
    std::shared_ptr<AudioPlayerManager> player;    // required
    std::shared_ptr<Pasteboard> pasteboard;        // required
    WordLookupSheet::Factory makeLookup;           // required
  };

  // The word whose lookup sheet is up.
  struct LookupTarget {
    std::string word;
  };

  static constexpr int kDateMenuWidth = 190;
  static constexpr int kSortMenuWidth = 130;

  explicit WordHistoryView(Services services, QWidget* parent = nullptr);
  ~WordHistoryView() override;

  WordHistoryStore& store() { return *store_; }
  const std::optional<LookupTarget>& lookupWord() const { return lookupWord_; }
  // Opens the lookup sheet for `word` (what tapping a word does).
  void showLookup(const std::string& word);
  WordLookupSheet* lookupSheet() const { return lookupSheet_; }

  // The rows' actions.
  void toggleFavorite(const HistoryWord& word);
  void speak(const HistoryWord& word);
  void copy(const HistoryWord& word);
  void deleteWord(const HistoryWord& word);

  QLabel* todayCountLabel() const { return todayCount_; }
  QLabel* newWordsLabel() const { return newWords_; }
  QLabel* streakLabel() const { return streak_; }
  QComboBox* dateMenu() const { return dateMenu_; }
  QComboBox* sortMenu() const { return sortMenu_; }
  QPushButton* directionButton() const { return direction_; }
  QLabel* noneLabel() const { return none_; }
  QWidget* spinner() const { return spinner_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The day headers' labels and the rows, in order.
  std::vector<QString> dayLabels() const;
  std::vector<HistoryRow*> rows() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Runs `change` on the store and redraws once afterwards.
  template <typename F>
  void changeStore(F&& change);
  void reload();
  void redraw();
  void showFigures();
  void showDateOptions();
  void checkSpinner();
  void closeLookup();

  Services services_;
  std::unique_ptr<WordHistoryStore> store_;
  std::optional<LookupTarget> lookupWord_;
  QPointer<WordLookupSheet> lookupSheet_;
  bool changing_ = false;
  bool spinnerInView_ = false;

  QScrollArea* scroll_ = nullptr;
  QLabel* todayCount_ = nullptr;
  QLabel* newWords_ = nullptr;
  QLabel* streak_ = nullptr;
  QComboBox* dateMenu_ = nullptr;
  QComboBox* sortMenu_ = nullptr;
  QPushButton* direction_ = nullptr;
  QLabel* none_ = nullptr;
  QVBoxLayout* sectionsLayout_ = nullptr;
  QWidget* spinner_ = nullptr;
};

}  // namespace mivela
