/*
 * Builds the two factories that open the study pages, both bound to one shared explainer. Each
 * factory creates its widget, shows it and returns it to the caller.
 */
#include "mivela/app/StudyPageMakers.h"

#include <stdexcept>

#include "mivela/ai/PassageExplainer.h"
#include "mivela/ai/views/BetterTranslationSheet.h"
#include "mivela/ai/views/PassageAnalysisPage.h"

namespace mivela {

StudyPageMakers makeStudyPageMakers(std::shared_ptr<const PassageExplainer> explainer) {
  // Checked here once, because both factories dereference the pointer without a further test.
  if (!explainer) throw std::invalid_argument("the study pages need the explain runner");
  return {
      .analysisPage = [explainer](const std::string& passage, WordLookupSheet::Factory lookup,
                                  QWidget* parent) -> QWidget* {
        auto* page = new PassageAnalysisPage(*explainer, passage, std::move(lookup), parent);
        page->show();
        return page;
      },
      .betterTranslation = [explainer](const std::string& chinese, const std::string& current,
                                       WordLookupSheet::OnReplace onReplace, QWidget* parent) -> QWidget* {
        auto* sheet = new BetterTranslationSheet(*explainer, chinese, current, std::move(onReplace), parent);
        sheet->show();
        return sheet;
      },
  };
}

}  // namespace mivela
