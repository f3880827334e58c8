#pragma once
// The detail column of the settings window: a stack of pages with a title
// bar and a back button. The root page is replaced when another settings
// page is chosen; editors are pushed on top and popped with the back button
// or their own dismiss action. Owns its pages. Main thread.

#include <QWidget>

#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace mivela {

class NavigationStack : public QWidget {
 public:
  explicit NavigationStack(QWidget* parent = nullptr);

  // Drops every page and shows `page` alone.
  void setRoot(QWidget* page, const QString& title);
  void push(QWidget* page, const QString& title);
  // Removes the top page unless it is the root.
  void pop();

  int depth() const;
  QWidget* currentPage() const;
  QString currentTitle() const;
  QToolButton* backButton() const { return back_; }

 private:
  void refresh();

  QToolButton* back_;
  QLabel* title_;
  QStackedWidget* pages_;
  std::vector<QString> titles_;
};

}  // namespace mivela
