#pragma once
// The names of a provider enumeration's cases, in declaration order, with the
// two ways between a case and its name: the name is the raw value shown to
// the user and stored in the configurations, and a stored name turns back
// into a case only when it matches one exactly. The provider enumerations
// (AIProvider, SpeechProvider, TTSProvider, TranslationProvider) each define
// one table of these; their cases must be numbered 0, 1, 2, ... in order.
// Constant data; any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace mivela {

template <typename Provider, std::size_t N>
class ProviderNames {
 public:
  constexpr explicit ProviderNames(const std::array<std::string_view, N>& names) : names_(names) {}

  // Every case, in declaration order.
  constexpr std::array<Provider, N> allCases() const {
    std::array<Provider, N> cases{};
    for (std::size_t i = 0; i < N; ++i) cases[i] = static_cast<Provider>(i);
    return cases;
  }

  constexpr std::string_view rawValue(Provider provider) const { return names_[static_cast<std::size_t>(provider)]; }

  // The case whose name is exactly `raw` (case and blanks count), else nothing.
  constexpr std::optional<Provider> fromRawValue(std::string_view raw) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names_[i] == raw) return static_cast<Provider>(i);
    }
    return std::nullopt;
  }

 private:
  std::array<std::string_view, N> names_;
};

}  // namespace mivela
