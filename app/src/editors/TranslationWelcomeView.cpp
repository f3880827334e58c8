#include "mivela/app/editors/TranslationWelcomeView.h"

#include "mivela/app/HostText.h"

namespace mivela {

TranslationWelcomeView::TranslationWelcomeView(std::function<void()> agree, std::function<void()> disagree,
                                               QWidget* parent)
    : ProviderConsentView(texts(), std::move(agree), std::move(disagree), parent) {}

ProviderConsentView::Texts TranslationWelcomeView::texts() {
  return {.symbol = QStringLiteral("globe.asia.australia.fill"),
          .title = hostText("Translation_Privacy_Title"),
          .message = hostText("Translation_Privacy_Message"),
          .agree = hostText("AI_Privacy_Agree"),
          .disagree = hostText("AI_Privacy_Disagree")};
}

}  // namespace mivela
