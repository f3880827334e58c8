/*
 * Shows the English input options as one section of switches. A table pairs each text key with its
 * published setting, and a single loop turns each pair into a row and binds it, so a new option
 * needs just one more entry.
 */
#include "mivela/app/settings/TranslationSettingsSection.h"

#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/core/KeyboardSettingsStore.h"

namespace mivela {

TranslationSettingsSection::TranslationSettingsSection(KeyboardSettingsStore& settings, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);
  SettingsSection* english = list->addSection(hostText("English_Input"));
  // The pointers refer to members of the caller's store, so bindToggle receives the live setting,
  // not a copy of its value.
  const std::pair<const char*, Published<bool>*> rows[] = {
      {"English_Lookup_Detail", &settings.isEnglishLookupEnabled},
      {"English_Fuzzy_Lookup", &settings.isEnglishFuzzyLookupEnabled},
      {"English_Prefix_Lookup", &settings.isEnglishPrefixLookupEnabled},
      {"Secondary_English_Lookup", &settings.isSecondaryEnglishLookupEnabled},
      {"English_Auto_Split", &settings.isEnglishAutoSplitEnabled},
      {"English_Auto_Cap", &settings.isEnglishAutoCapitalizationEnabled},
      {"English_Auto_Space", &settings.isEnglishSpaceInsertionEnabled},
  };
  for (const auto& [key, property] : rows) {
    auto* row = new ToggleRow(hostText(key), english);
    // The untranslated key names the switch, so lookups don't depend on the interface language.
    row->toggle()->setObjectName(QString::fromLatin1(key));
    bindToggle(row->toggle(), *property);
    english->addRow(row);
  }
}

}  // namespace mivela
