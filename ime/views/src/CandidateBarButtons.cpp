/*
 * Builds a row holding two icon buttons and wires their clicks to the keyboard action handler.
 * Each click calls the supplied getter afresh, so the row keeps no handler of its own, and a click
 * does nothing while the getter returns null.
 */
#include "CandidateBarButtons.h"

#include <QHBoxLayout>
#include <QWidget>

#include "mivela/ime/KeyboardActionHandler.h"
#include "mivela/ime/views/PanelIconButton.h"

namespace mivela {

CandidateBarButtons makeCandidateBarButtons(QWidget* bar, int height,
                                            std::function<std::shared_ptr<KeyboardActionHandler>()> handler) {
  CandidateBarButtons buttons;
  buttons.row = new QWidget(bar);
  auto* layout = new QHBoxLayout(buttons.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buttons.close = new PanelIconButton(QStringLiteral("xmark"), 13, QSize(32, height), buttons.row);
  buttons.expand = new PanelIconButton(QStringLiteral("chevron.down"), 16, QSize(40, height), buttons.row);
  layout->addWidget(buttons.close);
  layout->addWidget(buttons.expand);
  // With the bar as context object the connection ends when the bar is destroyed.
  QObject::connect(buttons.close, &QAbstractButton::clicked, bar, [handler] {
    if (auto current = handler()) current->cancelComposition();
  });
  QObject::connect(buttons.expand, &QAbstractButton::clicked, bar, [handler] {
    if (auto current = handler()) current->setCandidatesExpanded(true);
  });
  return buttons;
}

}  // namespace mivela
