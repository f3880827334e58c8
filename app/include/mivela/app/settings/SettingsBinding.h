#pragma once
// Binds settings rows to published settings: the widget is set from the
// property at once and on every later change without writing anything;
// the property is assigned only on a user action (a click, a choice). A
// picker whose value matches no option shows no selection. The
// subscriptions end with the widget. Main thread.

#include <QButtonGroup>
#include <QComboBox>
#include <QObject>

#include <utility>
#include <vector>

#include "mivela/app/settings/SettingsRows.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/Published.h"

namespace mivela {

// Keeps subscriptions alive as long as the QObject it is attached to.
class SubscriptionHolder : public QObject {
 public:
  explicit SubscriptionHolder(QObject* owner) : QObject(owner) {}
  void keep(Cancellable subscription) { subscriptions_.push_back(std::move(subscription)); }

 private:
  std::vector<Cancellable> subscriptions_;
};

inline void keepWith(QObject* owner, Cancellable subscription) {
  (new SubscriptionHolder(owner))->keep(std::move(subscription));
}

inline void bindToggle(CapsuleSwitch* toggle, Published<bool>& property) {
  keepWith(toggle, property.subscribe([toggle](bool value) { toggle->setChecked(value); }));
  QObject::connect(toggle, &QAbstractButton::clicked, toggle, [&property](bool checked) { property = checked; });
}

// `values` are the options of the row, in the row's order.
template <typename T>
void bindPicker(PickerRow* row, Published<T>& property, std::vector<T> values) {
  QComboBox* picker = row->picker();
  keepWith(picker, property.subscribe([picker, values](const T& value) {
    int index = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == value) index = static_cast<int>(i);
    }
    picker->setCurrentIndex(index);
  }));
  QObject::connect(picker, &QComboBox::activated, picker, [&property, values](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return;
    if (property.get() == values[static_cast<std::size_t>(index)]) return;
    property = values[static_cast<std::size_t>(index)];
  });
}

template <typename T>
void bindSegmentedPicker(SegmentedPickerRow* row, Published<T>& property, std::vector<T> values) {
  keepWith(row, property.subscribe([row, values](const T& value) {
    int index = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == value) index = static_cast<int>(i);
    }
    row->setCurrentIndex(index);
  }));
  QObject::connect(row->segments(), &QButtonGroup::idClicked, row, [row, &property, values](int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return;
    const T chosen = values[static_cast<std::size_t>(index)];
    if (property.get() == chosen) {
      row->setCurrentIndex(index);  // a click on the chosen segment keeps it
      return;
    }
    property = chosen;
  });
}

}  // namespace mivela
