/*
 * Looks up the study views' texts in the user's language and fills in their placeholders. The
 * language is chosen anew on each lookup from the system's preferred languages, and a key doubles
 * as the text when none of them is supported.
 */
#include "mivela/ai/views/StudyText.h"

#include "mivela/core/Localization.h"
#include "mivela/platform/PreferredLanguages.h"

namespace mivela {

const std::vector<std::string_view> kStudyTextKeys = {
    "·",
    "查词",
    "点意群看它挂在哪 · 长按单词查词",
    "收起%@",
    "展开%@",
    "%lld",
    "解析",
    "关闭",
    "重新生成",
    "重试",
    "举一反三",
    "出两句练练",
    "再来一组",
    "看解析",
    "收起",
    "大模型的说法",
    "替换",
};

std::optional<std::string> studyLanguage(const std::vector<std::string>& preferredLanguages) {
  const auto isLanguage = [](std::string_view tag, std::string_view language) {
    // A prefix counts only up to a separator: "en-US" and "en_GB" are "en", but "eng" is not.
    return tag == language || (tag.starts_with(language) && tag.size() > language.size() &&
                               (tag[language.size()] == '-' || tag[language.size()] == '_'));
  };
  // The first supported entry wins: "fr-FR", "zh-TW", "en" gives "zh-Hant".
  for (const auto& tag : preferredLanguages) {
    if (isLanguage(tag, "en")) return "en";
    if (isLanguage(tag, "zh")) {
      const bool traditional = isLanguage(tag, "zh-Hant") || isLanguage(tag, "zh-TW") || isLanguage(tag, "zh-HK");
      return traditional ? "zh-Hant" : "zh-Hans";
    }
  }
  return std::nullopt;
}

QString studyText(std::string_view key) {
  const auto language = studyLanguage(preferredLanguages());
  return QString::fromStdString(language ? localizedStringIn(*language, key) : std::string(key));
}

QString studyText(std::string_view key, const QString& argument) {
  QString text = studyText(key);
  // Only the first placeholder is replaced, and a text without one comes back unchanged.
  if (const auto at = text.indexOf(QStringLiteral("%@")); at >= 0) text.replace(at, 2, argument);
  return text;
}

QString studyNumber(std::int64_t number) {
  QString text = studyText("%lld");
  if (const auto at = text.indexOf(QStringLiteral("%lld")); at >= 0) text.replace(at, 4, QString::number(number));
  return text;
}

}  // namespace mivela
