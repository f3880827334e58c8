#pragma once
// The emoji and symbol stage of the candidate query: after the other stages,
// each of the first ten candidates whose text is a key of the emoji (or
// symbol) map is followed by the first emoji (or symbol) mapped to it.
// appendEmojiAndSymbols runs on the query queue "com.mivela.keyboard.query";
// warmUp on any thread. Owned by the query service's stages; the maps are
// shared with the next-word predictor.

#include <memory>

#include "EmojiSymbolMaps.h"
#include "QueryStages.h"

namespace mivela {

class LexiconEmojiSymbolStage final : public EmojiSymbolStage {
 public:
  // `maps` is required.
  explicit LexiconEmojiSymbolStage(std::shared_ptr<EmojiSymbolMaps> maps);

  // Loads both maps, whatever the switches say, so that turning one on
  // later finds it ready.
  void warmUp() override;
  // Emoji first, then symbols over the list as the emoji left it, each as
  // the service's isEmojiEnabled and isSymbolsEnabled allow. A map whose
  // earlier load failed is loaded again here.
  void appendEmojiAndSymbols(const QueryContext& context, CandidateList& list) override;

  const std::shared_ptr<EmojiSymbolMaps>& maps() const { return maps_; }

 private:
  const std::shared_ptr<EmojiSymbolMaps> maps_;
};

}  // namespace mivela
