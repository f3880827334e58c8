#include "mivela/ime/IMEControllerContext.h"

#include "mivela/core/Localization.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/EngineTipPresenter.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

IMEControllerContext::IMEControllerContext(IMEControllerServices services) : services_(std::move(services)) {}

IMEControllerContext::~IMEControllerContext() {
  if (selectionTranslationExpiry_) selectionTranslationExpiry_->cancel();
}

void IMEControllerContext::reportDatabaseRecovery(const std::string& movedTo) {
  if (!services_.engineTips) {
    Logger("IMEController").notice("database recovery tip not shown: no presenter");
    return;
  }
  services_.engineTips->present(localized("Database_Recovered_Title"), localized("Database_Recovered_Message") + movedTo,
                                localized("OK"), std::string(), nullptr);
}

std::string IMEControllerContext::localized(std::string_view key) const {
  return services_.localize ? services_.localize(key) : localizedString(key);
}

void IMEControllerContext::ensureTranslationBridge() {
  if (hasTranslationBridge_) return;
  hasTranslationBridge_ = true;
  if (services_.createTranslationBridge) services_.createTranslationBridge();
}

void IMEControllerContext::beginAwaitingSelectionTranslation(std::string source) {
  viewModel().setLastSelectionTranslationSource(std::move(source));
  viewModel().setWaitingForSelectionTranslation(true);
  selectionTranslationDeadline_.reset();
  armSelectionTranslationExpiry();
}

void IMEControllerContext::endAwaitingSelectionTranslation() {
  if (selectionTranslationExpiry_) selectionTranslationExpiry_->cancel();
  selectionTranslationExpiry_.reset();
  selectionTranslationDeadline_.reset();
  viewModel().setWaitingForSelectionTranslation(false);
}

bool IMEControllerContext::isAwaitingSelectionTranslation() {
  if (!viewModel().isWaitingForSelectionTranslation()) {
    // Ended by the composition model itself (a result, new typing, a reset).
    if (selectionTranslationDeadline_) endAwaitingSelectionTranslation();
    return false;
  }
  if (!selectionTranslationDeadline_) armSelectionTranslationExpiry();
  // The expiry may not have had its turn on the main queue yet.
  if (services_.mainQueue->clock()->uptime() >= *selectionTranslationDeadline_) {
    endAwaitingSelectionTranslation();
    return false;
  }
  return true;
}

void IMEControllerContext::armSelectionTranslationExpiry() {
  if (selectionTranslationExpiry_) selectionTranslationExpiry_->cancel();
  MainQueue& mainQueue = *services_.mainQueue;
  selectionTranslationDeadline_ = mainQueue.clock()->uptime() + kSelectionTranslationTimeout;
  // Cancelled by the destructor, so `this` outlives it.
  selectionTranslationExpiry_ =
      mainQueue.postAfter(kSelectionTranslationTimeout, [this] { endAwaitingSelectionTranslation(); });
}

}  // namespace mivela
