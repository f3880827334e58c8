#pragma once
// A plain candidate generator for the composition model: double-pinyin
// conversion, syllable segmentation and the Chinese words of each fully
// spelled reading, most frequent first. It has no English, sentence,
// emoji or intent stages and never reads the input as English. Query queue
// only, like its interface; owned by the composition model.

#include <memory>

#include "mivela/engine/InputQueryService.h"

namespace mivela {

class PinyinRepository;
class PinyinSegmentValidator;
class UserDefaults;

class BasicInputQueryService final : public InputQueryService {
 public:
  // Null collaborators give no readings, no words, or no stored scheme; the
  // repository must outlive the service.
  BasicInputQueryService(std::shared_ptr<PinyinSegmentValidator> segmenter, PinyinRepository* repository,
                         std::shared_ptr<UserDefaults> defaults);

  void setScheme(DoublePinyinScheme scheme) override;
  std::string convertDoublePinyin(std::string_view input) override;
  std::vector<PinyinSegmentationResult> segment(std::string_view input) override;
  CandidateQueryResult queryCandidates(std::string_view input,
                                       const std::vector<PinyinSegmentationResult>& segmentations, InputMode mode,
                                       const std::optional<std::string>& syllableHint,
                                       std::optional<std::string_view> rawInput) override;
  void resetSession() override {}
  bool isEnglishMode() const override { return false; }
  bool englishLikeness(std::string_view) override { return false; }

  DoublePinyinScheme currentScheme() const { return currentScheme_; }

 private:
  const std::shared_ptr<PinyinSegmentValidator> segmenter_;
  PinyinRepository* const repository_;
  const std::shared_ptr<UserDefaults> defaults_;
  DoublePinyinScheme currentScheme_ = DoublePinyinScheme::flypy;
};

}  // namespace mivela
