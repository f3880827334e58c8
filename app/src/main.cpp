// Entry of the host settings application.

#include <QApplication>
#include <QMainWindow>

#include <memory>

#include "mivela/ai/CloudAIQuickPinyinManager.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  mivela::installQtMainQueueDriver(mivela::MainQueue::shared());
  // Switching cloud sync on in the settings starts a sync of the lexicon.
  mivela::KeyboardSettingsStore::shared().setCloudSyncTrigger(
      std::make_shared<mivela::LexiconCloudSyncTrigger>(mivela::iCloudSyncManager::shared()));
  // The composition model (typing previews) asks the chat provider for the
  // AI quick-pinyin candidate.
  mivela::KeyViewModel::setSharedAIQuickPinyinManager(mivela::CloudAIQuickPinyinManager::shared());
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Mivela Keyboard"));
  window.resize(720, 520);
  window.show();
  return QApplication::exec();
}
