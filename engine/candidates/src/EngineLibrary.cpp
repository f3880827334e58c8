// Anchor of the candidate engine library; the library's types live beside it.
namespace mivela::engine_detail {
int anchor() { return 0; }
}  // namespace mivela::engine_detail
