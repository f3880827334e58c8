#pragma once
// The translation editor's consent page: the translation privacy notice
// with "AI_Privacy_Agree" and "AI_Privacy_Disagree". Main thread.

#include <functional>

#include "mivela/app/editors/ProviderEditorPage.h"

namespace mivela {

class TranslationWelcomeView : public ProviderConsentView {
 public:
  TranslationWelcomeView(std::function<void()> agree, std::function<void()> disagree, QWidget* parent = nullptr);
  static Texts texts();
};

}  // namespace mivela
