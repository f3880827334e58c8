/*
 * Builds the shortcuts page as a list of up to three sections: recorder rows that edit shortcuts
 * in the settings store, fixed typing keys shown for information, and the keys of voice input.
 * Voice support is read once at construction; without it the voice-input recorder and the whole
 * last section are left out. The recorder rows write straight into the store, so it must outlive
 * them.
 */
#include "mivela/app/shortcuts/ShortcutSettingsSection.h"

#include <QLabel>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/app/shortcuts/ShortcutRecorder.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/SystemInfo.h"

namespace mivela {
namespace {

// The fixed keys of typing: label key, key text as shown.
constexpr std::pair<const char*, const char*> kTypingKeys[] = {
    {"Word_Segmentation", "~ \xEF\xBC\x8F \xE2\x80\x98"},  // tilde, full-width solidus, left single quote
    {"Select_Candidate", "1 - 9"},
    {"Select_First_Space", "Space"},
    {"Select_Shift", "Shift"},
    {"Input_Pinyin_Letters", "Return"},
    {"Page_Down_Up", "- / +"},
    {"Expand_Collapse_Bar", "[ / ]"},
    {"Long_Press_Query", "Long Press"},
    {"Option_Number_Query", "Alt + 1-9"},  // the Alt key is these keyboards' Option key
};

// The keys of voice input after the first, which is the voice-input shortcut.
constexpr std::pair<const char*, const char*> kVoiceKeys[] = {
    {"Voice_Action_Commit_Pause", "Space"},
    {"Voice_Action_Resume", "Space"},
    {"Voice_Action_End_Session", "Return"},
    {"Voice_Action_Redo", "Esc"},
};

}  // namespace

ShortcutSettingsSection::ShortcutSettingsSection(KeyboardSettingsStore& settings, const SystemInfo& system,
                                                 QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("shortcuts"));
  const bool voice = system.voiceInputSupported();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);

  SettingsSection* recorders = list->addSection(hostText("Shortcut_Settings"));
  // Pointers, so that each row edits the store's own property rather than a copy.
  const std::pair<const char*, Published<KeyShortcut>*> shortcuts[] = {
      {"Translation_Shortcut", &settings.translationShortcut},
      {"Tab_Toggle_Shortcut", &settings.tabToggleShortcut},
      {"AI_Polish_Shortcut", &settings.aiPolishShortcut},
      {"Voice_Optimize_Shortcut", &settings.voiceOptimizeShortcut},
      {"Voice_Input_Shortcut", &settings.voiceInputShortcut},
  };
  for (const auto& [key, property] : shortcuts) {
    // Matched by address, so the check does not depend on the order of the table.
    if (property == &settings.voiceInputShortcut && !voice) continue;
    auto* row = new ShortcutRecorderRow(hostText(key), *property, recorders);
    // Named by the text key, not by the label that hostText returns for it.
    row->setObjectName(QString::fromLatin1(key));
    recorders->addRow(row);
  }

  SettingsSection* typing = list->addSection(hostText("Shortcuts_Info"));
  // Decoded as UTF-8 because the first entry holds characters outside ASCII; the voice keys below
  // are plain ASCII, for which Latin-1 is enough.
  for (const auto& [key, text] : kTypingKeys) typing->addRow(new ShortcutInfoRow(hostText(key), QString::fromUtf8(text), typing));

  if (!voice) return;
  SettingsSection* voiceKeys = list->addSection(hostText("Voice_Shortcut_Section"));
  auto* toggle = new ShortcutInfoRow(hostText("Voice_Action_Toggle_Recording"), QString(), voiceKeys);
  toggle->setObjectName(QStringLiteral("Voice_Action_Toggle_Recording"));
  QLabel* toggleKey = toggle->keyLabel();
  // This row repeats the shortcut recorded in the first section, so it follows the setting instead
  // of showing fixed text. The subscription is kept with the label because the callback touches
  // nothing else.
  keepWith(toggleKey, settings.voiceInputShortcut.subscribe([toggleKey](const KeyShortcut& shortcut) {
    toggleKey->setText(QString::fromStdString(shortcut.displayName));
  }));
  voiceKeys->addRow(toggle);
  for (const auto& [key, text] : kVoiceKeys) voiceKeys->addRow(new ShortcutInfoRow(hostText(key), QString::fromLatin1(text), voiceKeys));
  // Kept out of kVoiceKeys because its key text, too, is looked up through hostText.
  voiceKeys->addRow(new ShortcutInfoRow(hostText("Voice_Action_Punctuation"), hostText("Voice_Key_Punctuation"), voiceKeys));
}

}  // namespace mivela
