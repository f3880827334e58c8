#pragma once
// Converts CMU Pronouncing Dictionary transcriptions (ARPAbet phones with
// stress digits on the vowels, "HH AH0 L OW1") to General American IPA
// ("/həˈloʊ/") for the `ipa` column of English rows. Pure; any thread.

#include <string>
#include <string_view>

namespace mivela::data {

// The IPA between slashes; the stress marks ˈ and ˌ stand before the onset
// of their syllable (the longest consonant cluster before the vowel that can
// begin an English syllable); words of one syllable carry none. Empty when a
// phone is unknown.
std::string arpabetToIpa(std::string_view phones);

}  // namespace mivela::data
