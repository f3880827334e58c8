// Choosing a candidate and handing lists to the view layer: a choice either
// locks the front of the input and re-queries the rest, or completes the
// composition and outputs every locked word as one text.

#include <algorithm>
#include <cstdint>

#include "mivela/platform/UnicodeText.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "CandidatePresentationService.h"
#include "mivela/engine/CandidateSpeaker.h"
#include "CommitPredictions.h"
#include "CompositionText.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Turns a choice into locked or output text and hands lists to the view. selectCandidate finds the
// candidate, or stores the choice while the query's result is out; chooseOnLayer then speaks and
// commits the word or its first translation. handleSelection works out how many typed letters the
// word uses up: if some are left they are queried again, otherwise the joined text is output and
// the model reset. publishCandidates lays out the pages and calls the callback that fits the input
// mode.
bool isInputSeparator(std::string_view character) {
  return std::find(inputSeparators().begin(), inputSeparators().end(), character) != inputSeparators().end();
}

// These two pinyin values mark a kind of candidate and are no reading, so their length says
// nothing about the letters typed.
bool isEmojiOrSymbol(const Candidate& candidate) {
  return candidate.pinyin == "emoji" || candidate.pinyin == "symbols";
}

// Takes pieces from "from" up to but not including "to"; an end past the last piece is cut back,
// and a start past it gives empty text.
std::string joined(const std::vector<std::string>& pieces, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::string text;
  for (std::size_t i = from; i < std::min(to, pieces.size()); ++i) text += pieces[i];
  return text;
}

std::string trimmedOfWhitespace(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

void KeyViewModel::selectCandidate(std::int64_t pageIndex, std::optional<ActiveLayer> layer) {
  // The count stands only while the choice runs; the paths out of it, here and in chooseOnLayer,
  // set it back to zero.
  liveReplaceCount_ = liveInsertedCount_;
  // A pinyin query for the letters typed so far is still out (its answer
  // always comes): the list on show, if any, belongs to fewer letters.
  const bool staleList = pinyinQueryGeneration_ == queryGeneration_ && displayedGeneration_ != queryGeneration_;
  // If "ni" is on show and "h" is typed with a digit right after, the digit waits for the list of
  // "nih". A shape-code query does not set pinyinQueryGeneration_, so its choice waits only when
  // the list is empty.
  if ((pages_.empty() || staleList) && !currentInput_.empty()) {
    // The result has not arrived; it carries the choice out.
    pendingSelectionIndex_ = PendingSelection{pageIndex, layer};
    liveReplaceCount_ = 0;
    return;
  }
  pendingSelectionIndex_.reset();
  const auto candidate = candidateAtPageIndex(pageIndex);
  if (!candidate) {
    liveReplaceCount_ = 0;
    return;
  }
  chooseOnLayer(*candidate, layer.value_or(activeLayer_));
}

// The caller already holds the candidate, so this choice does not wait for a result that is still
// out.
void KeyViewModel::selectCandidate(const Candidate& candidate, std::optional<ActiveLayer> layer) {
  liveReplaceCount_ = liveInsertedCount_;
  chooseOnLayer(candidate, layer.value_or(activeLayer_));
}

void KeyViewModel::chooseOnLayer(const Candidate& candidate, ActiveLayer layer) {
  if (layer == ActiveLayer::english) {
    const auto translations = translationService_->cache().translations(candidate.text);
    // Without a cached translation the English layer falls through and commits the candidate
    // itself.
    if (translations && !translations->empty()) {
      const auto translation = translations->front();
      speakSelectedText(translation,
                        settings_reader::stringValue(*defaults_, KeyboardSettingsKeys::translationTargetLanguage, "auto"));
      commitPanelCandidate(translation, candidate);
      liveReplaceCount_ = 0;
      return;
    }
  }
  speakCandidate(candidate);
  commitCandidate(candidate);
  liveReplaceCount_ = 0;
}

// Only the text is exchanged: pinyin and matchedLength stay, so a positive matchedLength uses up
// as many letters as the original word would. Being marked English, a translation with no matched
// length takes the whole input.
void KeyViewModel::commitPanelCandidate(const std::string& translation, const Candidate& candidate) {
  userBehaviorService_->recordSelection(translation, candidate, translationService_);
  handleSelection(Candidate{.id = std::nullopt,
                            .text = translation,
                            .pinyin = candidate.pinyin,
                            .frequency = candidate.frequency,
                            .updatedAt = 0,
                            .matchedLength = candidate.matchedLength,
                            .isEnglish = true});
}

void KeyViewModel::commitCandidate(const Candidate& candidate) {
  // A candidate taken by the shape-code path is finished there; the steps below are skipped.
  if (commitShapeCodeCandidate(candidate)) return;
  userBehaviorService_->appendSessionCandidate(candidate, translationService_);
  // Needed when handleSelection only locks the word. When it completes the composition, reset
  // clears this field and it is set again there.
  lastSelectedWord_ = candidate.text;
  handleSelection(candidate);
  requestPredictions();
}

void KeyViewModel::handleSelection(const Candidate& chosen) {
  // Copied: the callbacks below may change the list the reference points into.
  const Candidate candidate = chosen;
  onQueryQueue([](KeyViewModel& model) { model.presentationService_->clearSessionCaches(); });
  lastOperationIsLock_ = true;

  // Built before the chosen word joins confirmedCandidates_, so the learned context ends right in
  // front of it.
  std::string locked;
  for (const auto& confirmed : confirmedCandidates_) locked += confirmed.text;
  userBehaviorService_->learnContext(trailingIdeographs(inputContext_) + locked, candidate.text);

  // Both lengths are counted in characters with separators removed, so the pinyin "ni hao"
  // compares as five letters.
  const auto clean = unicode_text::characters(unicode_text::removingAll(currentInput_, inputSeparators()));
  const auto plain = unicode_text::characters(unicode_text::removingAll(candidate.pinyin, {" "}));
  const auto cleanLength = static_cast<std::int64_t>(clean.size());
  const auto plainLength = static_cast<std::int64_t>(plain.size());
  const bool wholeInputKind = isEmojiOrSymbol(candidate) || candidate.isEnglish;

  std::int64_t consumed;
  // With no matched length the reading decides: "ni" against the input "nihao" consumes 2 of 5.
  // Emoji, symbols and English words take the whole input.
  if (candidate.matchedLength <= 0) {
    consumed = wholeInputKind ? cleanLength : std::min(plainLength, cleanLength);
  } else {
    consumed = std::min(candidate.matchedLength, cleanLength);
    // A word that claims more letters than its own reading gives the extra
    // letters back when they begin a syllable of their own.
    if (currentMode_ == SegmenterMode::standard && !wholeInputKind && consumed < cleanLength &&
        plainLength < consumed && syllableValidator_ && std::equal(plain.begin(), plain.end(), clean.begin())) {
      const auto rest = std::min<std::int64_t>(6, cleanLength - plainLength);
      // Example: for the input "nihaoma", the pinyin "ni" and a matchedLength of 3, consumed
      // starts at 3 and rest is 5. The first probe is "ha"; if it is valid, consumed drops to 2
      // and "haoma" stays as input.
      for (std::int64_t length = 2; length <= rest; ++length) {
        const auto probe =
            joined(clean, static_cast<std::size_t>(plainLength), static_cast<std::size_t>(plainLength + length));
        if (syllableValidator_->isValid(unicode_text::lowercased(probe))) {
          consumed = plainLength;
          break;
        }
      }
    }
  }
  confirmedCandidates_.push_back(candidate);

  if (consumed < cleanLength) {
    const auto typed = unicode_text::characters(currentInput_);
    std::size_t walked = 0;
    // Walks the raw input because consumed counts letters only. Separators passed on the way go
    // into consumedInputs_ too, so backspace restores them. For "nihao" with 2 consumed, "ni" is
    // stored and "hao" remains.
    for (std::int64_t letters = 0; walked < typed.size() && letters < consumed; ++walked) {
      if (!isInputSeparator(typed[walked])) ++letters;
    }
    consumedInputs_.push_back(joined(typed, 0, walked));
    // A confirmation strips the typed separators from the front of the rest; a space stays.
    while (walked < typed.size() && isTypedSeparator(typed[walked])) ++walked;
    currentInput_ = joined(typed, walked);
    if (candidate.isEnglish) {
      onQueryQueue([](KeyViewModel& model) { model.queryService_->lastCommittedWasEnglish = true; });
    } else {
      // The hint is the rest up to its first "|" or space: "hao ma" gives "hao", and a rest
      // without either is taken whole. The pinyin path of scheduleQuery uses it once and clears
      // it.
      const auto group = currentInput_.substr(0, currentInput_.find('|'));
      auto hint = group.substr(0, group.find(' '));
      if (!hint.empty()) pendingSyllableHint_ = std::move(hint);
    }
    pages_.rewind();
    // Queued ahead of scheduleQuery, so the flag is set by the time the rest is queried.
    onQueryQueue([](KeyViewModel& model) { model.queryService_->isAfterSelection = true; });
    scheduleQuery();
    return;
  }

  std::string text;
  for (const auto& confirmed : confirmedCandidates_) text += confirmed.text;
  // The last chosen candidate alone decides whether the joined text gets a space.
  const auto output = appendingEnglishSpace(text, candidate);
  if (onTextOutput) onTextOutput(output);
  reset();
  // The context grows by the text without the added space, ready for the predictions and the next
  // composition.
  inputContext_ = trailingIdeographs(inputContext_) + text;
  // Runs behind the resetSession block that reset has queued, so the flag is written after the
  // session was cleared.
  onQueryQueue([english = candidate.isEnglish](KeyViewModel& model) {
    model.queryService_->lastCommittedWasEnglish = english;
  });
  // Has to follow reset, which clears both fields. The predictions also need the generation that
  // reset has raised; requested earlier, they would be dropped as stale.
  lastSelectedWord_ = candidate.text;
  lastCommittedSourceText_ = output;
  requestPredictions();
  userBehaviorService_->updateSelectionFrequency();
}

void KeyViewModel::showTextWithTranslation(const std::string& text, const std::string& translation) {
  const auto shown = [](const std::string& candidateText, const std::string& pinyin) {
    return Candidate{.id = std::nullopt,
                     .text = candidateText,
                     .pinyin = pinyin,
                     .frequency = 0,
                     .updatedAt = 0,
                     .matchedLength = 0,
                     // No Han character and at least one ASCII letter.
                     .isEnglish = CommitPredictions::isEnglishWord(candidateText)};
  };
  const auto source = shown(text, text);
  // Merged first, because publishCandidates is called without lists below and then looks them up
  // in the cache.
  translationService_->mergeTranslations({source}, TranslationLists{{translation}});
  if (inputMode_ == InputMode::chinesePreview) {
    pages_.setCandidates({source});
  } else {
    // Other modes publish no translations beside the words, so the translation becomes a candidate
    // of its own, ahead of the source.
    pages_.setCandidates({shown(translation, text), source});
  }
  pages_.setExpanded(false);
  pages_.rewind();
  publishCandidates();
}

void KeyViewModel::publishCandidates(std::optional<TranslationLists> translations) {
  // Copied: a callback may change the list while it reads it.
  const auto shown = pages_.candidates();
  if (inputMode_ == InputMode::chinesePreview) {
    // Lists handed in win; when they are missing or empty, the cache supplies them for the words
    // on show.
    auto lists = translations && !translations->empty() ? std::move(*translations)
                                                        : translationService_->cache().translationsFor(shown);
    // Laid out before the callback, so a view that asks for the page breaks inside it gets those
    // of the new list.
    recomputePageBreakpoints(lists);
    if (onCandidatesWithTranslationsUpdate) onCandidatesWithTranslationsUpdate(shown, lists);
  } else {
    recomputePageBreakpoints(std::nullopt);
    if (onCandidatesUpdate) onCandidatesUpdate(shown);
  }
}

void KeyViewModel::speakCandidate(const Candidate& candidate) {
  const auto translations = translationService_->cache().translations(candidate.text);
  // The translation is preferred. Without one, a word is spoken itself only if it has no Han
  // character, so an untranslated Chinese word stays silent.
  if (translations && !translations->empty() && !translations->front().empty()) {
    speakSelectedText(translations->front(),
                      settings_reader::stringValue(*defaults_, KeyboardSettingsKeys::translationTargetLanguage, "auto"));
  } else if (!unicode_text::containsHan(candidate.text)) {
    speakSelectedText(candidate.text, "auto");
  }
}

void KeyViewModel::speakSelectedText(const std::string& text, const std::string& languageCode) {
  // Speech is on unless the setting turns it off.
  if (!settings_reader::boolValue(*defaults_, KeyboardSettingsKeys::speakOnSelectionEnabled, true)) return;
  auto trimmed = trimmedOfWhitespace(text);
  if (trimmed.empty() || !speaker_) return;
  // After the selection has finished.
  mainQueue_->post([speaker = speaker_, trimmed = std::move(trimmed), languageCode] {
    speaker->speak(trimmed, languageCode);
  });
}

}  // namespace mivela
