/*
 * Converts a line of space-separated pinyin pieces to Chinese characters by asking a cloud chat
 * provider. convert checks the input, sends the request and returns a handle that can cancel it;
 * the reply is decoded and then passes through accept. Only an answer with exactly one ideograph
 * per pinyin piece gets through, and anything else becomes nullopt. The UTF-8 decoding that this
 * check needs is done here by hand.
 */
#include "mivela/ai/CloudAIQuickPinyinManager.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "ChatFormat.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/OpenAIResponse.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

namespace {

// Decodes one UTF-8 scalar at `offset`, advancing it; -1 when invalid.
long nextScalar(std::string_view text, std::size_t& offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(offset);
  // The lead byte gives the length; 0x80 to 0xBF are continuation bytes, which cannot start a
  // character and get 0.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // An invalid or cut-off sequence still moves the offset by one byte, so the loops that call this
  // always come to an end.
  if (length == 0 || offset + length > text.size()) {
    ++offset;
    return -1;
  }
  // The mask keeps the payload bits of the lead byte. For 我 (E6 88 91) the length is 3, the mask
  // 0x0F and the start value 6; the two following bytes add six bits each and give 0x6211.
  long scalar = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(offset + i) & 0xC0) != 0x80) {
      ++offset;
      return -1;
    }
    scalar = (scalar << 6) | (byte(offset + i) & 0x3F);
  }
  offset += length;
  return scalar;
}

using unicode_text::trimmed;

}  // namespace

CloudAIQuickPinyinManager::CloudAIQuickPinyinManager(HttpClient& http, MainQueue& mainQueue,
                                                     std::function<AIProvider(std::string_view endpoint)> providerOf)
    : http_(http), mainQueue_(mainQueue), providerOf_(std::move(providerOf)) {}

bool CloudAIQuickPinyinManager::containsNonIdeograph(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const long scalar = nextScalar(text, offset);
    // The -1 of an invalid sequence is below 0x4E00, so broken UTF-8 counts as a non-ideograph
    // too. Empty text returns false, which accept handles on its own.
    if (scalar < 0x4E00 || scalar > 0x9FFF) return true;
  }
  return false;
}

std::string CloudAIQuickPinyinManager::systemPrompt(bool traditional) {
  return std::string("你是拼音转汉字引擎。输入是空格分隔的拼音段，每段对应一个汉字；段可能是完整拼音(jin)、拼音前缀(tia=tian)或仅声母(j)。"
                     "将其转换为最自然常用的中文句子。规则：1.只输出") +
         (traditional ? "繁体" : "简体") +
         "汉字本身，禁止任何标点、空格、数字、拼音、引号或解释；2.输出汉字数必须等于拼音段数，第i个字的拼音以第i段开头；"
         "3.不确定时也直接输出最可能的结果，不要说明。示例：wo jin tia xiu j→我今天休假；gen ni you bu shu→跟你又不熟";
}

// Compares the number of characters with the number of pinyin pieces: "wo jin tia xiu j" has five,
// so 我今天休假 passes and an answer with a full stop added does not.
std::optional<std::string> CloudAIQuickPinyinManager::accept(const std::string& answer, const std::string& pinyin) {
  const std::string text = trimmed(answer);
  std::size_t segments = 0;
  std::istringstream pieces(pinyin);
  for (std::string piece; std::getline(pieces, piece, ' ');) {
    // Repeated spaces produce empty pieces, which must not count as characters to expect.
    if (!piece.empty()) ++segments;
  }
  // Every accepted scalar is a BMP ideograph, one character each.
  std::size_t characters = 0;
  for (std::size_t offset = 0; offset < text.size(); ++characters) nextScalar(text, offset);
  // The empty test is needed for pinyin made only of spaces, where zero characters would equal
  // zero pieces.
  if (text.empty() || characters != segments || containsNonIdeograph(text)) return std::nullopt;
  return text;
}

Cancellable CloudAIQuickPinyinManager::convert(const std::string& pinyin, bool traditional,
                                               const AICustomConfig& config,
                                               std::function<void(std::optional<std::string>)> completion) {
  if (pinyin.empty() || !HttpClient::isValidURL(config.endpoint)) {
    // Answered at once: the caller sees nil before it even keeps the handle,
    // as an immediate completion.
    auto alive = std::make_shared<bool>(true);
    // The flag is shared with the returned handle, so cancelling before the main queue reaches
    // this block suppresses the answer.
    mainQueue_.post([alive, completion = std::move(completion)] {
      if (*alive) completion(std::nullopt);
    });
    return Cancellable([alive] { *alive = false; });
  }
  const ChatFormat format =
      chatFormat(providerOf_ ? providerOf_(config.endpoint) : AIConfigStorage::provider(config.endpoint));
  HttpRequest request;
  try {
    // Temperature 0 asks for the least varied answer, and the short timeout and token limit bound
    // how long a conversion can take.
    request = buildChatRequest(format, config, systemPrompt(traditional), pinyin,
                               {.timeout = std::chrono::seconds(3), .temperature = 0.0, .maxTokens = 64});
  } catch (const nlohmann::json::exception&) {
    // Text that cannot be written as JSON is answered through the queue as well. The handle
    // returned here is given no action, so it does not hold this answer back.
    mainQueue_.post([completion = std::move(completion)] { completion(std::nullopt); });
    return Cancellable();
  }
  // The pinyin is copied into the handler because accept needs it to count the pieces once the
  // reply arrives.
  auto task = http_.send(std::move(request), [format, pinyin, completion = std::move(completion)](HttpResult result) {
    if (!result.ok()) {
      completion(std::nullopt);
      return;
    }
    const auto reply = decodeChatReply(format, result.response.body);
    if (!reply.ok() || reply.text->empty()) {
      completion(std::nullopt);
      return;
    }
    completion(accept(*reply.text, pinyin));
  });
  return Cancellable([task] { task->cancel(); });
}

}  // namespace mivela
