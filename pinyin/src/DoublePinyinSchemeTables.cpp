// Key tables of the seven double-pinyin schemes.

#include "mivela/pinyin/DoublePinyinConverter.h"
#include "mivela/pinyin/DoublePinyinScheme.h"

#include <array>

namespace mivela {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Override finals shared by a group of initials.
struct Override {
  // Initials in spelled form, as decode has them once the first key is mapped: "zh", not the key
  // that types it.
  std::vector<std::string> initials;
  // Second key, then the final it spells. A key that is not listed here still works, because
  // decode goes on to the "*" table.
  Pairs finals;
};

// `initialKeys` are the keys standing for "zh", "ch" and "sh"; every other
// letter stands for itself.
DoublePinyinTables makeTables(const std::array<std::string, 3>& initialKeys, const Pairs& defaultFinals,
                              const std::vector<Override>& overrides, const Pairs& zeroInitials,
                              std::vector<std::string> uInitials) {
  DoublePinyinTables tables;
  // Each letter first stands for itself, and the three assignments after the loop then replace
  // some entries. A key outside a to z, such as ";", gets no entry unless it is one of those
  // three; decode then takes the key itself as the initial.
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    tables.initialMapping.emplace(std::string(1, letter), std::string(1, letter));
  }
  // Assignment rather than emplace: the key already maps to itself, and emplace would leave that
  // entry alone. With Flypy's "v" the pair "va" gives "zha"; without the replacement it would give
  // "va".
  tables.initialMapping[initialKeys[0]] = "zh";
  tables.initialMapping[initialKeys[1]] = "ch";
  tables.initialMapping[initialKeys[2]] = "sh";
  // Finals that apply after any initial whose own table does not list the key, including initials
  // that have no table at all.
  auto& defaults = tables.finalMapping["*"];
  for (const auto& [key, final] : defaultFinals) defaults.emplace(key, final);
  for (const auto& group : overrides) {
    for (const auto& initial : group.initials) {
      // The table is created on first mention and reused afterwards, so an initial named in two
      // groups gets the entries of both. Since emplace does not overwrite, the earlier group wins
      // for a key that both list.
      auto& table = tables.finalMapping[initial];
      for (const auto& [key, final] : group.finals) table.emplace(key, final);
    }
  }
  // The key is both typed characters joined in order, the same string decode builds from a pair.
  // The value is a whole syllable that decode returns as it stands, without the later change of
  // "v" to "u".
  for (const auto& [keys, syllable] : zeroInitials) tables.zeroInitialMapping.emplace(keys, syllable);
  // Spelled initials after which decode writes "u" for a "v" in the final. They are compared with
  // the mapped initial, not with the typed key.
  tables.uInitials = std::move(uInitials);
  return tables;
}

}  // namespace

// Types "zh", "ch" and "sh" with "v", "i" and "u". One second key can carry two finals, and the
// initial picks between them: "k" is "ing" by default but "uai" after "g", so "bk" gives "bing"
// and "gk" gives "guai". Likewise "l" is "uang" after "g" and "iang" after "j". The key "t" is
// "ue" by default and "ve" after "n" and "l", so "jt" gives "jue" and "nt" gives "nve". The
// zero-initial pair "aa" is needed because letter plus final would give "aa" instead of "a".
DoublePinyinFlypy::DoublePinyinFlypy()
    : DoublePinyinTableConverter(makeTables(
          {"v", "i", "u"},
          {
              {"a", "a"}, {"b", "in"}, {"c", "ao"}, {"d", "ai"}, {"e", "e"}, {"f", "en"}, {"g", "eng"},
              {"h", "ang"}, {"i", "i"}, {"j", "an"}, {"k", "ing"}, {"l", "uang"}, {"m", "ian"}, {"n", "iao"},
              {"o", "o"}, {"p", "ie"}, {"q", "iu"}, {"r", "uan"}, {"s", "ong"}, {"t", "ue"}, {"u", "u"},
              {"v", "v"}, {"w", "ei"}, {"x", "ia"}, {"y", "un"}, {"z", "ou"}},
          {
              {{"g", "k", "h", "zh", "ch", "sh", "r", "z", "c", "s"},
               {{"k", "uai"}, {"x", "ua"}, {"v", "ui"}, {"o", "uo"}}},
              {{"j", "q", "x"},
               {{"s", "iong"}, {"v", "u"}, {"l", "iang"}}},
              {{"d", "t"},
               {{"v", "ui"}, {"o", "uo"}}},
              {{"n", "l"},
               {{"v", "v"}, {"l", "iang"}, {"o", "uo"}, {"t", "ve"}}},
              {{"b", "p", "m", "f"},
               {{"l", "iang"}}}},
          {
              {"aa", "a"}, {"ai", "ai"}, {"an", "an"}, {"ah", "ang"}, {"ao", "ao"}, {"ee", "e"},
              {"ei", "ei"}, {"en", "en"}, {"eg", "eng"}, {"er", "er"}, {"oo", "o"}, {"ou", "ou"}},
          {"j", "q", "x"})) {}

// The function-local static is built on the first call, and the language guarantees that
// concurrent first calls build it only once. Later calls return the same object, so a caller may
// keep the reference without owning it; it lasts until static destruction at program exit. The
// shared() of the other schemes works the same way.
const DoublePinyinFlypy& DoublePinyinFlypy::shared() {
  static const DoublePinyinFlypy instance;
  return instance;
}

// Types "zh", "ch" and "sh" with "a", "e" and "v". As "a" and "e" are taken, syllables without an
// initial start with "o": "ol" gives "ai", while "al" gives "zhai". A zero-initial pair starting
// with "a" or "e" would hide the "zh" or "ch" syllable on the same keys, since decode tries that
// table first. The key "m" has three finals: "ui" by default, "ue" after "j", "q", "x" and "y",
// and "ve" after "n" and "l". So "dm" is "dui", "jm" is "jue" and "nm" is "nve".
DoublePinyinAbc::DoublePinyinAbc()
    : DoublePinyinTableConverter(makeTables(
          {"a", "e", "v"},
          {
              {"a", "a"}, {"b", "ou"}, {"c", "in"}, {"d", "ia"}, {"e", "e"}, {"f", "en"}, {"g", "eng"},
              {"h", "ang"}, {"i", "i"}, {"j", "an"}, {"k", "ao"}, {"l", "ai"}, {"m", "ui"}, {"n", "un"},
              {"o", "o"}, {"p", "uan"}, {"q", "ei"}, {"r", "iu"}, {"s", "ong"}, {"t", "uang"}, {"u", "u"},
              {"v", "v"}, {"w", "ian"}, {"x", "ie"}, {"y", "ing"}, {"z", "iao"}},
          {
              {{"g", "k", "h", "sh", "r", "z", "c", "s", "t"},
               {{"o", "uo"}, {"d", "ua"}, {"t", "uang"}, {"c", "uai"}}},
              {{"zh"},
               {{"a", "a"}, {"o", "uo"}, {"d", "ua"}, {"t", "uang"}, {"c", "uai"}, {"i", "i"}, {"h", "ang"}, {"n", "un"}}},
              {{"ch"},
               {{"e", "e"}, {"o", "uo"}, {"d", "ua"}, {"t", "uang"}, {"c", "uai"}, {"i", "i"}, {"g", "eng"}, {"n", "un"}}},
              {{"d"},
               {{"o", "uo"}, {"d", "ia"}, {"t", "uang"}, {"c", "uai"}}},
              {{"j", "q", "x"},
               {{"t", "iang"}, {"m", "ue"}, {"s", "iong"}}},
              {{"n", "l"},
               {{"t", "iang"}, {"m", "ve"}, {"o", "uo"}, {"v", "v"}}},
              {{"y"},
               {{"m", "ue"}}},
              {{"b", "p", "m", "f"},
               {{"t", "iang"}}}},
          {
              {"oa", "a"}, {"ol", "ai"}, {"oj", "an"}, {"oh", "ang"}, {"ok", "ao"}, {"oe", "e"},
              {"oq", "ei"}, {"of", "en"}, {"og", "eng"}, {"or", "er"}, {"oo", "o"}, {"ob", "ou"}},
          {"j", "q", "x"})) {}

const DoublePinyinAbc& DoublePinyinAbc::shared() {
  static const DoublePinyinAbc instance;
  return instance;
}

// The default for "t" is "ve", which decode turns into "ue" after the u-initials, so "jt" gives
// "jue". Here "y" is not a u-initial and therefore has its own entry for "t"; without it "yt"
// would give "yve" instead of "yue". After "n" and "l" the default stands, and "lt" gives "lve".
// The key "y" is "uai" after "g" but "ing" after "d", so "gy" gives "guai" and "dy" gives "ding".
DoublePinyinNatural::DoublePinyinNatural()
    : DoublePinyinTableConverter(makeTables(
          {"v", "i", "u"},
          {
              {"a", "a"}, {"b", "ou"}, {"c", "iao"}, {"d", "uang"}, {"e", "e"}, {"f", "en"}, {"g", "eng"},
              {"h", "ang"}, {"i", "i"}, {"j", "an"}, {"k", "ao"}, {"l", "ai"}, {"m", "ian"}, {"n", "in"},
              {"o", "o"}, {"p", "un"}, {"q", "iu"}, {"r", "uan"}, {"s", "ong"}, {"t", "ve"}, {"u", "u"},
              {"v", "v"}, {"w", "ia"}, {"x", "ie"}, {"y", "ing"}, {"z", "ei"}},
          {
              {{"g", "k", "h", "zh", "ch", "sh", "r", "z", "c", "s"},
               {{"o", "uo"}, {"w", "ua"}, {"y", "uai"}, {"v", "ui"}}},
              {{"d"},
               {{"o", "uo"}, {"w", "ia"}, {"y", "ing"}, {"v", "ui"}}},
              {{"t"},
               {{"o", "uo"}, {"w", "ua"}, {"y", "ing"}, {"v", "ui"}}},
              {{"j", "q", "x"},
               {{"s", "iong"}, {"d", "iang"}, {"v", "v"}}},
              {{"y"},
               {{"t", "ue"}}},
              {{"b", "p", "m", "f"},
               {{"d", "iang"}}},
              {{"n", "l"},
               {{"d", "iang"}, {"o", "uo"}, {"v", "v"}}}},
          {
              {"aa", "a"}, {"ai", "ai"}, {"an", "an"}, {"ah", "ang"}, {"ao", "ao"}, {"ee", "e"},
              {"ei", "ei"}, {"en", "en"}, {"eg", "eng"}, {"er", "er"}, {"oo", "o"}, {"ou", "ou"}},
          {"j", "q", "x"})) {}

const DoublePinyinNatural& DoublePinyinNatural::shared() {
  static const DoublePinyinNatural instance;
  return instance;
}

// Only in this scheme does "v" as second key mean "ui" by default. The "v" entries for "j", "q",
// "x", "n" and "l" undo that: "lv" stays "lv", and "jv" becomes "ju" through the u-initial step.
// Without them the two pairs would give "lui" and "jui". As first key "v" is "zh", so "vv" gives
// "zhui". The zero-initial pairs "ag" and "et" use the same second keys that carry "ang" and "eng"
// in the default finals; moving one of those finals means changing both places.
DoublePinyinJiajia::DoublePinyinJiajia()
    : DoublePinyinTableConverter(makeTables(
          {"v", "u", "i"},
          {
              {"a", "a"}, {"b", "ia"}, {"c", "uan"}, {"d", "ao"}, {"e", "e"}, {"f", "an"}, {"g", "ang"},
              {"h", "uang"}, {"i", "i"}, {"j", "ian"}, {"k", "iao"}, {"l", "in"}, {"m", "ie"}, {"n", "iu"},
              {"o", "o"}, {"p", "ou"}, {"q", "ing"}, {"r", "en"}, {"s", "ai"}, {"t", "eng"}, {"u", "u"},
              {"v", "ui"}, {"w", "ei"}, {"x", "ve"}, {"y", "ong"}, {"z", "un"}},
          {
              {{"g", "k", "h", "zh", "ch", "sh", "r", "z", "c", "s", "t"},
               {{"o", "uo"}, {"b", "ua"}, {"h", "uang"}, {"x", "uai"}}},
              {{"d"},
               {{"o", "uo"}, {"b", "ia"}, {"h", "uang"}, {"x", "uai"}}},
              {{"j", "q", "x"},
               {{"y", "iong"}, {"h", "iang"}, {"v", "v"}}},
              {{"y"},
               {{"x", "ue"}}},
              {{"b", "p", "m", "f"},
               {{"h", "iang"}}},
              {{"n", "l"},
               {{"h", "iang"}, {"o", "uo"}, {"v", "v"}}}},
          {
              {"aa", "a"}, {"ai", "ai"}, {"an", "an"}, {"ag", "ang"}, {"ao", "ao"}, {"ee", "e"},
              {"ei", "ei"}, {"en", "en"}, {"et", "eng"}, {"er", "er"}, {"oo", "o"}, {"ou", "ou"}},
          {"j", "q", "x"})) {}

const DoublePinyinJiajia& DoublePinyinJiajia::shared() {
  static const DoublePinyinJiajia instance;
  return instance;
}

// Has ";" as an extra second key for "ing", so "b;" gives "bing". "y" is a u-initial here and
// needs no entry for "t": its "ve" becomes "yue", and "yy" gives "yu". As second key "y" is "v" by
// default but "uai" after "g", so "ny" is "nv" and "gy" is "guai". Syllables without an initial
// may start with "a", "e" or "o": "al", "el" and "ol" each give "ai". Pairs spelled letter by
// letter but not listed, such as "ai" and "ou", still come out right, as first letter plus default
// final.
DoublePinyinSogou::DoublePinyinSogou()
    : DoublePinyinTableConverter(makeTables(
          {"v", "i", "u"},
          {
              {"a", "a"}, {"b", "ou"}, {"c", "iao"}, {"d", "uang"}, {"e", "e"}, {"f", "en"}, {"g", "eng"},
              {"h", "ang"}, {"i", "i"}, {"j", "an"}, {"k", "ao"}, {"l", "ai"}, {"m", "ian"}, {"n", "in"},
              {"o", "o"}, {"p", "un"}, {"q", "iu"}, {"r", "uan"}, {"s", "ong"}, {"t", "ve"}, {"u", "u"},
              {"v", "v"}, {"w", "ia"}, {"x", "ie"}, {"y", "v"}, {"z", "ei"}, {";", "ing"}},
          {
              {{"b"},
               {{"n", "in"}, {"d", "iang"}}},
              {{"p", "m", "y"},
               {{"n", "in"}}},
              {{"n", "l"},
               {{"n", "in"}, {"d", "iang"}, {"o", "uo"}}},
              {{"j", "q", "x"},
               {{"n", "in"}, {"s", "iong"}, {"d", "iang"}}},
              {{"g", "k", "h"},
               {{"w", "ua"}, {"v", "ui"}, {"y", "uai"}, {"o", "uo"}}},
              {{"zh", "ch", "sh"},
               {{"w", "ua"}, {"v", "ui"}, {"y", "uai"}, {"o", "uo"}, {"r", "uan"}, {"p", "un"}}},
              {{"r", "z", "c", "s"},
               {{"w", "ua"}, {"v", "ui"}, {"y", "uai"}, {"o", "uo"}, {"p", "un"}}},
              {{"d", "t"},
               {{"v", "ui"}, {"o", "uo"}, {"r", "uan"}, {"p", "un"}}}},
          {
              {"aa", "a"}, {"ee", "e"}, {"oo", "o"}, {"aq", "iu"}, {"aw", "ia"}, {"ar", "uan"}, {"at", "ue"},
              {"ay", "v"}, {"ap", "un"}, {"as", "ong"}, {"ad", "uang"}, {"af", "en"}, {"ag", "eng"},
              {"ah", "ang"}, {"aj", "an"}, {"ak", "ao"}, {"al", "ai"}, {"az", "ei"}, {"ax", "ie"},
              {"ac", "iao"}, {"ab", "ou"}, {"am", "ian"}, {"an", "an"}, {"a;", "ing"}, {"oq", "iu"},
              {"ow", "ia"}, {"or", "uan"}, {"ot", "ue"}, {"oy", "v"}, {"op", "un"}, {"os", "ong"},
              {"od", "uang"}, {"of", "en"}, {"og", "eng"}, {"oh", "ang"}, {"oj", "an"}, {"ok", "ao"},
              {"ol", "ai"}, {"oz", "ei"}, {"ox", "ie"}, {"oc", "iao"}, {"ob", "ou"}, {"om", "ian"},
              {"on", "in"}, {"o;", "ing"}, {"eq", "iu"}, {"ew", "ia"}, {"er", "er"}, {"et", "ue"},
              {"ey", "v"}, {"ep", "un"}, {"es", "ong"}, {"ed", "uang"}, {"ef", "en"}, {"eg", "eng"},
              {"eh", "ang"}, {"ej", "an"}, {"ek", "ao"}, {"el", "ai"}, {"ez", "ei"}, {"ex", "ie"},
              {"ec", "iao"}, {"eb", "ou"}, {"em", "ian"}, {"en", "en"}, {"e;", "ing"}},
          {"j", "q", "x", "y"})) {}

const DoublePinyinSogou& DoublePinyinSogou::shared() {
  static const DoublePinyinSogou instance;
  return instance;
}

// Holds the same tables as DoublePinyinSogou with one difference: after "d" and "t" the key "t"
// gives "ui", so "dt" and "dv" both give "dui". They are separate copies, so a change meant for
// both schemes has to be made in each. The zero-initial entry "er" is needed because the default
// final of "r" is "uan", which would turn the pair into "euan".
DoublePinyinMspy::DoublePinyinMspy()
    : DoublePinyinTableConverter(makeTables(
          {"v", "i", "u"},
          {
              {"a", "a"}, {"b", "ou"}, {"c", "iao"}, {"d", "uang"}, {"e", "e"}, {"f", "en"}, {"g", "eng"},
              {"h", "ang"}, {"i", "i"}, {"j", "an"}, {"k", "ao"}, {"l", "ai"}, {"m", "ian"}, {"n", "in"},
              {"o", "o"}, {"p", "un"}, {"q", "iu"}, {"r", "uan"}, {"s", "ong"}, {"t", "ve"}, {"u", "u"},
              {"v", "v"}, {"w", "ia"}, {"x", "ie"}, {"y", "v"}, {"z", "ei"}, {";", "ing"}},
          {
              {{"b"},
               {{"n", "in"}, {"d", "iang"}}},
              {{"p", "m", "y"},
               {{"n", "in"}}},
              {{"n", "l"},
               {{"n", "in"}, {"d", "iang"}, {"o", "uo"}}},
              {{"j", "q", "x"},
               {{"n", "in"}, {"s", "iong"}, {"d", "iang"}}},
              {{"g", "k", "h"},
               {{"w", "ua"}, {"v", "ui"}, {"y", "uai"}, {"o", "uo"}}},
              {{"zh", "ch", "sh"},
               {{"w", "ua"}, {"v", "ui"}, {"y", "uai"}, {"o", "uo"}, {"r", "uan"}, {"p", "un"}}},
              {{"r", "z", "c", "s"},
               {{"w", "ua"}, {"v", "ui"}, {"y", "uai"}, {"o", "uo"}, {"p", "un"}}},
              {{"d", "t"},
               {{"v", "ui"}, {"o", "uo"}, {"r", "uan"}, {"p", "un"}, {"t", "ui"}}}},
          {
              {"aa", "a"}, {"ee", "e"}, {"oo", "o"}, {"aq", "iu"}, {"aw", "ia"}, {"ar", "uan"}, {"at", "ue"},
              {"ay", "v"}, {"ap", "un"}, {"as", "ong"}, {"ad", "uang"}, {"af", "en"}, {"ag", "eng"},
              {"ah", "ang"}, {"aj", "an"}, {"ak", "ao"}, {"al", "ai"}, {"az", "ei"}, {"ax", "ie"},
              {"ac", "iao"}, {"ab", "ou"}, {"am", "ian"}, {"an", "an"}, {"a;", "ing"}, {"oq", "iu"},
              {"ow", "ia"}, {"or", "uan"}, {"ot", "ue"}, {"oy", "v"}, {"op", "un"}, {"os", "ong"},
              {"od", "uang"}, {"of", "en"}, {"og", "eng"}, {"oh", "ang"}, {"oj", "an"}, {"ok", "ao"},
              {"ol", "ai"}, {"oz", "ei"}, {"ox", "ie"}, {"oc", "iao"}, {"ob", "ou"}, {"om", "ian"},
              {"on", "in"}, {"o;", "ing"}, {"eq", "iu"}, {"ew", "ia"}, {"er", "er"}, {"et", "ue"},
              {"ey", "v"}, {"ep", "un"}, {"es", "ong"}, {"ed", "uang"}, {"ef", "en"}, {"eg", "eng"},
              {"eh", "ang"}, {"ej", "an"}, {"ek", "ao"}, {"el", "ai"}, {"ez", "ei"}, {"ex", "ie"},
              {"ec", "iao"}, {"eb", "ou"}, {"em", "ian"}, {"en", "en"}, {"e;", "ing"}},
          {"j", "q", "x", "y"})) {}

const DoublePinyinMspy& DoublePinyinMspy::shared() {
  static const DoublePinyinMspy instance;
  return instance;
}

// Types "zh", "ch" and "sh" with "u", "a" and "i". The key "c" has no final here, so a pair ending
// in it does not decode: for "bca", convert writes "b" alone and then reads "ca" as the next pair.
// The key "n" is "ue" by default, "ui" after "d" and "ve" after "l", so "jn" is "jue", "dn" is
// "dui" and "ln" is "lve". The key "g" is "iang" by default and "uang" after "zh", so "jg" is
// "jiang" and "ug" is "zhuang".
DoublePinyinZiguang::DoublePinyinZiguang()
    : DoublePinyinTableConverter(makeTables(
          {"u", "a", "i"},
          {
              {"a", "a"}, {"b", "iao"}, {"d", "ie"}, {"e", "e"}, {"f", "ian"}, {"g", "iang"}, {"h", "ong"},
              {"i", "i"}, {"j", "iu"}, {"k", "ei"}, {"l", "uan"}, {"m", "un"}, {"n", "ue"}, {"o", "uo"},
              {"p", "ai"}, {"q", "ao"}, {"r", "an"}, {"s", "ang"}, {"t", "eng"}, {"u", "u"}, {"v", "v"},
              {"w", "en"}, {"x", "ia"}, {"y", "in"}, {"z", "ou"}, {";", "ing"}},
          {
              {{"zh", "sh", "ch", "z", "c", "s", "g", "k", "h"},
               {{"y", "uai"}, {"n", "ui"}, {"x", "ua"}, {"g", "uang"}}},
              {{"d", "t"},
               {{"n", "ui"}}},
              {{"n", "l"},
               {{"n", "ve"}, {"g", "iang"}}},
              {{"j", "q", "x"},
               {{"n", "ue"}, {"h", "iong"}, {"j", "er"}}},
              {{"y"},
               {{"n", "ue"}, {"j", "er"}}},
              {{"b"},
               {{"g", "iang"}}}},
          {
              {"aw", "en"}, {"ay", "in"}, {"ap", "ai"}, {"as", "ang"}, {"ad", "ie"}, {"af", "ian"},
              {"ah", "ang"}, {"aj", "er"}, {"ak", "ei"}, {"al", "uan"}, {"az", "ou"}, {"ax", "ia"},
              {"ab", "iao"}, {"aq", "ao"}, {"ar", "an"}, {"at", "eng"}, {"am", "un"}, {"aa", "a"},
              {"a;", "ing"}, {"ow", "en"}, {"oy", "in"}, {"op", "ai"}, {"os", "ang"}, {"od", "ie"},
              {"of", "ian"}, {"oh", "ong"}, {"oj", "er"}, {"ok", "ei"}, {"ol", "uan"}, {"oz", "ou"},
              {"ox", "ia"}, {"ob", "iao"}, {"oq", "ao"}, {"or", "an"}, {"ot", "eng"}, {"om", "un"},
              {"oo", "uo"}, {"o;", "ing"}, {"ew", "en"}, {"ey", "in"}, {"ep", "ai"}, {"es", "ang"},
              {"ed", "ie"}, {"ef", "ian"}, {"ek", "ei"}, {"el", "uan"}, {"ez", "ou"}, {"ej", "er"},
              {"eq", "ao"}, {"er", "an"}, {"et", "eng"}, {"em", "un"}, {"ee", "e"}, {"e;", "ing"}},
          {"j", "q", "x"})) {}

const DoublePinyinZiguang& DoublePinyinZiguang::shared() {
  static const DoublePinyinZiguang instance;
  return instance;
}

// The scheme's converter: one per scheme for the process, made on first use.
const DoublePinyinConverter& doublePinyinConverter(DoublePinyinScheme scheme) {
  // Only the chosen scheme's shared() runs, so the tables of a scheme nobody asks for are not
  // built here. Leaving out a default label lets a compiler warn when an enumerator has no case.
  switch (scheme) {
    case DoublePinyinScheme::flypy: return DoublePinyinFlypy::shared();
    case DoublePinyinScheme::abc: return DoublePinyinAbc::shared();
    case DoublePinyinScheme::natural: return DoublePinyinNatural::shared();
    case DoublePinyinScheme::jiajia: return DoublePinyinJiajia::shared();
    case DoublePinyinScheme::sogou: return DoublePinyinSogou::shared();
    case DoublePinyinScheme::mspy: return DoublePinyinMspy::shared();
    case DoublePinyinScheme::ziguang: return DoublePinyinZiguang::shared();
  }
  // Reached when the value matches no case, for instance one cast from an integer out of range.
  // The choice of Flypy agrees with the fallback of rawValue; without a return, running off the
  // end of the function would be undefined behaviour.
  return DoublePinyinFlypy::shared();
}

}  // namespace mivela
