#pragma once
// One word of the word history: the English word as separately tappable
// words, its Chinese word on one line, the action strip (the whole text's
// lookup for a text of several words, favourite, speak, copy, delete) and
// the time of the record's last change. The favourite star shows while the
// pointer is over the row or the word is a favourite; the other buttons only
// under the pointer. Hidden buttons keep their place, so the strip never
// shifts. Main thread.

#include <QWidget>

#include <functional>
#include <string>

#include "mivela/core/HistoryWord.h"

class QLabel;
class QToolButton;

namespace mivela {

class HistoryRow final : public QWidget {
 public:
  struct Actions {
    std::function<void(const std::string& word)> onTapWord;
    // Looks the whole English text up (offered when it holds a space).
    std::function<void()> onLookupWhole;
    std::function<void()> onFavorite;
    std::function<void()> onSpeak;
    std::function<void()> onCopy;
    std::function<void()> onDelete;
  };

  // Words shorter than this are drawn in the larger font.
  static constexpr int kLargeFontBelow = 25;

  HistoryRow(HistoryWord word, Actions actions, QWidget* parent = nullptr);

  const HistoryWord& word() const { return word_; }
  bool hovering() const { return hovering_; }
  // What moving the pointer in or out of the row does.
  void setHovering(bool hovering);

  QWidget* englishWord() const { return english_; }
  QLabel* chineseLabel() const { return chinese_; }
  QLabel* timeLabel() const { return time_; }
  QToolButton* wholeTextButton() const { return whole_; }
  QToolButton* favoriteButton() const { return favorite_; }
  QToolButton* speakButton() const { return speak_; }
  QToolButton* copyButton() const { return copy_; }
  QToolButton* deleteButton() const { return delete_; }

  // "HH:mm" of a record's change in the local time zone; empty below 1.
  static QString timeText(std::int64_t updatedAt);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  const HistoryWord word_;
  Actions actions_;
  bool hovering_ = false;
  QWidget* english_ = nullptr;
  QLabel* chinese_ = nullptr;
  QLabel* time_ = nullptr;
  QToolButton* whole_ = nullptr;
  QToolButton* favorite_ = nullptr;
  QToolButton* speak_ = nullptr;
  QToolButton* copy_ = nullptr;
  QToolButton* delete_ = nullptr;
};

}  // namespace mivela
