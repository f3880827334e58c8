/*
 * Checks the parts it is given and wires them into one composition model: the lookup stages come
 * first, then the query service that runs them, then the model that holds both that service and
 * the one that learns from commits. One repository serves the stages and both services, and the
 * shape-code and English stages are shared between the query service and the model's shape-code
 * services.
 */
#include "mivela/engine/LexiconKeyViewModel.h"

#include <stdexcept>

#include "EmojiSymbolMaps.h"
#include "LexiconCompositionStage.h"
#include "LexiconEmojiSymbolStage.h"
#include "LexiconUserBehaviorService.h"
#include "ShapeLexicon.h"

#include "mivela/engine/AIQuickPinyin.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/KeyViewModel.h"
#include "LexiconEnglishStage.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "mivela/engine/ShapeCodeServices.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {

std::shared_ptr<KeyViewModel> makeLexiconKeyViewModel(LexiconKeyViewModelParts parts) {
  // Tested before the repository is dereferenced below. The translation service and the AI quick
  // pinyin part are not tested, so either may be null and is handed on as it is.
  if (!parts.repository || !parts.englishSegmenter || !parts.syllables || !parts.segmentValidator ||
      !parts.correctionEngine || !parts.englishFlags || !parts.defaults || !parts.mainQueue || !parts.center) {
    throw std::invalid_argument(
        "the composition model needs the lexicon, the pinyin and English analysers, the defaults, the main queue "
        "and the notification centre");
  }
  // Passed on by address and reference, which own nothing: the repository must outlive the
  // returned model.
  PinyinRepository& repository = *parts.repository;
  auto english = std::make_shared<LexiconEnglishStage>(LexiconEnglishStageOptions{
      .repository = &repository, .segmenter = parts.englishSegmenter, .defaults = parts.defaults});
  auto shapeLexicon = std::make_shared<ShapeLexiconStage>(&repository, parts.defaults);
  // The emoji stage has to be a LexiconEmojiSymbolStage, since predictNextWords casts to that type
  // to reach its maps; with another stage the predictions get none.
  auto queryService = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
      .repository = &repository,
      .segmenter = parts.segmentValidator,
      .syllables = parts.syllables,
      .defaults = parts.defaults,
      .stages =
          QueryStages{
              .shapeCodes = shapeLexicon,
              .english = english,
              .composition = LexiconCompositionStage::create(repository, parts.syllables),
              .emojiAndSymbols = std::make_shared<LexiconEmojiSymbolStage>(std::make_shared<EmojiSymbolMaps>()),
          },
  });
  // The readiness callback asks the repository at each call, so a later change of state is seen.
  return KeyViewModel::create(KeyViewModelServices{
      .defaults = parts.defaults,
      .mainQueue = parts.mainQueue,
      .center = parts.center,
      .queryService = std::move(queryService),
      .translationService = std::move(parts.translationService),
      .userBehaviorService = LexiconUserBehaviorService::create(repository),
      .aiQuickPinyin = std::move(parts.aiQuickPinyin),
      .segmentValidator = parts.segmentValidator,
      .correctionEngine = parts.correctionEngine,
      .syllableValidator = parts.syllables,
      .englishFlags = parts.englishFlags,
      .isDatabaseReady = [&repository] { return repository.isReady(); },
      .shapeCodes =
          ShapeCodeServices{
              .shapeLexicon = shapeLexicon,
              .repository = &repository,
              .english = english,
              .englishSegmenter = parts.englishSegmenter,
          },
  });
}

}  // namespace mivela
