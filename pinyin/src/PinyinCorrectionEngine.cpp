/*
 * Proposes other spellings for one typed pinyin syllable by four independent routes: fuzzy sound
 * pairs, a misplaced h, a mistyped final and neighbouring keys. create() fills in absent
 * collaborators, seeds the fuzzy switches, loads the settings and then subscribes to their
 * changes. From then on correct() reads an atomic bit mask instead of the storage, so a settings
 * change takes effect only through reloadSettings(). Proposals are checked with the validator
 * before they are returned, except for the whole-syllable pairs, whose results come straight from
 * the rule table.
 */
#include "mivela/pinyin/PinyinCorrectionEngine.h"

#include <algorithm>
#include <array>

#include "MemoryPinyinSettingsStorage.h"
#include "UnicodeText.h"

namespace mivela {
namespace {

// Decides how a rule's two sides are matched: as a prefix, as a suffix or as the whole syllable. A
// vToU rule ignores both sides and has its own code in correct().
enum class RuleKind { initial, final, syllable, vToU };

// For initials, side a must hold the longer spelling when one is a prefix of the other. "zhang"
// also starts with "z", so testing "z" first would turn it into "zhhang".
struct FuzzyRule {
  std::string_view key;
  RuleKind kind;
  std::string_view a;  // the side tested first
  std::string_view b;
};

// Rule order is the order in which alternatives are produced.
constexpr std::array<FuzzyRule, 25> kFuzzyRules{{
    {"fuzzy_zh_z", RuleKind::initial, "zh", "z"},
    {"fuzzy_ch_c", RuleKind::initial, "ch", "c"},
    {"fuzzy_sh_s", RuleKind::initial, "sh", "s"},
    {"fuzzy_l_n", RuleKind::initial, "l", "n"},
    {"fuzzy_p_b", RuleKind::initial, "p", "b"},
    {"fuzzy_t_d", RuleKind::initial, "t", "d"},
    {"fuzzy_q_c", RuleKind::initial, "q", "c"},
    {"fuzzy_r_n", RuleKind::initial, "r", "n"},
    {"fuzzy_f_h", RuleKind::initial, "f", "h"},
    {"fuzzy_l_r", RuleKind::initial, "l", "r"},
    {"fuzzy_g_k", RuleKind::initial, "g", "k"},
    {"fuzzy_ang_an", RuleKind::final, "ang", "an"},
    {"fuzzy_eng_en", RuleKind::final, "eng", "en"},
    {"fuzzy_in_ing", RuleKind::final, "ing", "in"},
    {"fuzzy_ian_iang", RuleKind::final, "iang", "ian"},
    {"fuzzy_uan_uang", RuleKind::final, "uang", "uan"},
    {"fuzzy_e_i", RuleKind::final, "e", "i"},
    {"fuzzy_ai_an", RuleKind::final, "ai", "an"},
    {"fuzzy_ong_un", RuleKind::final, "ong", "un"},
    {"fuzzy_ong_eng", RuleKind::final, "ong", "eng"},
    {"fuzzy_iong_un", RuleKind::final, "iong", "un"},
    {"fuzzy_fei_hui", RuleKind::syllable, "fei", "hui"},
    {"fuzzy_hu_fu", RuleKind::syllable, "hu", "fu"},
    {"fuzzy_wang_huang", RuleKind::syllable, "wang", "huang"},
    {"fuzzy_v_u_conversion", RuleKind::vToU, "", ""},
}};
// Bit i of the mask stands for the rule at index i, and shifting a 32-bit value by 32 or more is
// undefined.
static_assert(kFuzzyRules.size() <= 32, "the enabled rules are kept in a 32-bit mask");

// Seeded once per suite after the rule keys; no part of the system reads it.
constexpr std::string_view kOldSpellingKey = "fuzzy_old_spelling";

// Only isAcceptable() uses this list. It compares whole strings, so "zh" and "z" do not compete
// and the order has no effect.
constexpr std::array<std::string_view, 23> kPinyinInitials{
    "zh", "ch", "sh", "z", "c", "s", "b", "p", "m", "f", "d", "t",
    "n",  "l",  "g",  "k", "h", "j", "q", "x", "r", "y", "w"};

// Neighbouring keys on a QWERTY keyboard, per letter 'a' to 'z', in the order
// they are tried.
constexpr std::array<std::string_view, 26> kKeyboardNeighbors{
    "qs", "vn", "x",  "sf", "wr", "dg", "fh", "gj", "uo", "hk", "jl", "k",  "n",
    "bm", "ip", "ol", "wa", "et", "d",  "ry", "yi", "cb", "qe", "zc", "tu", "ax"};

// Counts accepted candidates, not tries; the search stops as soon as it is reached.
constexpr std::size_t kMaxNeighborAlternatives = 5;

// Finals that may follow an "h" typed before z, c or s ("hzang").
constexpr std::array<std::string_view, 19> kMisplacedHFinals{
    "a", "e", "i", "u", "ai", "ei", "an", "en", "ou", "uo", "ua", "un", "ui", "uan", "uai", "uang", "ang", "eng", "ong"};

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

std::string concat(std::string_view a, std::string_view b) {
  std::string result;
  result.reserve(a.size() + b.size());
  result.append(a).append(b);
  return result;
}

}  // namespace

// The list is built on the first call and shared afterwards. Its order is the rule order, and its
// views point at string literals, so they stay valid for the whole run. kOldSpellingKey is not
// part of it.
const std::vector<std::string_view>& PinyinCorrectionEngine::fuzzyKeys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> list;
    for (const auto& rule : kFuzzyRules) list.push_back(rule.key);
    return list;
  }();
  return keys;
}

// Neither loads settings nor subscribes; create() does both once a shared_ptr owns the object.
PinyinCorrectionEngine::PinyinCorrectionEngine(std::shared_ptr<const PinyinValidator> validator,
                                               std::shared_ptr<PinyinSettingsStorage> settings)
    : validator_(std::move(validator)), settings_(std::move(settings)) {}

// Calls through the stored pointer, so a notification center handed to create() has to outlive the
// engine.
PinyinCorrectionEngine::~PinyinCorrectionEngine() {
  if (notifications_ && observer_) notifications_->removeObserver(observer_);
}

std::shared_ptr<PinyinCorrectionEngine> PinyinCorrectionEngine::create(
    std::shared_ptr<const PinyinValidator> validator, std::shared_ptr<PinyinSettingsStorage> settings,
    NotificationCenter* notifications) {
  // With both fallbacks in place, the other methods can dereference validator_ and settings_
  // without a null check.
  if (!validator) validator = std::make_shared<const PinyinValidator>(std::vector<Bundle>{});
  if (!settings) settings = std::make_shared<MemoryPinyinSettingsStorage>();
  std::shared_ptr<PinyinCorrectionEngine> engine(
      new PinyinCorrectionEngine(std::move(validator), std::move(settings)));
  // Both calls finish before the observer is registered, so the engine is returned with its mask
  // and switches already loaded.
  engine->seedFuzzyDefaults();
  engine->reloadSettings();
  if (notifications) {
    // The callback holds a weak reference. A strong one would keep the engine alive for as long as
    // it is registered, and the destructor that removes the registration would never run. lock()
    // keeps the engine alive during a reload and skips the reload once it is gone.
    std::weak_ptr<PinyinCorrectionEngine> weak = engine;
    engine->notifications_ = notifications;
    engine->observer_ = notifications->addObserver(
        std::string(kSettingsDidChangeNotification),
        [weak](const Notification&) {
          if (auto strong = weak.lock()) strong->reloadSettings();
        },
        NotificationCenter::Delivery::main);
  }
  return engine;
}

// A bare initial passes even if the validator refuses it, so fuzzy rules also work on
// abbreviations: "zh" can become "z". Only the comparison with the initials ignores case; the
// validator gets the text as it is.
bool PinyinCorrectionEngine::isAcceptable(std::string_view text) const {
  if (validator_->isValid(text)) return true;
  const std::string lower = pinyin_text::lowercased(text);
  return std::find(kPinyinInitials.begin(), kPinyinInitials.end(), lower) != kPinyinInitials.end();
}

// Every enabled rule is applied to the original syllable, not to another rule's result. With
// "fuzzy_zh_z" and "fuzzy_ang_an" on, "zhang" can give "zang" and "zhan", but not "zan". The mask
// is read once, so a reload during the call cannot mix two sets of rules.
std::vector<std::string> PinyinCorrectionEngine::correct(std::string_view syllable) const {
  const std::uint32_t mask = enabledFuzzyMask_.load(std::memory_order_acquire);
  std::vector<std::string> alternatives;
  if (mask == 0) return alternatives;
  // Two rules may lead to the same text: "hu" becomes "fu" under both "fuzzy_f_h" and
  // "fuzzy_hu_fu". The first one keeps its place in the list.
  const auto add = [&](std::string text) {
    if (text.empty() || text == syllable) return;
    if (std::find(alternatives.begin(), alternatives.end(), text) == alternatives.end()) {
      alternatives.push_back(std::move(text));
    }
  };

  for (std::size_t i = 0; i < kFuzzyRules.size(); ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const FuzzyRule& rule = kFuzzyRules[i];
    switch (rule.kind) {
      case RuleKind::initial: {
        // "fuzzy_q_c" would otherwise read the "c" of "ch" as an initial.
        if (rule.key == "fuzzy_q_c" && syllable.starts_with("ch")) break;
        std::string alternative;
        // Whichever side matches is cut off and replaced by the other: "zhang" loses two letters
        // and gets "z", giving "zang", while "zang" goes the opposite way.
        if (syllable.starts_with(rule.a)) {
          alternative = concat(rule.b, syllable.substr(rule.a.size()));
        } else if (syllable.starts_with(rule.b)) {
          alternative = concat(rule.a, syllable.substr(rule.b.size()));
        } else {
          // Leaves the switch, not the loop, so the next rule still gets its turn.
          break;
        }
        if (isAcceptable(alternative)) add(std::move(alternative));
        break;
      }
      // The suffix need not be the whole final: "liang" matches "ang" as well as "iang", and both
      // rules give "lian". "fuzzy_e_i" likewise turns "jie" into "jii", and it is left to
      // isAcceptable() to decide on such a result.
      case RuleKind::final: {
        std::string alternative;
        if (syllable.ends_with(rule.a)) {
          alternative = concat(syllable.substr(0, syllable.size() - rule.a.size()), rule.b);
        } else if (syllable.ends_with(rule.b)) {
          const std::string_view before = syllable.substr(0, syllable.size() - rule.b.size());
          // "un" becomes "iong" only after j, q or x ("jun" -> "jiong").
          if (rule.key == "fuzzy_iong_un" && before != "j" && before != "q" && before != "x") break;
          alternative = concat(before, rule.a);
        } else {
          break;
        }
        if (isAcceptable(alternative)) add(std::move(alternative));
        break;
      }
      // Only an exact match counts, so "huang" is not touched by the "hu" rule. The result is one
      // of the table's own strings and goes to add() without isAcceptable().
      case RuleKind::syllable:
        if (syllable == rule.a) {
          add(std::string(rule.b));
        } else if (syllable == rule.b) {
          add(std::string(rule.a));
        }
        break;
      case RuleKind::vToU:
        // At most one of the three initials can match, so at most one alternative comes out:
        // "qvan" gives "quan". For a two-letter "jv" the remainder is empty and the result is
        // "ju".
        for (const char initial : std::string_view("jqx")) {
          if (syllable.size() >= 2 && syllable[0] == initial && syllable[1] == 'v') {
            std::string alternative = std::string(1, initial) + "u" + std::string(syllable.substr(2));
            if (isAcceptable(alternative)) add(std::move(alternative));
          }
        }
        break;
    }
  }
  return alternatives;
}

// Moves a misplaced h behind its consonant: "hzang" becomes "zhang" and "zah" becomes "zha". The
// patterns need different first letters, so no input fits both. The result is empty if neither
// fits or the validator refuses the new text; only lower-case input can match.
std::optional<std::string> PinyinCorrectionEngine::correctMisplacedH(std::string_view syllable) const {
  // "^h([zcs])(final)$" -> "$1h$2"
  if (syllable.size() >= 3 && syllable[0] == 'h' && isOneOf(syllable[1], "zcs")) {
    const std::string_view final = syllable.substr(2);
    if (std::find(kMisplacedHFinals.begin(), kMisplacedHFinals.end(), final) != kMisplacedHFinals.end()) {
      std::string corrected = std::string(1, syllable[1]) + "h" + std::string(final);
      if (validator_->isValid(corrected)) return corrected;
    }
  }
  // "^([zcs])([aeiu])h$" -> "$1h$2"
  if (syllable.size() == 3 && isOneOf(syllable[0], "zcs") && isOneOf(syllable[1], "aeiu") && syllable[2] == 'h') {
    std::string corrected{syllable[0], 'h', syllable[1]};
    if (validator_->isValid(corrected)) return corrected;
  }
  return std::nullopt;
}

// Patterns run from top to bottom and the first spelling the validator accepts is returned; a
// refused one falls through to the next. "don" is tried as "dong", "ten" as "teng" and "lng" first
// as "lang".
std::optional<std::string> PinyinCorrectionEngine::correctFinalTypo(std::string_view syllable) const {
  // "^([rtsdghkzc])o$": "$1ou", then "$1ong".
  if (syllable.size() == 2 && isOneOf(syllable[0], "rtsdghkzc") && syllable[1] == 'o') {
    // The order is a preference: "do" is tried as "dou", and "dong" is reached only if that is
    // refused.
    for (const std::string_view final : {"ou", "ong"}) {
      std::string corrected = concat(syllable.substr(0, 1), final);
      if (validator_->isValid(corrected)) return corrected;
    }
  }
  // "^(.+)on$" -> "$1ong"
  if (syllable.size() >= 3 && syllable.ends_with("on")) {
    std::string corrected = concat(syllable, "g");
    if (validator_->isValid(corrected)) return corrected;
  }
  // "^([tl])en$" -> "$1eng"
  if (syllable.size() == 3 && isOneOf(syllable[0], "tl") && syllable.substr(1) == "en") {
    std::string corrected = concat(syllable, "g");
    if (validator_->isValid(corrected)) return corrected;
  }
  // "^([consonant])ng$": "$1ang", "$1eng", "$1ing", "$1ong" in that order.
  if (syllable.size() == 3 && isOneOf(syllable[0], "qwrtypsdfghjklzxcbnm") && syllable.substr(1) == "ng") {
    for (const std::string_view final : {"ang", "eng", "ing", "ong"}) {
      std::string corrected = concat(syllable.substr(0, 1), final);
      if (validator_->isValid(corrected)) return corrected;
    }
  }
  return std::nullopt;
}

// Replaces one letter at a time, from left to right: "ni" is tried as "bi", "mi", "nu" and "no".
// No letter is listed as its own neighbour, so the results are distinct and differ from the input.
// Reaching the limit means later positions are not tried.
std::vector<std::string> PinyinCorrectionEngine::keyboardNeighborAlternatives(std::string_view syllable) const {
  std::vector<std::string> result;
  // Work on the characters; in ASCII text every byte is one.
  std::vector<std::string> characters;
  // Left empty for ASCII text, which tells the rest of the method to edit single bytes of
  // candidate in place.
  if (!pinyin_text::isAscii(syllable)) characters = pinyin_text::characters(syllable);
  std::string candidate(syllable);
  const std::size_t count = characters.empty() ? syllable.size() : characters.size();
  for (std::size_t position = 0; position < count; ++position) {
    const char original = characters.empty() ? syllable[position]
                          : characters[position].size() == 1 ? characters[position][0]
                                                              : '\0';
    // Keeps the table index within 0 to 25. It also skips characters of several bytes, which were
    // mapped to '\0' above, as well as digits, capitals and separators.
    if (original < 'a' || original > 'z') continue;
    for (const char neighbor : kKeyboardNeighbors[static_cast<std::size_t>(original - 'a')]) {
      if (characters.empty()) {
        candidate[position] = neighbor;
      } else {
        characters[position][0] = neighbor;
        candidate = pinyin_text::joined(characters);
      }
      if (validator_->isValid(candidate)) {
        result.push_back(candidate);
        if (result.size() == kMaxNeighborAlternatives) return result;
      }
    }
    // The typed letter goes back before the next position is tried, so a candidate never differs
    // in two places. With separate characters, candidate itself is rebuilt by the next join.
    if (characters.empty()) {
      candidate[position] = original;
    } else {
      characters[position][0] = original;
    }
  }
  return result;
}

void PinyinCorrectionEngine::reloadSettings() {
  // An absent switch reads as on, as the settings model's defaults have it.
  isAutoCorrectEnabled_.store(settings_->boolForKey("isAutoCorrectEnabled").value_or(true), std::memory_order_release);
  isKeyboardCorrectEnabled_.store(settings_->boolForKey("isKeyboardCorrectEnabled").value_or(true),
                                  std::memory_order_release);
  // The mask is completed in a local variable and published with one store, so readers see the old
  // or the new rule set, never a partial one. Unlike the two switches above, an absent fuzzy key
  // reads as off.
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < kFuzzyRules.size(); ++i) {
    if (settings_->boolForKey(kFuzzyRules[i].key).value_or(false)) mask |= 1u << i;
  }
  enabledFuzzyMask_.store(mask, std::memory_order_release);
}

// Until the flag reads true, each fuzzy key is written as off, over any value already stored.
void PinyinCorrectionEngine::seedFuzzyDefaults() {
  if (settings_->boolForKey(kFuzzyInitializedKey).value_or(false)) return;
  for (const auto& rule : kFuzzyRules) settings_->setBool(rule.key, false);
  settings_->setBool(kOldSpellingKey, false);
  // Written last, so that if seeding is cut short the flag is still unset and the next engine
  // seeds again.
  settings_->setBool(kFuzzyInitializedKey, true);
}

// Shows the rules as of the last reload, not the present content of the storage.
std::unordered_set<std::string> PinyinCorrectionEngine::enabledFuzzyKeys() const {
  const std::uint32_t mask = enabledFuzzyMask_.load(std::memory_order_acquire);
  std::unordered_set<std::string> keys;
  for (std::size_t i = 0; i < kFuzzyRules.size(); ++i) {
    if (mask & (1u << i)) keys.emplace(kFuzzyRules[i].key);
  }
  return keys;
}

}  // namespace mivela
