#include "mivela/app/DetailView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/EngineSettingsSection.h"
#include "mivela/app/settings/InputMethodSettingsSection.h"
#include "mivela/app/settings/TranslationSettingsSection.h"
#include "mivela/app/vocabulary/LexiconImportView.h"
#include "mivela/app/vocabulary/VocabularyManagementView.h"
#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/lexicon/VocabularyStore.h"

namespace mivela {

UnavailablePage::UnavailablePage(SettingsTab tab, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("unavailable-") + QString::fromUtf8(rawValue(tab).data(), rawValue(tab).size()));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(hostText("Page_Not_Available"), this);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addStretch(2);
}

QWidget* makeDetailPage(SettingsTab tab, KeyboardSettingsStore& settings, NavigationStack& stack,
                        const SettingsPageServices& services) {
  switch (tab) {
    case SettingsTab::input:
      return new InputMethodSettingsSection(settings, stack, services.makeFuzzyStore);
    case SettingsTab::translation:
      return new TranslationSettingsSection(settings);
    case SettingsTab::history:
      if (!services.lexicon || !services.wordHistory) return new UnavailablePage(tab);
      return new WordHistoryView(services.wordHistory(services.lexicon()));
    case SettingsTab::engine:
      return new EngineSettingsSection(settings, stack, services);
    case SettingsTab::lexicon:
      if (!services.lexicon) return new UnavailablePage(tab);
      if (services.makeVocabularyStore) {
        auto repository = services.lexicon();
        return new VocabularyManagementView(services.makeVocabularyStore(repository), {.repository = repository});
      }
      return new LexiconImportView({.repository = services.lexicon()});
    case SettingsTab::installGuide:
      if (services.makeInstallGuide) return services.makeInstallGuide();
      return new UnavailablePage(tab);
    default:
      return new UnavailablePage(tab);
  }
}

}  // namespace mivela
