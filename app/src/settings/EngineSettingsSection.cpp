/*
 * Builds the page where the user picks an engine for each service, switches translation features
 * and opens the provider editors. The rows are bound straight to the published properties of the
 * settings model, so this code has no save step. The links hold factories rather than pages: a
 * click runs the factory, which checks whether the services for that editor are complete, and the
 * result goes on the navigation stack. An editor leaves again through the callback it is given,
 * which pops that stack.
 */
#include "mivela/app/settings/EngineSettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/editors/SpeechConfigEditorView.h"
#include "mivela/app/editors/TTSConfigEditorView.h"
#include "mivela/app/editors/TranslationConfigEditorView.h"
#include "mivela/app/settings/DisclosureLink.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/app/settings/TranslationLanguages.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/SymbolIcon.h"

namespace mivela {
namespace {

// The size is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Label i names modes[i]. The shared N makes the compiler reject lists of different length, but
// not a wrong order, so a change in the order of a kAll... array needs the same change in the
// labels given by the constructor.
template <typename Mode, std::size_t N>
SegmentedPickerRow* addEngineRow(SettingsSection* section, const char* key, Published<Mode>& property,
                                 const std::array<Mode, N>& modes, const std::array<const char*, N>& labels) {
  std::vector<QString> texts;
  for (const char* label : labels) texts.push_back(hostText(label));
  auto* row = new SegmentedPickerRow(hostText(key), texts, section);
  row->setObjectName(QString::fromLatin1(key));
  // A segment's own text does not say which row it is in: "Engine_Network_API" labels a segment
  // both under "Translation_Engine" and under "AI_Rewrite_Optimize". Putting the row's title in
  // front tells them apart for a screen reader.
  for (QAbstractButton* segment : row->segments()->buttons()) {
    segment->setAccessibleName(hostText(key) + QStringLiteral(": ") + segment->text());
  }
  bindSegmentedPicker(row, property, std::vector<Mode>(modes.begin(), modes.end()));
  section->addRow(row);
  return row;
}

// Returns the switch and not the row, so a caller that wants to add to the row has to go up
// through the switch's parent, as the constructor does for the information button.
CapsuleSwitch* addToggle(SettingsSection* section, const char* key, Published<bool>& property) {
  auto* row = new ToggleRow(hostText(key), section);
  row->toggle()->setObjectName(QString::fromLatin1(key));
  row->toggle()->setAccessibleName(hostText(key));
  bindToggle(row->toggle(), property);
  section->addRow(row);
  return row->toggle();
}

}  // namespace

EngineSettingsSection::EngineSettingsSection(KeyboardSettingsStore& settings, NavigationStack& stack,
                                             SettingsPageServices services, QWidget* parent)
    : QWidget(parent), settings_(settings), stack_(stack), services_(std::move(services)) {
  setObjectName(QStringLiteral("engine-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  layout->addWidget(list);

  // 1. The engine of each service.
  SettingsSection* engines = list->addSection(hostText("Engine_Service_Selection"));
  // The index in engines_ is fixed by service: 0 translation, 1 AI rewriting, 2 speech output, 3
  // speech recognition.
  engines_[0] = addEngineRow(engines, "Translation_Engine", settings.translationMode, kAllTranslationModes,
                             std::array{"Engine_System", "Engine_Network_API"});
  engines_[1] = addEngineRow(engines, "AI_Rewrite_Optimize", settings.aiMode, kAllAIModes,
                             std::array{"Engine_Network_API", "Engine_Local_Model"});
  engines_[2] = addEngineRow(engines, "TTS_Engine", settings.ttsMode, kAllTTSModes,
                             std::array{"Engine_System_TTS", "Engine_Kokoro", "Engine_Custom_TTS"});
  engines_[3] = addEngineRow(engines, "STT_Engine", settings.sttMode, kAllSTTModes,
                             std::array{"Engine_System_STT", "Engine_Custom_STT"});

  // 2. Translation features and the target language.
  SettingsSection* translation = list->addSection(hostText("Translation"));
  addToggle(translation, "System_Translation", settings.isSystemTranslationEnabled);
  addToggle(translation, "Auto_Translation", settings.isAutoTranslationEnabled);
  addToggle(translation, "Grammar_Auto", settings.isAutoGrammarEnabled);
  // The two static_casts that follow are unchecked. They hold only while the switch is a direct
  // child of its ToggleRow and that row's layout is a QHBoxLayout; a wrapper widget between them
  // would make the first cast undefined behaviour.
  CapsuleSwitch* supplement =
      addToggle(translation, "AI_Supplement_Translation", settings.isAISupplementTranslationEnabled);
  // The information button sits beside the switch's label.
  auto* supplementRow = static_cast<ToggleRow*>(supplement->parentWidget());
  auto* info = new QToolButton(supplementRow);
  info->setObjectName(QStringLiteral("ai-supplement-info"));
  info->setAccessibleName(hostText("AI_Supplement_Translation_Desc"));
  info->setIcon(symbolIcon(QStringLiteral("info.circle"), 14, QColor(0, 122, 255)));
  info->setAutoRaise(true);
  // Index 1 is the place after the row's first layout item.
  static_cast<QHBoxLayout*>(supplementRow->layout())->insertWidget(1, info);
  connect(info, &QToolButton::clicked, this, [this] { showAISupplementInfo(); });
  info_ = info;
  // Two lists in step: the picker shows the names, while the setting holds the language code at
  // the same position.
  std::vector<QString> names;
  std::vector<std::string> codes;
  for (const auto& language : kTranslationLanguages) {
    names.push_back(qText(language.name));
    codes.emplace_back(language.code);
  }
  target_ = new PickerRow(hostText("Target_Language"), names, translation);
  target_->setObjectName(QStringLiteral("Target_Language"));
  target_->picker()->setAccessibleName(hostText("Target_Language"));
  bindPicker(target_, settings.translationTargetLanguage, codes);
  translation->addRow(target_);

  // 3. The cloud provider editors; 4. the offline engines.
  const auto unavailable = [] { return static_cast<QWidget*>(new UnavailablePage(SettingsTab::engine)); };
  // complete() is asked when the link is clicked, not when the page is built. The closing callback
  // captures the stack by reference instead of this section, so it needs only the stack to be
  // alive when the editor calls it.
  const auto translationEditor = [this, unavailable]() -> QWidget* {
    if (!services_.translationEditor.complete()) return unavailable();
    return new TranslationConfigEditorView(settings_, services_.translationEditor, [&stack = stack_] { stack.pop(); });
  };
  const auto ttsEditor = [this, unavailable]() -> QWidget* {
    if (!services_.ttsEditor.complete()) return unavailable();
    return new TTSConfigEditorView(services_.ttsEditor, [&stack = stack_] { stack.pop(); });
  };
  const auto speechEditor = [this, unavailable]() -> QWidget* {
    if (!services_.speechEditor.complete()) return unavailable();
    return new SpeechConfigEditorView(services_.speechEditor, [&stack = stack_] { stack.pop(); });
  };
  SettingsSection* editors = list->addSection(QString());
  const std::pair<const char*, std::function<QWidget*()>> cloud[] = {
      {"Custom_Translation_API", translationEditor},
      {"AI_Custom_Configuration", unavailable},
      {"Custom_TTS_API", ttsEditor},
      {"Custom_Speech_API", speechEditor},
  };
  // The key serves as the text's key and as the object name, and link() finds the row by the
  // latter.
  for (const auto& [key, destination] : cloud) {
    auto* row = new DisclosureLink(hostText(key), stack_, destination, editors);
    row->setObjectName(QString::fromLatin1(key));
    editors->addRow(row);
  }
  SettingsSection* offline = list->addSection(hostText("Offline_Config"));
  for (const char* key : {"Offline_AI_LocalLLM", "Offline_TTS_Kokoro"}) {
    auto* row = new DisclosureLink(hostText(key), stack_, unavailable, offline);
    row->setObjectName(QString::fromLatin1(key));
    offline->addRow(row);
  }
}

// alert_ is set for as long as the message exists, so a second request while it is open does
// nothing. open() returns at once; closing deletes the box through WA_DeleteOnClose, and the
// destroyed signal then clears alert_, without which the message could be shown only once.
void EngineSettingsSection::showAISupplementInfo() {
  if (alert_) return;
  alert_ = new QMessageBox(QMessageBox::Information, hostText("AI_Supplement_Translation"),
                           hostText("AI_Supplement_Translation_Desc"), QMessageBox::NoButton, this);
  alert_->setObjectName(QStringLiteral("AI_Supplement_Translation_Desc"));
  // As the only button, and in the reject role, this is also what the Escape key triggers.
  QPushButton* ok = alert_->addButton(hostText("OK"), QMessageBox::RejectRole);
  ok->setAccessibleName(hostText("OK"));
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert_, &QObject::destroyed, this, [this] { alert_ = nullptr; });
  alert_->open();
}

// Searches all descendants by object name, so key must be one of the keys given to the links in
// the constructor; for another key the result is null.
DisclosureLink* EngineSettingsSection::link(const char* key) const {
  return findChild<DisclosureLink*>(QString::fromLatin1(key));
}

}  // namespace mivela
