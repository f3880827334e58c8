/*
 * Keeps a stack of pages under a bar with a back button and the current title. Pages and titles
 * grow and shrink together, and each change ends in refresh, which redraws the bar from them.
 * Replacing the root empties the stack and then pushes the new page.
 */
#include "mivela/app/NavigationStack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"

namespace mivela {

NavigationStack::NavigationStack(QWidget* parent)
    : QWidget(parent), back_(new QToolButton(this)), title_(new QLabel(this)), pages_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  back_->setAutoRaise(true);
  QFont font = title_->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  title_->setFont(font);
  bar->addWidget(back_);
  bar->addWidget(title_, 1);
  layout->addLayout(bar);
  layout->addWidget(pages_, 1);
  connect(back_, &QToolButton::clicked, this, [this] { pop(); });
  refresh();
}

void NavigationStack::setRoot(QWidget* page, const QString& title) {
  while (pages_->count() > 0) {
    QWidget* old = pages_->widget(pages_->count() - 1);
    // removeWidget takes the page out of the stack but does not delete it.
    pages_->removeWidget(old);
    // Deletion waits for the event loop, because the call may come from a signal handler of this
    // very page.
    old->deleteLater();
  }
  titles_.clear();
  push(page, title);
}

void NavigationStack::push(QWidget* page, const QString& title) {
  pages_->addWidget(page);
  pages_->setCurrentWidget(page);
  titles_.push_back(title);
  refresh();
}

void NavigationStack::pop() {
  // The root page is never popped, so the back button cannot leave the stack empty.
  if (pages_->count() <= 1) return;
  QWidget* top = pages_->widget(pages_->count() - 1);
  pages_->removeWidget(top);
  top->deleteLater();
  // Must go with the page, or the bar would show the title of a page that has gone.
  titles_.pop_back();
  pages_->setCurrentIndex(pages_->count() - 1);
  refresh();
}

int NavigationStack::depth() const { return pages_->count(); }

QWidget* NavigationStack::currentPage() const { return pages_->currentWidget(); }

QString NavigationStack::currentTitle() const { return titles_.empty() ? QString() : titles_.back(); }

void NavigationStack::refresh() {
  // In the interface language of the moment: a new language rebuilds the
  // root page, and with it the bar.
  back_->setText(QStringLiteral("‹ ") + hostText("Navigation_Back"));
  // Hidden at the root, where pop would do nothing.
  back_->setVisible(pages_->count() > 1);
  title_->setText(currentTitle());
}

}  // namespace mivela
