/*
 * Builds a flat button that leads to another page. The destination runs on each click, not at
 * construction, so every visit pushes a page from a fresh call, titled with the label without its
 * arrow.
 */
#include "mivela/app/settings/DisclosureLink.h"

#include "mivela/app/NavigationStack.h"

namespace mivela {

DisclosureLink::DisclosureLink(const QString& label, NavigationStack& stack, std::function<QWidget*()> destination,
                               QWidget* parent)
    : QPushButton(label + QStringLiteral("  ›"), parent),
      label_(label),
      stack_(stack),
      destination_(std::move(destination)) {
  setAccessibleName(label);
  setFlat(true);
  setStyleSheet(QStringLiteral("text-align: left; font-size: 13pt; padding: 2px 0;"));
  connect(this, &QPushButton::clicked, this, [this] { open(); });
}

void DisclosureLink::open() { stack_.push(destination_(), label_); }

}  // namespace mivela
