/*
 * Computes a case-insensitive edit distance with an upper limit, where inserting, deleting,
 * replacing or swapping two neighbouring characters costs one. Two ASCII texts are compared as
 * bytes; if either has other characters, both are split into grapheme clusters instead. A result
 * above the limit means only "too far" and need not be the true distance.
 */
#include "mivela/core/EditDistance.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace mivela {
namespace {

// The text lower-cased, composed (NFC) and split into grapheme clusters.
// After composition two canonically equivalent clusters are equal strings.
std::vector<icu::UnicodeString> characters(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // If normalisation fails, the lower-cased text is used as it is.
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = composed;
  }
  std::vector<icu::UnicodeString> clusters;
  status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) {
    // Without break rules fall back to code points.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
      // A code point takes one or two UTF-16 units, so its length comes from the next index.
      clusters.emplace_back(unicode, i, unicode.moveIndex32(i, 1) - i);
    }
    return clusters;
  }
  breaks->setText(unicode);
  for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
       start = end, end = breaks->next()) {
    clusters.emplace_back(unicode, start, end - start);
  }
  return clusters;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// English lookups compare hundreds of plain words per key: ASCII text needs
// neither normalisation nor grapheme breaking, and its clusters are bytes.
std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

template <typename Sequence>
int boundedDistance(const Sequence& a, const Sequence& b, int maxDistance) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  // Each surplus character needs an insertion or deletion: lengths 3 and 6 with a limit of 2
  // return 3 without filling a row.
  if (std::abs(m - n) > maxDistance) return maxDistance + 1;
  if (n == 0) return m;
  if (m == 0) return n;

  // Rows over `second`, columns over `first`; three rows suffice for the swap.
  std::vector<int> twoBack(n + 1), previous(n + 1), current(n + 1);
  // Row 0: reducing the first j characters to nothing takes j deletions.
  for (int j = 0; j <= n; ++j) previous[j] = j;
  for (int i = 1; i <= m; ++i) {
    current[0] = i;
    int rowMinimum = std::numeric_limits<int>::max();
    for (int j = 1; j <= n; ++j) {
      const int cost = b[i - 1] == a[j - 1] ? 0 : 1;
      int value = std::min({previous[j - 1] + cost, current[j - 1] + 1, previous[j] + 1});
      // Neighbours are swapped here, so the value may build on the cell two rows and two columns
      // back. For "ab" and "ba" at i = 2, j = 2 that is twoBack[0] + 1 = 1, where the three plain
      // edits give 2.
      if (i > 1 && j > 1 && b[i - 1] == a[j - 2] && b[i - 2] == a[j - 1]) {
        value = std::min(value, twoBack[j - 2] + cost);
      }
      current[j] = value;
      rowMinimum = std::min(rowMinimum, value);
    }
    // Later rows cannot fall below the smallest value of this one, so the result would exceed the
    // limit too. Column 0 can be left out of the minimum because column 1 is never larger than it.
    if (rowMinimum > maxDistance) return maxDistance + 1;
    // The rows rotate: previous becomes twoBack, current becomes previous, and the oldest is
    // overwritten next.
    std::swap(twoBack, previous);
    std::swap(previous, current);
  }
  // The last finished row was swapped into previous.
  return previous[n];
}

}  // namespace

int boundedEditDistance(std::string_view first, int maxDistance, std::string_view second) {
  // A negative limit counts as 0, so equal texts still return 0.
  maxDistance = std::max(maxDistance, 0);
  if (isAscii(first) && isAscii(second)) return boundedDistance(asciiLower(first), asciiLower(second), maxDistance);
  return boundedDistance(characters(first), characters(second), maxDistance);
}

}  // namespace mivela
