// The programs' composition model: the full candidate engine over the shared
// lexicon, the shared pinyin analysers and the shared settings, wired once per
// process on first use (main thread).

#include <memory>

#include "EmojiSymbolMaps.h"
#include "LexiconCompositionStage.h"
#include "LexiconEmojiSymbolStage.h"
#include "LexiconUserBehaviorService.h"
#include "ShapeLexicon.h"

#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/AIQuickPinyin.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/KeyViewModel.h"
#include "LexiconEnglishStage.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "mivela/engine/ShapeCodeServices.h"
#include "mivela/lexicon/ChineseOutputMode.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {
namespace {

// The slot starts out holding a null pointer. It is allocated once and never deleted, so it stays
// usable while other statics are destroyed at exit. Returning a reference lets the setter replace
// the same pointer that shared() later reads.
std::shared_ptr<TranslationIntegrationService>& sharedTranslationService() {
  static auto* service = new std::shared_ptr<TranslationIntegrationService>();
  return *service;
}

}  // namespace

// Takes effect only if it runs before the first shared() call: the model gets a copy of the slot
// while it is being built, and a later call changes the slot but not that model. Without a call,
// create receives a null service.
void KeyViewModel::setSharedTranslationService(std::shared_ptr<TranslationIntegrationService> service) {
  sharedTranslationService() = std::move(service);
}

namespace {

// Same kind of slot as the translation one, but here null has a meaning of its own: shared() then
// builds no AIQuickPinyin.
std::shared_ptr<AIQuickPinyinManager>& sharedAIQuickPinyinManager() {
  static auto* manager = new std::shared_ptr<AIQuickPinyinManager>();
  return *manager;
}

}  // namespace

// Also has to come before the first shared(), since the manager is looked up just once, during
// wiring.
void KeyViewModel::setSharedAIQuickPinyinManager(std::shared_ptr<AIQuickPinyinManager> manager) {
  sharedAIQuickPinyinManager() = std::move(manager);
}

const std::shared_ptr<KeyViewModel>& KeyViewModel::shared() {
  // The lambda runs at once as the initialiser of a static, so the wiring happens on the first
  // call and later calls skip it. Nothing inside it may call shared() again, as re-entering a
  // static's initialiser is undefined behaviour.
  static const auto* instance = new std::shared_ptr<KeyViewModel>([] {
    // The correction engine takes its storage before anything builds it (the
    // segmenter uses it), so corrections and fuzzy rules follow the settings.
    PinyinCorrectionEngine::setSharedSettingsStorage(DefaultsPinyinSettingsStorage::shared());
    EnglishSegmenter& englishSegmenter = EnglishSegmenter::shared();
    englishSegmenter.observeAutoCapitalization(KeyboardSettingsStore::shared());

    // One defaults object goes to the English stage, the shape lexicon, the query service and the
    // model, so a value stored by one is what the others read.
    auto defaults = SharedUserDefaults::shared().userDefaultsPointer();
    // Passed on as a plain address and captured by reference below, so the repository must outlive
    // the model and its stages.
    PinyinRepository& repository = PinyinRepository::shared();
    const auto& syllables = PinyinValidator::shared();
    const auto& segmenter = PinyinSegmentValidator::shared();
    // Used twice: as the query service's English stage and, through ShapeCodeServices, for English
    // words beside shape codes. The shape lexicon below is shared the same way.
    auto english = std::make_shared<LexiconEnglishStage>(
        LexiconEnglishStageOptions{.repository = &repository, .segmenter = &englishSegmenter, .defaults = defaults});
    auto shapeLexicon = std::make_shared<ShapeLexiconStage>(&repository, defaults);
    auto queryService = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
        .repository = &repository,
        .segmenter = segmenter,
        .syllables = syllables,
        .defaults = defaults,
        .stages =
            QueryStages{
                .shapeCodes = shapeLexicon,
                .english = english,
                .composition = LexiconCompositionStage::create(repository, syllables),
                .emojiAndSymbols = std::make_shared<LexiconEmojiSymbolStage>(std::make_shared<EmojiSymbolMaps>()),
            },
    });
    // Stays null when no manager was set. The if copies the slot's pointer, so the move empties
    // the copy and leaves the slot filled. Both callbacks read their settings when called, so
    // later changes are seen without rebuilding the model.
    std::shared_ptr<AIQuickPinyin> aiQuickPinyin;
    if (auto manager = sharedAIQuickPinyinManager()) {
      aiQuickPinyin = std::make_shared<AIQuickPinyin>(AIQuickPinyinOptions{
          .manager = std::move(manager),
          .loadConfig = [] { return AIConfigStorage::shared().loadConfig(); },
          .isTraditional =
              [] { return *KeyboardSettingsStore::shared().chineseOutputMode == ChineseOutputMode::traditional; },
      });
    }
    // queryService and aiQuickPinyin are moved in because nothing here needs them afterwards;
    // english and shapeLexicon are copied, as the query stages hold them too. Readiness is passed
    // as a question, so it is asked anew at each call instead of being fixed at wiring time.
    return create(KeyViewModelServices{
        .defaults = defaults,
        .mainQueue = &MainQueue::shared(),
        .center = &NotificationCenter::shared(),
        .queryService = std::move(queryService),
        .translationService = sharedTranslationService(),
        .userBehaviorService = LexiconUserBehaviorService::create(repository),
        .aiQuickPinyin = std::move(aiQuickPinyin),
        .segmentValidator = segmenter,
        .correctionEngine = PinyinCorrectionEngine::shared(),
        .syllableValidator = syllables,
        .englishFlags = EnglishSegmenterFlags::shared(),
        .isDatabaseReady = [&repository] { return repository.isReady(); },
        .shapeCodes =
            ShapeCodeServices{
                .shapeLexicon = shapeLexicon,
                .repository = &repository,
                .english = english,
                .englishSegmenter = &englishSegmenter,
            },
    });
  }());
  return *instance;
}

}  // namespace mivela
