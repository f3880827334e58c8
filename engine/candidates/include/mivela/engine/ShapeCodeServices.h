#pragma once
// What the composition model's Cangjie, Sucheng and Wubi input modes look
// up: the shape lexicon, the Wubi table of the repository, and the English
// words and splits offered beside the shape-code candidates. Used only on
// the composition model's query queue "com.mivela.keyboard.query". Every
// member must outlive the model; a missing member gives no candidates of
// its kind.

#include <memory>

namespace mivela {

class EnglishSegmenter;
class LexiconEnglishStage;
class PinyinRepository;
class ShapeLexiconStage;

struct ShapeCodeServices {
  // Cangjie and Sucheng codes (quickcangjie, rare_chinese_table), and their
  // frequency raise on commit.
  std::shared_ptr<ShapeLexiconStage> shapeLexicon = nullptr;
  // Wubi codes (wubi_table), and their frequency raise on commit.
  PinyinRepository* repository = nullptr;
  // English words for the typed letters.
  std::shared_ptr<LexiconEnglishStage> english = nullptr;
  // Run-together English split into words (Cangjie and Sucheng only); needs
  // `repository`.
  EnglishSegmenter* englishSegmenter = nullptr;
};

}  // namespace mivela
