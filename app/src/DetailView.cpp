/*
 * Turns a settings tab into the page that serves it, handing each page the services it needs.
 * Services that are callables are tested before they are called, and a tab whose needs are not met
 * gets a centred notice in place of its page. Pages are built anew on each call and nothing is
 * cached here.
 */
#include "mivela/app/DetailView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/editors/AIConfigEditorView.h"
#include "mivela/app/settings/AppearanceSettingsSection.h"
#include "mivela/app/settings/EngineSettingsSection.h"
#include "mivela/app/settings/InputMethodSettingsSection.h"
#include "mivela/app/settings/TranslationSettingsSection.h"
#include "mivela/app/settings/VoiceDiagnosticsView.h"
#include "mivela/app/settings/VoiceSettingsSection.h"
#include "mivela/platform/SystemSettings.h"
#include "mivela/app/shortcuts/ShortcutSettingsSection.h"
#include "mivela/app/vocabulary/LexiconImportView.h"
#include "mivela/app/vocabulary/VocabularyManagementView.h"
#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/lexicon/VocabularyStore.h"

namespace mivela {

UnavailablePage::UnavailablePage(SettingsTab tab, QWidget* parent) : QWidget(parent) {
  // The name ends in the tab's raw value, which tells the notices of different tabs apart. The
  // length is passed along because a string_view need not end in a null character.
  setObjectName(QStringLiteral("unavailable-") + QString::fromUtf8(rawValue(tab).data(), rawValue(tab).size()));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(hostText("Page_Not_Available"), this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  // One part of the free height goes above the label and two below: with 300 pixels to spare, 100
  // above and 200 below.
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addStretch(2);
}

namespace {

// The manager, the installation and the defaults are required, else the notice appears. The
// microphone is optional and falls back to an access object made here.
QWidget* makeVoiceDiagnostics(const SettingsPageServices& services) {
  if (!services.voiceInputManager || !services.installation || !services.voiceDefaults) {
    return new UnavailablePage(SettingsTab::voice);
  }
  return new VoiceDiagnosticsView({.manager = services.voiceInputManager(),
                                   .installation = services.installation,
                                   .microphone = services.microphone ? services.microphone
                                                                     : std::make_shared<MicrophoneAccess>(),
                                   .defaults = services.voiceDefaults,
                                   .system = services.system,
                                   .openSoundSettings = [] { return SystemSettings::openSoundSettings(); }});
}

}  // namespace

// The pages constructed here get no parent, so the caller must place or delete the result.
// `settings` and `stack` are passed on by reference or pointer and must outlive the page.
QWidget* makeDetailPage(SettingsTab tab, KeyboardSettingsStore& settings, NavigationStack& stack,
                        const SettingsPageServices& services) {
  switch (tab) {
    case SettingsTab::input:
      return new InputMethodSettingsSection(settings, stack, services.makeFuzzyStore, services.syncFolder);
    case SettingsTab::translation:
      return new TranslationSettingsSection(settings);
    case SettingsTab::history:
      if (!services.lexicon || !services.wordHistory) return new UnavailablePage(tab);
      return new WordHistoryView(services.wordHistory(services.lexicon()));
    case SettingsTab::ai:
      // The tab's own page: nothing to close.
      if (!services.aiEditor.complete()) return new UnavailablePage(tab);
      return new AIConfigEditorView(settings, stack, services.aiEditor, [] {});
    case SettingsTab::engine:
      return new EngineSettingsSection(settings, stack, services);
    case SettingsTab::lexicon:
      if (!services.lexicon || !services.syllables) return new UnavailablePage(tab);
      // With a store maker the tab shows the full lexicon page, without one just the import page.
      // The repository is fetched once, so that the phrases and the import work on the same one.
      if (services.makeVocabularyStore) {
        auto repository = services.lexicon();
        return new VocabularyManagementView(services.makeVocabularyStore(repository),
                                            {.repository = repository,
                                             .syllables = services.syllables,
                                             .workers = services.lexiconImports});
      }
      return new LexiconImportView(
          {.repository = services.lexicon(), .syllables = services.syllables, .workers = services.lexiconImports});
    case SettingsTab::voice:
      // Missing voice services matter only where voice input is supported. Elsewhere the section
      // is still shown, with a null manager, and the manager callable is never called.
      if (services.system.voiceInputSupported() && (!services.voiceInputManager || !services.voiceDefaults)) {
        return new UnavailablePage(tab);
      }
      // The diagnostics page is made later, on demand, so its maker captures a copy of the
      // services: the reference passed in may be gone by then.
      return new VoiceSettingsSection(
          settings, services.system,
          {.manager = services.system.voiceInputSupported() ? services.voiceInputManager() : nullptr,
           .defaults = services.voiceDefaults,
           .stack = &stack,
           .makeDiagnostics = [services] { return makeVoiceDiagnostics(services); }});
    case SettingsTab::appearance:
      return new AppearanceSettingsSection(settings);
    case SettingsTab::shortcuts:
      return new ShortcutSettingsSection(settings, services.system);
    case SettingsTab::installGuide:
      // The content view supplies this maker when its caller left it out; the notice is for
      // callers that supply none.
      if (services.makeInstallGuide) return services.makeInstallGuide();
      return new UnavailablePage(tab);
    case SettingsTab::about:
      if (services.makeAbout) return services.makeAbout();
      return new UnavailablePage(tab);
    // A tab added to the enum without a case here shows the notice.
    default:
      return new UnavailablePage(tab);
  }
}

}  // namespace mivela
