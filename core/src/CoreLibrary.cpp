// Anchor of the core library; the library's types live beside it.
namespace mivela::core_detail {
int anchor() { return 0; }
}  // namespace mivela::core_detail
