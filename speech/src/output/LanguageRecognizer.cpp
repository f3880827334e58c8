/*
 * Names the main language of a text by counting its letters per script. A script that points to
 * one language settles the answer directly, and scripts shared by several languages are passed to
 * CLD2. Decoding, counting and the copy for CLD2 are done in a single pass, and a text without
 * letters gives no answer.
 */
#include "mivela/speech/LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>

#include <array>
#include <cstdint>

namespace mivela {
namespace {

enum Script : std::size_t { latin, han, kana, hangul, cyrillic, greek, arabic, hebrew, thai, devanagari, other, kCount };

// The next scalar of UTF-8 text, or U+FFFD for a broken sequence.
char32_t nextScalar(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // A stray continuation byte or a sequence cut off by the end of the text moves on by one byte,
  // so the caller's loop always advances.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For E4 B8 AD the length is 3, 0xE4 & 0x0F is
  // 4, and the two steps below give 0x138 and then 0x4E2D.
  char32_t scalar = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    scalar = (scalar << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return scalar;
}

// The script of a letter; nothing for digits, punctuation, symbols, blanks.
std::optional<Script> scriptOf(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
      (c >= 0x1E00 && c <= 0x1EFF)) {
    return latin;
  }
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2FA1F) ||
      (c >= 0xF900 && c <= 0xFAFF)) {
    return han;
  }
  if ((c >= 0x3041 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF && c != 0x30FB && c != 0x30FC) ||
      (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9D)) {
    return kana;
  }
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return hangul;
  if (c >= 0x0400 && c <= 0x052F) return cyrillic;
  if (c >= 0x0370 && c <= 0x03FF) return greek;
  if (c >= 0x0600 && c <= 0x06FF) return arabic;
  if (c >= 0x0590 && c <= 0x05FF) return hebrew;
  if (c >= 0x0E00 && c <= 0x0E7F) return thai;
  if (c >= 0x0900 && c <= 0x097F) return devanagari;
  // The kana middle dot and length mark, 0x30FB and 0x30FC, were left out of the kana range above
  // and end here, so they do not count as letters.
  if (c < 0x80 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF65) ||
      (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFFFD || c == 0x30FB || c == 0x30FC) {
    return std::nullopt;
  }
  return other;
}

// CLD2's best guess for plain text; nothing when it has none.
std::optional<std::string> detect(std::string_view text) {
  bool reliable = false;
  int validPrefix = 0;
  const CLD2::Language language = CLD2::DetectLanguageCheckUTF8(text.data(), static_cast<int>(text.size()),
                                                                /*is_plain_text=*/true, &reliable, &validPrefix);
  if (language == CLD2::UNKNOWN_LANGUAGE) return std::nullopt;
  const std::string code = CLD2::LanguageCode(language);
  // CLD2 uses "un" as its code for an unknown language.
  if (code.empty() || code == "un") return std::nullopt;
  return code;
}

}  // namespace

std::optional<std::string> LanguageRecognizer::dominantLanguage(std::string_view text) {
  std::array<std::size_t, kCount> counts{};
  std::size_t letters = 0;
  // CLD2 reads valid UTF-8 only: broken bytes are left out of its copy.
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t from = at;
    const char32_t scalar = nextScalar(text, at);
    // A replacement character that really stands in the text is kept; only one that nextScalar
    // made up for broken bytes is dropped.
    if (scalar != 0xFFFD || text.substr(from, at - from) == "\uFFFD") clean.append(text.substr(from, at - from));
    if (const auto script = scriptOf(scalar)) {
      ++counts[*script];
      ++letters;
    }
  }
  if (letters == 0) return std::nullopt;
  // Japanese writes Han among its kana; Korean may carry some Han too.
  if (counts[kana] > 0 && counts[kana] + counts[han] >= letters / 2) return "ja";
  std::size_t top = latin;
  // The comparison is strict, so on a tie the script earlier in the enum wins, with Latin first.
  for (std::size_t script = 0; script < kCount; ++script) {
    if (counts[script] > counts[top]) top = script;
  }
  switch (top) {
    case han: {
      const auto found = detect(clean);
      // Only a clear answer for traditional characters changes the result. Any other guess, or
      // none, gives simplified Chinese.
      return found == std::optional<std::string>("zh-Hant") ? "zh-Hant" : "zh-Hans";
    }
    case hangul:
      return "ko";
    case greek:
      return "el";
    case hebrew:
      return "he";
    case thai:
      return "th";
    default:
      // Latin, Cyrillic, Arabic, Devanagari and the rest: several languages
      // share each script.
      return detect(clean);
  }
}

}  // namespace mivela
