/*
 * Fills the voice settings page with one of two bodies, chosen once at construction: the
 * retention-time view when the system supports voice input, else a settings list holding a single
 * notice.
 */
#include "mivela/app/settings/VoiceSettingsSection.h"

#include <QLabel>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/platform/SystemInfo.h"

namespace mivela {

VoiceSettingsSection::VoiceSettingsSection(KeyboardSettingsStore& settings, const SystemInfo& system,
                                           RetentionTimeSettingsServices voice, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (system.voiceInputSupported()) {
    voicePage_ = new RetentionTimeSettingsView(settings, std::move(voice), this);
    layout->addWidget(voicePage_);
    return;
  }
  // Reached only without voice support, so this object name marks the notice page alone.
  setObjectName(QStringLiteral("voice-unsupported"));
  auto* list = new SettingsList(this);
  layout->addWidget(list);
  SettingsSection* section = list->addSection(hostText("Voice_Input"));
  auto* notice = new QLabel(hostText("Voice_Input_Unsupported"), section);
  QFont font = notice->font();
  font.setPointSizeF(12);
  notice->setFont(font);
  // A palette role rather than a fixed colour, so the text follows palette changes.
  notice->setForegroundRole(QPalette::PlaceholderText);
  notice->setWordWrap(true);
  notice->setObjectName(QStringLiteral("Voice_Input_Unsupported"));
  section->addRow(notice);
}

}  // namespace mivela
