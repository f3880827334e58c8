// Anchor of the lexicon library; the library's types live beside it.
namespace mivela::lexicon_detail {
int anchor() { return 0; }
}  // namespace mivela::lexicon_detail
