// The JSON reply shapes of the chat, translation, speech-to-text and speech
// synthesis providers.

#include <gtest/gtest.h>

#include "mivela/core/BaiduTTSError.h"
#include "mivela/core/BaiduTTSTokenResponse.h"
#include "mivela/core/GenericTranslationResponse.h"
#include "mivela/core/GoogleTTSResponse.h"
#include "mivela/core/OpenAIResponse.h"
#include "mivela/core/TTSVoiceOption.h"
#include "mivela/core/VoiceOptimizationResult.h"
#include "mivela/core/WhisperResponse.h"

namespace mivela {
namespace {

// Feeds literal JSON to the static decode of each reply type and checks the result, which holds a
// value on success and is false on failure. Unknown members are accepted, while a missing or
// mistyped required member fails the whole reply. Where encoding is tested, its text is mostly
// decoded again and compared with the first value, so the two directions must agree.
TEST(OpenAIResponse, DecodesChoicesAndRequiresEveryLevel) {
  auto reply = OpenAIResponse::decode(
      R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"你好"}},)"
      R"({"message":{"content":""}}],"usage":{}})");
  ASSERT_TRUE(reply) << reply.error;
  // The second choice has no role and an empty content, yet it counts: content has to be present
  // as text but may be empty.
  ASSERT_EQ(reply.value->choices.size(), 2u);
  EXPECT_EQ(reply.value->choices[0].message.content, "你好");
  // An empty list decodes, so code that wants the first choice has to check the size itself.
  EXPECT_TRUE(OpenAIResponse::decode(R"({"choices":[]})"));
  // Each text breaks one level: no choices, choices as an object, a choice without a message, a
  // message without content, a null content, and a number in place of a choice.
  for (const char* bad : {R"({})", R"({"choices":{}})", R"({"choices":[{}]})", R"({"choices":[{"message":{}}]})",
                          R"({"choices":[{"message":{"content":null}}]})", R"({"choices":[1]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(OpenAIResponse::decode(bad));
  }
  EXPECT_EQ(OpenAIResponse::decode(*reply.value->encode().value).value, reply.value);
}

// The translated text can come in three places: a plain list, a list nested under data, and
// trans_result. Each may be missing or null, but one that is present must decode completely or the
// reply fails.
TEST(GenericTranslationResponse, DecodesEachShapeAndFailsOnABrokenPresentMember) {
  auto both = GenericTranslationResponse::decode(
      R"({"translations":["a","b"],"data":{"translations":[{"translatedText":"c","detectedSourceLanguage":"en"}]}})");
  ASSERT_TRUE(both) << both.error;
  // Both shapes are filled side by side; decoding does not choose between them.
  EXPECT_EQ(both.value->translations, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(both.value->data);
  EXPECT_EQ(both.value->data->translations.at(0).translatedText, "c");
  EXPECT_FALSE(both.value->trans_result);

  auto baidu = GenericTranslationResponse::decode(
      R"({"from":"en","to":"zh","trans_result":[{"src":"apple","dst":"苹果"}]})");
  ASSERT_TRUE(baidu);
  EXPECT_EQ(baidu.value->trans_result->at(0), (GenericTranslationResponse::BaiduTranslationItem{"apple", "苹果"}));

  // An error reply still decodes, to a value with nothing in it, so a successful decode does not
  // prove that there is a translation.
  auto none = GenericTranslationResponse::decode(R"({"error_code":"52003","translations":null})");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none.value, GenericTranslationResponse{});

  // Once data is present it needs its own translations, and a single bad element, such as the 1
  // after "a", fails the whole list.
  for (const char* bad : {R"({"trans_result":[{"src":"apple"}]})", R"({"data":{}})",
                          R"({"data":{"translations":[{"text":"c"}]}})", R"({"translations":["a",1]})",
                          R"({"translations":"a"})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(GenericTranslationResponse::decode(bad));
  }

  auto encoded = baidu.value->encode();
  ASSERT_TRUE(encoded);
  // The text trans_result does not contain the searched word, so a match could only come from a
  // member that should have been left out.
  EXPECT_EQ(encoded.value->find("translations"), std::string::npos) << "absent members are omitted";
  EXPECT_EQ(GenericTranslationResponse::decode(*encoded.value).value, baidu.value);
  EXPECT_EQ(GenericTranslationResponse::decode(*both.value->encode().value).value, both.value);
}

TEST(BaiduTTSTokenResponse, RequiresTokenAndLifetimeWhateverTheErrorSays) {
  auto token = BaiduTTSTokenResponse::decode(R"({"access_token":"24.abc","expires_in":2592000,"scope":"x"})");
  ASSERT_TRUE(token);
  // The last two members are the optional error texts, absent in a good reply.
  const BaiduTTSTokenResponse expected{"24.abc", 2592000, std::nullopt, std::nullopt};
  EXPECT_EQ(*token.value, expected);
  EXPECT_EQ(BaiduTTSTokenResponse::decode(*token.value->encode().value).value, token.value);
  // One search covers both error and error_description, since the second name contains the first.
  EXPECT_EQ(token.value->encode().value->find("error"), std::string::npos);

  // An error reply without a token fails to decode instead of giving a value with its error set.
  // The lifetime must be a number: the text "60" is refused.
  for (const char* bad : {R"({"error":"invalid_client","error_description":"unknown client id"})",
                          R"({"access_token":"t"})", R"({"access_token":"t","expires_in":"60"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(BaiduTTSTokenResponse::decode(bad));
  }
}

TEST(BaiduTTSError, DecodesWithOptionalSerial) {
  EXPECT_EQ(BaiduTTSError::decode(R"({"err_no":502,"err_msg":"token invalid"})").value,
            (BaiduTTSError{502, "token invalid", std::nullopt}));
  auto withSerial = BaiduTTSError::decode(R"({"err_no":500,"err_msg":"m","sn":"abc"})");
  ASSERT_TRUE(withSerial);
  // Goes through the encoder with the serial present, so dropping sn there would show as a
  // difference.
  EXPECT_EQ(BaiduTTSError::decode(*withSerial.value->encode().value).value, withSerial.value);
  EXPECT_FALSE(BaiduTTSError::decode(R"({"err_msg":"m"})"));
}

TEST(SingleFieldReplies, RequireTheirOneKey) {
  EXPECT_EQ(WhisperResponse::decode(R"({"text":"你好","language":"zh"})").value, WhisperResponse{"你好"});
  EXPECT_FALSE(WhisperResponse::decode(R"({"transcript":"x"})"));
  EXPECT_EQ(GoogleTTSResponse::decode(R"({"audioContent":"UklGRg=="})").value, GoogleTTSResponse{"UklGRg=="});
  EXPECT_FALSE(GoogleTTSResponse::decode(R"({"audioContent":5})"));
  EXPECT_EQ(VoiceOptimizationResult::decode(R"({"optimized_text":"好的"})").value, VoiceOptimizationResult{"好的"});
  // The key is matched by its exact spelling, with the underscore; the camel-case form counts as
  // missing.
  EXPECT_FALSE(VoiceOptimizationResult::decode(R"({"optimizedText":"x"})"));
  EXPECT_EQ(TTSVoiceOption::decode(R"({"name":"Kore","value":"Kore"})").value, (TTSVoiceOption{"Kore", "Kore"}));
  // Comparing the whole text also fixes the key order and the absence of blanks.
  EXPECT_EQ(*(TTSVoiceOption{"n", "v"}.encode().value), R"({"name":"n","value":"v"})");
}

}  // namespace
}  // namespace mivela
