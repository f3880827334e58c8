/*
 * Converts translation replies between JSON and one struct that covers three shapes: a top-level
 * list of strings, a list nested under "data", and a list of source and target pairs. The shapes
 * are checked independently, so a reply may hold several or none. A shape that is present must be
 * well formed, or decoding throws a JSONFieldError inside the callback.
 */
#include "mivela/core/GenericTranslationResponse.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

namespace {

// Returns the element it was given, so the check can wrap an argument in place; list serves only
// the error message.
const Json& objectElement(const Json& element, std::string_view list) {
  if (!element.is_object()) {
    throw JSONFieldError("Expected each element of \"" + std::string(list) + "\" to be an object.");
  }
  return element;
}

}  // namespace

JSONResult<GenericTranslationResponse> GenericTranslationResponse::decode(std::string_view json) {
  return decodeObject<GenericTranslationResponse>(json, [](const Json& object) {
    GenericTranslationResponse response;
    if (member(object, "translations")) {
      std::vector<std::string> texts;
      for (const Json& text : requiredArray(object, "translations")) {
        if (!text.is_string()) throw JSONFieldError("Expected each element of \"translations\" to be a string.");
        texts.push_back(text.get<std::string>());
      }
      // An empty array becomes a list that is present but empty, unlike a missing key, and
      // encode() writes it back as an empty array.
      response.translations = std::move(texts);
    }
    if (member(object, "data")) {
      TranslationData data;
      for (const Json& item : requiredArray(requiredObject(object, "data"), "translations")) {
        data.translations.push_back({requiredString(objectElement(item, "translations"), "translatedText")});
      }
      response.data = std::move(data);
    }
    if (member(object, "trans_result")) {
      std::vector<BaiduTranslationItem> items;
      for (const Json& item : requiredArray(object, "trans_result")) {
        const Json& element = objectElement(item, "trans_result");
        items.push_back({requiredString(element, "src"), requiredString(element, "dst")});
      }
      response.trans_result = std::move(items);
    }
    return response;
  });
}

JSONResult<std::string> GenericTranslationResponse::encode() const {
  // A default Json would be null; starting from an object makes an empty response encode as {}.
  Json object = Json::object();
  if (translations) object["translations"] = *translations;
  if (data) {
    Json items = Json::array();
    // The inner braces form a key and value pair, which the JSON library turns into an object.
    for (const TranslationItem& item : data->translations) items.push_back({{"translatedText", item.translatedText}});
    object["data"] = {{"translations", std::move(items)}};
  }
  if (trans_result) {
    Json items = Json::array();
    for (const BaiduTranslationItem& item : *trans_result) items.push_back({{"src", item.src}, {"dst", item.dst}});
    object["trans_result"] = std::move(items);
  }
  return dump(object);
}

}  // namespace mivela
