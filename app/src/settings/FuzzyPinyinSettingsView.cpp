/*
 * Shows one switch for each fuzzy-pinyin option, grouped by category, over a store that the view
 * owns. A click writes to the store, and a change of the store's revision sets every switch again
 * from it, so the store decides what is shown.
 */
#include "mivela/app/settings/FuzzyPinyinSettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "mivela/app/settings/SettingsRows.h"

namespace mivela {

FuzzyPinyinSettingsView::FuzzyPinyinSettingsView(std::unique_ptr<FuzzyPinyinStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);
  for (const auto& [title, options] : groupFuzzyOptionsByCategory(*store_->options)) {
    SettingsSection* section = list->addSection(QString::fromStdString(title));
    for (const auto& option : options) {
      auto* row = new ToggleRow(QString(), section);
      // Two lines: the sounds, then two example characters.
      row->label()->setTextFormat(Qt::RichText);
      row->label()->setText(QStringLiteral("<span style='font-size:13pt; font-weight:500'>%1</span><br>"
                                           "<span style='font-size:11pt; color:gray'>%2</span>")
                                .arg(QString::fromStdString(option.displayName).toHtmlEscaped(),
                                     QString::fromStdString(option.description).toHtmlEscaped()));
      row->toggle()->setObjectName(QString::fromStdString(option.key));
      // Listens to clicked and not toggled: setChecked() in refresh() emits only toggled, so a
      // refresh never writes back to the store.
      connect(row->toggle(), &QAbstractButton::clicked, this,
              [this, option](bool checked) { store_->setEnabled(checked, option); });
      switches_.push_back(row->toggle());
      options_.push_back(option);
      section->addRow(row);
    }
  }
  // Subscribed after both lists are filled, so that refresh() finds every switch.
  revision_ = store_->revision.subscribe([this](std::uint64_t) { refresh(); });
}

// switches_[i] belongs to options_[i]; the constructor appends to both together.
void FuzzyPinyinSettingsView::refresh() {
  for (std::size_t i = 0; i < switches_.size(); ++i) switches_[i]->setChecked(store_->isEnabled(options_[i]));
}

}  // namespace mivela
