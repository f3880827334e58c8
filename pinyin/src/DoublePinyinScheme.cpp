/*
 * Translates a double-pinyin scheme to and from its text identifier, and to the key of its display
 * name. The reverse lookup compares against the forward mapping, so the identifiers are spelled in
 * one place. A value that matches no case gets the Flypy strings.
 */
#include "mivela/pinyin/DoublePinyinScheme.h"

#include "mivela/pinyin/DoublePinyinConverter.h"

namespace mivela {

std::string_view rawValue(DoublePinyinScheme scheme) {
  switch (scheme) {
    case DoublePinyinScheme::flypy: return "flypy";
    case DoublePinyinScheme::abc: return "abc";
    case DoublePinyinScheme::natural: return "natural";
    case DoublePinyinScheme::jiajia: return "jiajia";
    case DoublePinyinScheme::sogou: return "sogou";
    case DoublePinyinScheme::mspy: return "mspy";
    case DoublePinyinScheme::ziguang: return "ziguang";
  }
  return "flypy";
}

std::optional<DoublePinyinScheme> doublePinyinSchemeFromRawValue(std::string_view raw) {
  // A scheme absent from this list is not found, even when rawValue names it. The comparison is
  // exact, including case.
  for (const auto scheme : kAllDoublePinyinSchemes) {
    if (rawValue(scheme) == raw) return scheme;
  }
  return std::nullopt;
}

std::string_view displayNameKey(DoublePinyinScheme scheme) {
  switch (scheme) {
    case DoublePinyinScheme::flypy: return "Flypy";
    case DoublePinyinScheme::abc: return "ABC";
    case DoublePinyinScheme::natural: return "Natural";
    case DoublePinyinScheme::jiajia: return "Jiajia";
    case DoublePinyinScheme::sogou: return "Sogou";
    case DoublePinyinScheme::mspy: return "Microsoft";
    case DoublePinyinScheme::ziguang: return "Ziguang";
  }
  return "Flypy";
}

}  // namespace mivela
