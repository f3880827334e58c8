#include "LexiconUserBehaviorService.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "mivela/platform/UnicodeText.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {
namespace {

bool isEmojiOrSymbol(const Candidate& candidate) {
  return candidate.pinyin == "emoji" || candidate.pinyin == "symbols";
}

bool isIdeograph(const std::string& character) {
  const auto scalar = unicode_text::singleScalar(character);
  return scalar >= 0x4E00 && scalar <= 0x9FFF;
}

// White space and line breaks trimmed from both ends.
using unicode_text::trimmed;

// A composed reading of Chinese and English words (no lexicon row, Latin
// letters in its text).
bool isMixedReading(const Candidate& candidate) {
  return !candidate.id && !candidate.isEnglish &&
         std::any_of(candidate.text.begin(), candidate.text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

std::shared_ptr<LexiconUserBehaviorService> LexiconUserBehaviorService::create(PinyinRepository& repository) {
  return std::shared_ptr<LexiconUserBehaviorService>(new LexiconUserBehaviorService(repository));
}

LexiconUserBehaviorService::LexiconUserBehaviorService(PinyinRepository& repository)
    : repository_(repository), backgroundQueue_(std::make_unique<SerialQueue>(std::string(kQueueLabel))) {}

LexiconUserBehaviorService::~LexiconUserBehaviorService() {
  // Finishes the step that may be running and drops the rest before any
  // other member goes away; see enqueue.
  backgroundQueue_.reset();
}

void LexiconUserBehaviorService::enqueue(std::function<void(LexiconUserBehaviorService&)> work) {
  // As in the composition model: the block never owns the service, so the
  // service is never destroyed on its own queue, and the destructor joins
  // the queue before any member goes away.
  pendingSteps_.fetch_add(1);
  backgroundQueue_->async([weak = weak_from_this(), service = this, work = std::move(work)] {
    if (weak.expired()) return;
    work(*service);
    // A write drops the repository's kept length of the longest English
    // word; reading it again after the last queued step, between words,
    // spares the next keystroke that pass over the word index.
    if (service->pendingSteps_.fetch_sub(1) == 1) service->repository_.longestEnglishWordLength();
  });
}

void LexiconUserBehaviorService::waitUntilIdle() { backgroundQueue_->sync([] {}); }

void LexiconUserBehaviorService::appendSessionCandidate(
    const Candidate& candidate, const std::shared_ptr<TranslationIntegrationService>& translation) {
  if (isEmojiOrSymbol(candidate)) return;
  sessionCandidates_.emplace_back(candidate, translation);
}

void LexiconUserBehaviorService::updateSelectionFrequency() {
  const auto isEnglish = [](const SessionCandidate& entry) { return entry.first.isEnglish; };
  const bool allEnglish = std::all_of(sessionCandidates_.begin(), sessionCandidates_.end(), isEnglish);
  // English words are learnt as English; a phrase that mixes languages is
  // no word of either table and is not learnt.
  const bool mixed = !allEnglish && std::any_of(sessionCandidates_.begin(), sessionCandidates_.end(),
                                                [&](const SessionCandidate& entry) {
                                                  return isEnglish(entry) || isMixedReading(entry.first);
                                                });
  if (!sessionCandidates_.empty() && !mixed) {
    std::string phrase;
    std::string phrasePinyin;
    for (const auto& [candidate, translation] : sessionCandidates_) {
      phrase += candidate.text;
      if (!phrasePinyin.empty()) phrasePinyin += ' ';
      phrasePinyin += candidate.pinyin;
    }
    const Candidate composed{.id = std::nullopt,
                             .text = phrase,
                             .pinyin = std::move(phrasePinyin),
                             .frequency = 0,
                             .updatedAt = 0,
                             .matchedLength = 0,
                             .isEnglish = allEnglish};
    enqueue([phrase = std::move(phrase), composed, translation = sessionCandidates_.front().second](
                LexiconUserBehaviorService& service) { service.upsertLearningRecord(phrase, composed, translation); });
  }
  sessionCandidates_.clear();
}

void LexiconUserBehaviorService::recordSelection(const std::string& text, const Candidate& candidate,
                                                 const std::shared_ptr<TranslationIntegrationService>& translation) {
  if (isEmojiOrSymbol(candidate)) return;
  enqueue([text, candidate, translation](LexiconUserBehaviorService& service) {
    service.upsertLearningRecord(text, candidate, translation);
  });
}

void LexiconUserBehaviorService::learnContext(const std::string& context, const std::string& word) {
  if (!isSelectionFrequencyEnabled()) return;
  const auto contextCharacters = unicode_text::characters(context);
  const auto wordCharacters = unicode_text::characters(word);
  if (contextCharacters.size() < 2 || wordCharacters.empty() || wordCharacters.size() > kMaxContextWordLength ||
      !std::all_of(wordCharacters.begin(), wordCharacters.end(), isIdeograph)) {
    return;
  }
  std::vector<std::string> keys{unicode_text::lastCharacters(context, 2)};
  if (contextCharacters.size() >= 3) keys.push_back(unicode_text::lastCharacters(context, 3));
  enqueue([keys = std::move(keys), word](LexiconUserBehaviorService& service) {
    service.repository_.recordBigram(keys, word);
  });
}

void LexiconUserBehaviorService::upsertLearningRecord(
    const std::string& text, const Candidate& candidate,
    const std::shared_ptr<TranslationIntegrationService>& translation) {
  const auto word = trimmed(text);
  if (word.empty()) return;

  // The candidate's own row: its id, or its text found or added in its
  // language's table.
  std::optional<std::int64_t> ownId = candidate.id;
  if (!ownId && !candidate.text.empty()) {
    ownId = candidate.isEnglish ? repository_.insertEnglishWord(candidate.text)
                                : repository_.insertChineseWord(candidate.text, candidate.pinyin);
  }

  // The committed word's row and language.
  const bool sameText = word == candidate.text;
  std::int64_t wordId;
  bool wordIsEnglish;
  if (ownId && sameText) {
    wordId = *ownId;
    wordIsEnglish = candidate.isEnglish;
  } else {
    wordIsEnglish = isEnglishText(word);
    wordId = wordIsEnglish ? repository_.insertEnglishWord(word)
                           : repository_.insertChineseWord(word, candidate.pinyin);
  }
  if (wordId < 1) {
    std::puts("⚠️ [UserBehavior] 目标 ID 获取失败");
    std::fflush(stdout);
    return;
  }

  if (isSelectionFrequencyEnabled()) {
    if (wordIsEnglish) {
      repository_.boostEnglishFrequency(wordId);
    } else {
      repository_.recordUnigram(wordId, word);
    }
  }

  if (!isSelectionRecordEnabled()) return;
  const auto oneSided = [&] {
    if (wordIsEnglish) {
      repository_.upsertLearningRecord(std::nullopt, wordId);
    } else {
      repository_.upsertLearningRecord(wordId, std::nullopt);
    }
  };
  if (sameText || (!candidate.id && candidate.text.empty())) {
    oneSided();
    const auto partner = wordIsEnglish ? repository_.topChineseId(wordId) : repository_.topEnglishId(wordId);
    if (!partner && translation) {
      translation->translateForLearningRecord(word, repository_,
                                              [weak = weak_from_this()](std::function<void()> store) {
                                                if (auto self = weak.lock()) {
                                                  self->enqueue([store = std::move(store)](LexiconUserBehaviorService&) {
                                                    store();
                                                  });
                                                }
                                              });
    }
  } else if (wordIsEnglish == candidate.isEnglish) {
    oneSided();
  } else {
    // A committed translation: the pair of the candidate and its translation.
    const std::int64_t candidateId = ownId.value_or(0);
    const std::int64_t chineseId = wordIsEnglish ? candidateId : wordId;
    const std::int64_t englishId = wordIsEnglish ? wordId : candidateId;
    repository_.upsertMapping(chineseId, englishId);
    repository_.upsertLearningRecord(chineseId, englishId);
  }
}

}  // namespace mivela
