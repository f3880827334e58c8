#pragma once
// A navigation row of a settings page: its label (13 pt) and a chevron;
// a click pushes the page that `destination` makes onto the window's
// navigation stack, titled with the label. Main thread.

#include <QPushButton>
#include <functional>

namespace mivela {

class NavigationStack;

class DisclosureLink : public QPushButton {
 public:
  DisclosureLink(const QString& label, NavigationStack& stack, std::function<QWidget*()> destination,
                 QWidget* parent = nullptr);
  void open();

 private:
  const QString label_;
  NavigationStack& stack_;
  const std::function<QWidget*()> destination_;
};

}  // namespace mivela
