#pragma once
// A text shown as a flow of separately tappable words: split at every
// space, wrapped by WrappingHStack (5 points between words, 4 between
// rows), each word reporting a tap with its surrounding punctuation and
// spaces removed. Pieces with nothing left report nothing. Main thread; a
// plain child widget of the view that shows the text.

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace mivela {

class TappableWords final : public QWidget {
 public:
  static constexpr double kHorizontalSpacing = 5;
  static constexpr double kVerticalSpacing = 4;

  TappableWords(const std::string& text, const QFont& font, std::function<void(const std::string&)> onTap,
                QWidget* parent = nullptr);

  // The pieces of `text` between single spaces; two spaces in a row leave
  // an empty piece between them.
  static QStringList pieces(const QString& text);
  // `piece` without the punctuation and the spaces or tabs at either end.
  static QString trimmedWord(const QString& piece);

  const QString& text() const { return text_; }
  int pieceCount() const { return static_cast<int>(pieceWidgets_.size()); }
  // Null out of range.
  QWidget* piece(int index) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 private:
  const QString text_;
  std::vector<QWidget*> pieceWidgets_;
};

}  // namespace mivela
