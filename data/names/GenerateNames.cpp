// mivela_generate_names: writes the engine's name model "given_names.json"
// from friso's lists of Chinese surnames and given-name characters and the
// character readings of the generated lexicon.
//
//   mivela_generate_names --friso DIR --database keyboard.db --output FILE
//
// friso lists each kind of name part by falling frequency, one a line
// ("#" lines are comments, "/..." after a word is dropped). A part of rank r
// (0 for the first) gets the probability 1 / (r + offset), normalised over
// its list (a Zipf law: the first surnames cover about 5 % of people each,
// as census counts do). Each reading of a character the lexicon knows takes
// its share of the character's lexicon frequency, at least kReadingFloor, so
// a surname reading rarer in text (单 shan, 曾 zeng) still composes.
//
// The JSON object holds, for each part kind, pinyin -> character -> natural
// log probability: "surnames" (single and double ones; a double surname's
// key has two syllables), "single" (the one character of a two-character
// name), "first" and "second" (the characters of a two-character given
// name) and "prefixes" (老 and 小 before a given name or surname).
// "traditional" maps each part whose traditional form differs to that form
// (the one of its most frequent lexicon row).

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr double kReadingFloor = 0.05;
constexpr double kSurnameRankOffset = 3;
constexpr double kGivenRankOffset = 5;

struct Reading {
  std::string pinyin;
  double share = 0;
};

std::vector<std::string> readList(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') continue;
    const auto slash = line.find('/');
    if (slash != std::string::npos) line.resize(slash);
    if (line.empty()) continue;
    words.push_back(line);
  }
  return words;
}

// The readings of `word` in the lexicon, each with its share of the word's
// frequency (at least kReadingFloor).
std::vector<Reading> readingsOf(sqlite3* db, const std::string& word) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT pinyin, MAX(frequency) FROM chinese_table WHERE word = ?1 GROUP BY pinyin", -1,
                         &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_bind_text(statement, 1, word.c_str(), static_cast<int>(word.size()), SQLITE_TRANSIENT);
  std::vector<Reading> readings;
  double total = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* pinyin = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const double frequency = static_cast<double>(sqlite3_column_int64(statement, 1)) + 1.0;
    if (!pinyin) continue;
    readings.push_back({pinyin, frequency});
    total += frequency;
  }
  sqlite3_finalize(statement);
  for (auto& reading : readings) reading.share = std::max(kReadingFloor, reading.share / total);
  return readings;
}

// The traditional form of `word`: that of its most frequent lexicon row.
std::string traditionalOf(sqlite3* db, const std::string& word) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db,
                         "SELECT word_trad FROM chinese_table WHERE word = ?1 AND word_trad IS NOT NULL "
                         "AND word_trad != '' ORDER BY frequency DESC LIMIT 1",
                         -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  sqlite3_bind_text(statement, 1, word.c_str(), static_cast<int>(word.size()), SQLITE_TRANSIENT);
  std::string traditional = word;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    traditional = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return traditional;
}

// pinyin -> word -> ln probability of the words of `list`, ranked by
// position.
nlohmann::json partTable(sqlite3* db, const std::vector<std::string>& list, double rankOffset,
                         std::size_t& withoutReading, nlohmann::json& traditional) {
  double total = 0;
  for (std::size_t rank = 0; rank < list.size(); ++rank) total += 1.0 / (static_cast<double>(rank) + rankOffset);
  std::map<std::string, std::map<std::string, double>> table;
  for (std::size_t rank = 0; rank < list.size(); ++rank) {
    const double probability = 1.0 / (static_cast<double>(rank) + rankOffset) / total;
    const auto readings = readingsOf(db, list[rank]);
    if (readings.empty()) ++withoutReading;
    if (const auto form = traditionalOf(db, list[rank]); form != list[rank]) traditional[list[rank]] = form;
    for (const auto& reading : readings) {
      auto& logProbability = table[reading.pinyin][list[rank]];
      logProbability = std::log(probability * reading.share);
    }
  }
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [pinyin, words] : table) {
    for (const auto& [word, logProbability] : words) json[pinyin][word] = std::round(logProbability * 1000) / 1000;
  }
  return json;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path friso;
  std::filesystem::path database;
  std::filesystem::path output;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--friso") == 0) friso = argv[i + 1];
    if (std::strcmp(argv[i], "--database") == 0) database = argv[i + 1];
    if (std::strcmp(argv[i], "--output") == 0) output = argv[i + 1];
  }
  if (friso.empty() || database.empty() || output.empty()) {
    std::fprintf(stderr, "usage: mivela_generate_names --friso DIR --database keyboard.db --output FILE\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "mivela_generate_names: cannot open %s\n", database.c_str());
    sqlite3_close(db);
    return 1;
  }
  try {
    std::size_t withoutReading = 0;
    nlohmann::json traditional = nlohmann::json::object();
    const auto part = [&](const char* file, double rankOffset) {
      return partTable(db, readList(friso / file), rankOffset, withoutReading, traditional);
    };
    nlohmann::json model = {
        {"notice",
         "Surnames and given-name characters from friso's dictionary (Apache-2.0, (c) 2010-2021 lionsoul); "
         "readings from the lexicon"},
        {"surnames", part("lex-lname.lex", kSurnameRankOffset)},
        {"single", part("lex-sname.lex", kGivenRankOffset)},
        {"first", part("lex-dname-1.lex", kGivenRankOffset)},
        {"second", part("lex-dname-2.lex", kGivenRankOffset)},
        {"prefixes", part("lex-ln-adorn.lex", 1)},
    };
    model["traditional"] = traditional;
    sqlite3_close(db);
    const auto temporary = output.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << model.dump() << '\n';
      if (!out) throw std::runtime_error("cannot write " + temporary);
    }
    std::filesystem::rename(temporary, output);
    std::printf("%s: %zu surname readings, %zu single, %zu first, %zu second; %zu parts without a reading\n",
                output.filename().c_str(), model["surnames"].size(), model["single"].size(), model["first"].size(),
                model["second"].size(), withoutReading);
  } catch (const std::exception& error) {
    sqlite3_close(db);
    std::fprintf(stderr, "mivela_generate_names: %s\n", error.what());
    return 1;
  }
  return 0;
}
