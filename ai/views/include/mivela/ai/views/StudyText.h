#pragma once
// The fixed labels of the study pages. Each key is the Simplified Chinese
// text itself; it is looked up in the string table (core/resources) of the
// system's first preferred language among "en", "zh-Hans" and "zh-Hant",
// apart from the interface language chosen in the settings, and shows
// unchanged when no language matches or the table lacks it. Section titles,
// role names and the model's texts never come through here. Main thread.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

// Every key the study pages look up; each has an entry in all three tables.
extern const std::vector<std::string_view> kStudyTextKeys;

// The table language for preferred language tags, most preferred first: the
// first tag that is English ("en", "en-GB") or Chinese (zh-TW, zh-HK and
// zh-Hant... as "zh-Hant", other zh as "zh-Hans"); nothing when none is.
std::optional<std::string> studyLanguage(const std::vector<std::string>& preferredLanguages);

QString studyText(std::string_view key);
// A key with one text argument ("收起%@"): the text with its "%@" filled.
QString studyText(std::string_view key, const QString& argument);
// The step number of a reading path (the key "%lld").
QString studyNumber(std::int64_t number);

}  // namespace mivela
