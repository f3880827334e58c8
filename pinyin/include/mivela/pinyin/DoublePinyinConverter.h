#pragma once
// Turns double-pinyin keys (at most two keys per syllable: initial, then
// final; syllables without an initial have key pairs of their own) into full
// pinyin with no separators. Each scheme is a table-driven converter with one
// immutable process-wide instance; convert() is safe from any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivela {

class DoublePinyinConverter {
 public:
  virtual ~DoublePinyinConverter() = default;
  // Full pinyin for a key string; never fails. Keys that are no keys of the
  // scheme pass through.
  virtual std::string convert(std::string_view keys) const = 0;
};

// The three tables of a scheme and its u-umlaut initials.
struct DoublePinyinTables {
  // One key to the initial it stands for; letters missing here stand for
  // themselves.
  std::map<std::string, std::string, std::less<>> initialMapping;
  // "*" holds the default finals; an initial's entry overrides some keys.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> finalMapping;
  // A two-key string to a whole syllable without initial.
  std::map<std::string, std::string, std::less<>> zeroInitialMapping;
  // Initials after which a final "v" is written "u" ("jv" -> "ju").
  std::vector<std::string> uInitials;
};

// The decoding shared by the seven schemes.
class DoublePinyinTableConverter : public DoublePinyinConverter {
 public:
  std::string convert(std::string_view keys) const override;
  // One key, or a pair of keys, to a syllable; nothing when a pair does not
  // decode.
  std::optional<std::string> decode(std::string_view first, std::optional<std::string_view> second) const;

  const DoublePinyinTables& tables() const { return tables_; }

 protected:
  explicit DoublePinyinTableConverter(DoublePinyinTables tables) : tables_(std::move(tables)) {}

 private:
  const DoublePinyinTables tables_;
};

// The seven schemes; shared() builds the tables on first use.
class DoublePinyinFlypy final : public DoublePinyinTableConverter {
 public:
  DoublePinyinFlypy();
  static const DoublePinyinFlypy& shared();
};

class DoublePinyinAbc final : public DoublePinyinTableConverter {
 public:
  DoublePinyinAbc();
  static const DoublePinyinAbc& shared();
};

class DoublePinyinNatural final : public DoublePinyinTableConverter {
 public:
  DoublePinyinNatural();
  static const DoublePinyinNatural& shared();
};

class DoublePinyinJiajia final : public DoublePinyinTableConverter {
 public:
  DoublePinyinJiajia();
  static const DoublePinyinJiajia& shared();
};

class DoublePinyinSogou final : public DoublePinyinTableConverter {
 public:
  DoublePinyinSogou();
  static const DoublePinyinSogou& shared();
};

class DoublePinyinMspy final : public DoublePinyinTableConverter {
 public:
  DoublePinyinMspy();
  static const DoublePinyinMspy& shared();
};

class DoublePinyinZiguang final : public DoublePinyinTableConverter {
 public:
  DoublePinyinZiguang();
  static const DoublePinyinZiguang& shared();
};

}  // namespace mivela
