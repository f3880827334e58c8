#pragma once
// Builds a program's composition model: the full candidate engine (shape
// codes, English, composition, emoji and symbols) over one lexicon, with the
// pinyin analysers, defaults, queues and services its composition root hands
// in. Main thread; called once by each program's root (and by tests that
// build that graph).

#include <memory>

namespace mivela {

class AIQuickPinyin;
class EnglishSegmenter;
class EnglishSegmenterFlags;
class KeyViewModel;
class MainQueue;
class NotificationCenter;
class PinyinCorrectionEngine;
class PinyinRepository;
class PinyinSegmentValidator;
class PinyinValidator;
class TranslationIntegrationService;
class UserDefaults;

// Every pointer is required except the two marked optional; the pointed-to
// objects outlive the model.
struct LexiconKeyViewModelParts {
  PinyinRepository* repository = nullptr;
  EnglishSegmenter* englishSegmenter = nullptr;
  std::shared_ptr<const PinyinValidator> syllables = nullptr;
  std::shared_ptr<PinyinSegmentValidator> segmentValidator = nullptr;
  std::shared_ptr<PinyinCorrectionEngine> correctionEngine = nullptr;
  std::shared_ptr<EnglishSegmenterFlags> englishFlags = nullptr;
  std::shared_ptr<UserDefaults> defaults = nullptr;  // the shared suite
  MainQueue* mainQueue = nullptr;
  NotificationCenter* center = nullptr;
  // Optional: null leaves translation idle.
  std::shared_ptr<TranslationIntegrationService> translationService = nullptr;
  // Optional: null requests no AI quick-pinyin candidate.
  std::shared_ptr<AIQuickPinyin> aiQuickPinyin = nullptr;
};

// Throws std::invalid_argument when a required part is missing.
std::shared_ptr<KeyViewModel> makeLexiconKeyViewModel(LexiconKeyViewModelParts parts);

}  // namespace mivela
