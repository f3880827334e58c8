/*
 * Extends a finished candidate list with mapped emoji and then symbols, both taken from the shared
 * maps.
 */
#include "LexiconEmojiSymbolStage.h"

#include <utility>

#include "mivela/engine/InputQueryService.h"

namespace mivela {

LexiconEmojiSymbolStage::LexiconEmojiSymbolStage(std::shared_ptr<EmojiSymbolMaps> maps) : maps_(std::move(maps)) {}

void LexiconEmojiSymbolStage::warmUp() {
  maps_->loadEmojiMap();
  maps_->loadSymbolsMap();
}

void LexiconEmojiSymbolStage::appendEmojiAndSymbols(const QueryContext& context, CandidateList& list) {
  if (context.service.switches.isEmojiEnabled) {
    // Asked for on each query, because the map is dereferenced on the next line and warmUp may not
    // have run yet.
    maps_->loadEmojiMap();
    EmojiSymbolMaps::insertMappedSymbols(*maps_->emojiMap(), EmojiSymbolMaps::kEmojiTag, list);
  }
  if (context.service.switches.isSymbolsEnabled) {
    maps_->loadSymbolsMap();
    EmojiSymbolMaps::insertMappedSymbols(*maps_->symbolsMap(), EmojiSymbolMaps::kSymbolsTag, list);
  }
}

}  // namespace mivela
