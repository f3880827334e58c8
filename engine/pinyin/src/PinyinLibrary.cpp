// Anchor of the pinyin library; the library's types live beside it.
namespace mivela::pinyin_detail {
int anchor() { return 0; }
}  // namespace mivela::pinyin_detail
