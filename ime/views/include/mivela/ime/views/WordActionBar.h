#pragma once
// The small bar under a text once a word of it was tapped: the word, then
// one button per word action (favourite, speak, history, dictionary).
// Favourite and history turn their symbol into a check mark once done, for
// the current word only. The owner decides what each action does. Main
// thread; a child widget of the translation result view.

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mivela/ime/views/TranslationCardState.h"

class QLabel;

namespace mivela {

class WordActionBar final : public QWidget {
 public:
  struct Item {
    WordAction action;
    const char* symbol;
    const char* titleKey;
  };
  // The buttons, in this order.
  static const std::array<Item, 4>& items();

  WordActionBar(std::string word, std::function<void(WordAction)> onAction, QWidget* parent = nullptr);

  // A different word empties the done marks; the same word keeps them.
  void setWord(std::string word);
  const std::string& word() const { return word_; }
  void setOnAction(std::function<void(WordAction)> onAction) { onAction_ = std::move(onAction); }

  // Title keys of the actions carried out for the current word.
  const std::set<std::string>& done() const { return done_; }
  // The button of `action`, and the symbol it shows now.
  QWidget* button(WordAction action) const;
  QString buttonSymbol(WordAction action) const;
  QLabel* wordLabel() const { return wordLabel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  class Button;
  void tapped(const Item& item);
  void refreshSymbols();
  void elideWord();

  std::string word_;
  std::function<void(WordAction)> onAction_;
  std::set<std::string> done_;
  QLabel* wordLabel_ = nullptr;
  std::vector<Button*> buttons_;
};

}  // namespace mivela
