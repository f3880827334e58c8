/*
 * Answers whether a text is a known pinyin syllable, using a set read from a JSON resource.
 * Construction walks the given bundles in order and takes the first resource that can be found,
 * read and decoded; the shared instance tries the main bundle, then the one holding this code. If
 * none works, the set stays empty and lookups answer false. Lookups lower-case the text but
 * loading keeps entries as written, so only lower-case entries can match.
 */
#include "mivela/pinyin/PinyinValidator.h"

#include <dlfcn.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "UnicodeText.h"

namespace mivela {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set the bad bit, so only a real read error lands here;
  // an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The bundle whose executable holds this code: two folders up from the
// folder of the loaded object that contains this function.
Bundle codeBundle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&codeBundle), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code error;
    // Symbolic links are resolved first, so the parent steps follow the real location:
    // X/Contents/MacOS/binary gives X.
    fs::path object = fs::canonical(info.dli_fname, error);
    if (!error) return Bundle(object.parent_path().parent_path().parent_path());
  }
  return Bundle::main();
}

std::size_t longestBytes(const std::unordered_set<std::string>& syllables) {
  std::size_t longest = 0;
  for (const auto& syllable : syllables) longest = std::max(longest, syllable.size());
  return longest;
}

}  // namespace

std::optional<PinyinSyllablesData> PinyinSyllablesData::decode(std::string_view json) {
  // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
  const auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  const nlohmann::json* array = nullptr;
  if (document.is_array()) {
    array = &document;
  } else if (document.is_object()) {
    const auto member = document.find("syllables");
    if (member == document.end() || !member->is_array()) return std::nullopt;
    array = &*member;
  } else {
    return std::nullopt;
  }
  PinyinSyllablesData data;
  data.syllables.reserve(array->size());
  for (const auto& element : *array) {
    // One element that is not a string rejects the whole list, and the constructor then moves on
    // to the next bundle.
    if (!element.is_string()) return std::nullopt;
    data.syllables.push_back(element.get<std::string>());
  }
  return data;
}

PinyinValidator::PinyinValidator(const std::vector<Bundle>& bundles) {
  for (const auto& bundle : bundles) {
    const auto path = bundle.pathForResource(kResourceName, kResourceType);
    if (!path) continue;
    const auto bytes = readFile(*path);
    if (!bytes) continue;
    auto data = PinyinSyllablesData::decode(*bytes);
    if (!data) continue;
    validSyllables_ = std::unordered_set<std::string>(std::make_move_iterator(data->syllables.begin()),
                                                      std::make_move_iterator(data->syllables.end()));
    // Measured in bytes; segmentOptions uses it for ASCII input to skip inserting letters when the
    // result would be too long to be valid.
    longestSyllableBytes_ = longestBytes(validSyllables_);
    isLoaded_ = true;
    return;
  }
}

PinyinValidator PinyinValidator::withSyllables(const std::vector<std::string>& syllables) {
  PinyinValidator validator;
  validator.validSyllables_ = std::unordered_set<std::string>(syllables.begin(), syllables.end());
  validator.longestSyllableBytes_ = longestBytes(validator.validSyllables_);
  validator.isLoaded_ = true;
  return validator;
}

const std::shared_ptr<const PinyinValidator>& PinyinValidator::shared() {
  // Kept for the life of the process; never destroyed, so late users during
  // exit still find it.
  static const auto* instance =
      new std::shared_ptr<const PinyinValidator>(std::make_shared<const PinyinValidator>(
          std::vector<Bundle>{Bundle::main(), codeBundle()}));
  return *instance;
}

bool PinyinValidator::isValid(std::string_view text) const {
  if (validSyllables_.empty()) return false;
  return validSyllables_.contains(pinyin_text::lowercased(text));
}

}  // namespace mivela
