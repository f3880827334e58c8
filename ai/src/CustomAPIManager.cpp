/*
 * Runs the AI text tasks: generating variants, cleaning up dictated text, correcting English and
 * translating. Each task builds a prompt that demands a JSON object with fixed keys, gets a reply
 * text and picks its values out of that object. generate, optimizeVoiceText and translate go
 * through route, which chooses between the local model and sendChat; correctEnglish calls sendChat
 * directly and so ignores the local switch. Errors from HTTP, JSON and the local model are all
 * turned into one AIError form with a domain, a code and a description. What a task does with an
 * unreadable reply differs from task to task.
 */
#include "mivela/ai/CustomAPIManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "ChatFormat.h"
#include "JsonObjectGrammar.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/VoiceOptimizationResult.h"
#include "mivela/platform/BoundedQuote.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

namespace {

using json = nlohmann::json;

constexpr auto kTimeout = std::chrono::seconds(60);

AIError decodingError(const std::string& what) { return {"JSONDecoding", 4864, "The data couldn't be read: " + what}; }

// The platform's URL-loading errors keep their usual codes; their
// descriptions are in the user's own language.
AIError fromHttpError(const HttpError& error) {
  // Only an HTTP status goes under the manager's own domain, with the status as its code. The
  // other kinds use the URL error domain, and transport and file errors share the final -1004.
  switch (error.kind) {
    case HttpError::Kind::badURL:
      return {std::string(CustomAPIManager::kURLErrorDomain), -1000, localizedHttpFailure(error)};
    case HttpError::Kind::timeout:
      return {std::string(CustomAPIManager::kURLErrorDomain), -1001, localizedHttpFailure(error)};
    case HttpError::Kind::cancelled:
      return {std::string(CustomAPIManager::kURLErrorDomain), -999, localizedHttpFailure(error)};
    case HttpError::Kind::httpStatus: {
      // A body that is not UTF-8 is quoted as empty text (the writer
      // refuses invalid UTF-8); an error page is quoted only in part.
      std::string quoted;
      try {
        quoted = unicode_text::boundedQuote(error.body);
        // The output is thrown away; the call is made only because it throws on text that is not
        // valid UTF-8.
        static_cast<void>(json(quoted).dump());
      } catch (const json::exception&) {
        quoted.clear();
      }
      return {std::string(CustomAPIManager::kDomain), error.status, "HTTP " + std::to_string(error.status) + ": " + quoted};
    }
    case HttpError::Kind::transport:
    case HttpError::Kind::file:
      break;
  }
  return {std::string(CustomAPIManager::kURLErrorDomain), -1004, localizedHttpFailure(error)};
}

// Accepts only an object whose values are all texts. One number, null or nested object makes the
// whole result nullopt, so callers never work with a half-read reply.
std::optional<std::map<std::string, std::string>> flatStringMap(const std::string& text) {
  const auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return std::nullopt;
    out[key] = value.get<std::string>();
  }
  return out;
}

// Counts code points by skipping UTF-8 continuation bytes: "你好a" is seven bytes and gives 3.
std::size_t characterCount(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Removes ASCII white space and the extra characters from both ends. The extra set is compared
// byte by byte, so it should hold ASCII only; otherwise a part of a longer character could be cut
// off.
std::string trim(const std::string& text, std::string_view extra = "") {
  const auto drop = [&](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' ||
           extra.find(c) != std::string_view::npos;
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && drop(text[begin])) ++begin;
  while (end > begin && drop(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// The local model is not required: route falls back to the cloud when it is absent.
CustomAPIManager::CustomAPIManager(CustomAPIManagerServices services) : services_(std::move(services)) {
  if (!services_.http || !services_.mainQueue || !services_.sharedDefaults || !services_.voicePrompt) {
    throw std::invalid_argument(
        "the chat client needs the HTTP client, the main queue, the defaults and the voice clean-up instruction");
  }
}

// Sends one chat request and reports the reply text or an error. A null return means that nothing
// was sent; the error then arrives through the main queue and not inside this call, so the caller
// is never called back before it returns.
std::shared_ptr<HttpTask> CustomAPIManager::sendChat(const AICustomConfig& config, const std::string& systemPrompt,
                                                     const std::string& userText, Completion<std::string> completion) {
  // Tested before the provider lookup, because the marker stands in the endpoint field but is not
  // an address to send to.
  if (config.endpoint == kAppleAIEndpointMarker) {
    services_.mainQueue->post([completion = std::move(completion)] {
      completion({.value = std::nullopt,
                  .error = {std::string(kDomain), -1, "The on-device model is not available on this system"}});
    });
    return nullptr;
  }
  const AIProvider provider =
      services_.providerOf ? services_.providerOf(config.endpoint) : AIConfigStorage::provider(config.endpoint);
  const ChatFormat format = chatFormat(provider);
  HttpRequest request;
  try {
    // JSON mode takes effect only in the chat-completions format. No token limit is set, so the
    // Anthropic format falls back to its default of 1024.
    request = buildChatRequest(format, config, systemPrompt, userText, {.timeout = kTimeout, .jsonObjectReply = true});
  } catch (const json::exception& failure) {
    // The exception no longer exists when the queued block runs, so its text is copied now.
    services_.mainQueue->post([completion = std::move(completion), what = std::string(failure.what())] {
      completion({.value = std::nullopt, .error = {"JSONEncoding", 4866, what}});
    });
    return nullptr;
  }
  return services_.http->send(std::move(request), [format, completion = std::move(completion)](HttpResult result) {
    if (!result.ok()) {
      logLine("[LocalLLM-KB] request failed: " + std::to_string(result.error->status));
      completion({.value = std::nullopt, .error = fromHttpError(*result.error)});
      return;
    }
    auto reply = decodeChatReply(format, result.response.body);
    if (!reply.ok()) {
      // The HTTP exchange succeeded here but the body did not have the expected layout, so this is
      // reported as a decoding error and not as a network error.
      completion({.value = std::nullopt, .error = decodingError(reply.error)});
      return;
    }
    completion({.value = std::move(*reply.text), .error = {}});
  });
}

// Returns the prompt together with the keys it names; the caller needs the same keys for the
// grammar and for reading the reply, so they are made in one place. A count of 3 gives s1, s2 and
// s3.
std::pair<std::string, std::vector<std::string>> CustomAPIManager::buildTemplatePrompt(const AICustomConfig& config) {
  // Keeps the count within 1 to 10 whatever is stored: 0 becomes 1 and 25 becomes 10.
  const auto count = std::clamp<std::int64_t>(config.outputCount, 1, 10);
  std::vector<std::string> keys;
  std::string quoted;
  for (std::int64_t i = 1; i <= count; ++i) {
    keys.push_back("s" + std::to_string(i));
    quoted += (i > 1 ? ", \"" : "\"") + keys.back() + "\"";
  }
  std::string prompt = config.systemPrompt + "\nBased on the instructions above, generate " + std::to_string(count) +
                       " different results for the user's input.\nOutput strictly in JSON format using only these "
                       "keys: " +
                       quoted + ". Each value is one result string.\nDo not include markdown code blocks.";
  return {prompt, keys};
}

// The local model is used only when the switch is on and a model was supplied; otherwise the
// request goes to the configured endpoint. onToken serves the local route alone, so a cloud caller
// gets the whole text at once through the completion.
void CustomAPIManager::route(const AICustomConfig& config, const std::string& systemPrompt, const std::string& input,
                             const std::vector<std::string>& keys, Token onToken, Completion<std::string> completion) {
  if (!services_.sharedDefaults->boolForKey(kUseLocalModelKey) || !services_.localModel) {
    sendChat(config, systemPrompt, input, std::move(completion));
    return;
  }
  // The grammar holds the local model to the requested keys. The cloud route has only the prompt
  // and JSON mode, which is why the callers still check the reply.
  const auto grammar = jsonObjectGrammar(keys);
  // Read again where the model call really starts (the request may wait on
  // the model queue): the user may have switched it off since.
  auto defaults = services_.sharedDefaults;
  // Captures the defaults and not this, so the check does not depend on the manager while the
  // request waits.
  auto stillOn = [defaults] { return defaults->boolForKey(kUseLocalModelKey); };
  // The stop function always answers false, so nothing here ends a generation once it is running.
  services_.localModel->generate(systemPrompt, input, grammar, 1024, [] { return false; }, std::move(onToken),
                                 [completion = std::move(completion)](LocalLLMResult result) {
                                   if (result.ok()) {
                                     completion({.value = *result.text, .error = {}});
                                   } else if (result.declined) {
                                     completion({.value = std::nullopt,
                                                 .error = {"LocalLLMClient.ClientError", -1, "离线大模型未开启"}});
                                   } else {
                                     completion({.value = std::nullopt,
                                                 .error = {"LlamaRunner.RunError", -1, result.error}});
                                   }
                                 },
                                 std::move(stillOn));
}

// Asks for several variants in one reply and returns them in key order. A reply that holds only
// some of the keys still succeeds with what it has; only a reply that is not a flat object of
// texts is an error.
void CustomAPIManager::generate(const AICustomConfig& config, const std::string& input, Token onToken,
                                Completion<std::vector<std::string>> completion) {
  auto [prompt, keys] = buildTemplatePrompt(config);
  route(config, prompt, input, keys, std::move(onToken),
        [keys, completion = std::move(completion)](AIResult<std::string> reply) {
          if (!reply.ok()) {
            completion({.value = std::nullopt, .error = reply.error});
            return;
          }
          const auto map = flatStringMap(*reply.value);
          if (!map) {
            // The reply itself is not logged: it may quote what the user typed.
            logLine("[LocalLLM-KB] ⚠️ JSON 解码失败: not a flat object of texts\n原始返回（" +
                    std::to_string(characterCount(*reply.value)) + "字）");
            completion({.value = std::nullopt, .error = decodingError("the reply is not a flat object of texts")});
            return;
          }
          std::vector<std::string> found;
          // Goes through the keys and not the map, because the map sorts as text and would put
          // "s10" before "s2".
          for (const auto& key : keys) {
            if (const auto it = map->find(key); it != map->end()) found.push_back(it->second);
          }
          logLine("[LocalLLM-KB] JSON 解码成功，取到 " + std::to_string(found.size()) + "/" + std::to_string(keys.size()) +
                  " 条");
          // Done after the log line, so the logged count includes empty values. The list can end
          // up empty and is still reported as a success.
          std::erase_if(found, [](const std::string& value) { return value.empty(); });
          completion({.value = std::move(found), .error = {}});
        });
}

// Accepts the reply in three steps: the decoded optimized_text if it is not empty, then the raw
// reply as plain text, then an empty list. A model that ignores the JSON instruction can therefore
// still give a usable result.
void CustomAPIManager::optimizeVoiceText(const AICustomConfig& config, const std::string& text, Token onToken,
                                         Completion<std::vector<std::string>> completion) {
  const std::string prompt = services_.voicePrompt() +
                             "\nOutput strictly in JSON format with a single key \"optimized_text\". Do not include "
                             "markdown code blocks.";
  route(config, prompt, text, {"optimized_text"}, std::move(onToken),
        [completion = std::move(completion)](AIResult<std::string> reply) {
          if (!reply.ok()) {
            completion({.value = std::nullopt, .error = reply.error});
            return;
          }
          if (auto optimized = VoiceOptimizationResult::decode(*reply.value);
              optimized && !optimized.value->optimized_text.empty()) {
            completion({.value = std::vector<std::string>{std::move(optimized.value->optimized_text)}, .error = {}});
            return;
          }
          // Strips quotes and backticks as well as white space, so a bare "Hello" in quotes
          // becomes Hello. A reply made only of these characters leaves nothing.
          const auto plain = trim(*reply.value, "`\"'");
          if (!plain.empty()) {
            completion({.value = std::vector<std::string>{plain}, .error = {}});
            return;
          }
          logLine("[LocalLLM-KB] ⚠️ 语音优化解码失败，原始返回（" + std::to_string(characterCount(*reply.value)) + "字）");
          // An empty list without an error: the request itself worked, and the caller has to
          // handle the lack of text.
          completion({.value = std::vector<std::string>{}, .error = {}});
        });
}

// Corrects one sentence and falls back to the user's own text when the reply is not a flat object
// or lacks the "corrected" key, so an unreadable reply looks like "nothing to change". Only a
// failed request is passed on as an error.
void CustomAPIManager::correctEnglish(const AICustomConfig& config, const std::string& text,
                                      Completion<std::string> completion) {
  static const std::string prompt =
      "You are an English writing corrector for Chinese learners. Correct the user's sentence so it is what a native "
      "speaker would naturally write. Fix grammar, spelling, capitalization and punctuation, and also fix meaning-level "
      "errors: tense that contradicts time words (e.g. past tense with \"future\"), wrong word choice or collocation, "
      "Chinglish word-for-word translation, and illogical expressions. Keep the user's intended meaning, keep it one "
      "sentence, and change only what is wrong; do not add new ideas or embellish. If the sentence is already correct "
      "and natural, return it unchanged.\nOutput strictly in JSON format with a single key \"corrected\". Do not "
      "include markdown code blocks.";
  // The original text is copied into the handler because it is the fallback result there.
  sendChat(config, prompt, text, [text, completion = std::move(completion)](AIResult<std::string> reply) {
    if (!reply.ok()) {
      completion(std::move(reply));
      return;
    }
    std::string corrected = text;
    if (const auto map = flatStringMap(*reply.value)) {
      if (const auto it = map->find("corrected"); it != map->end()) corrected = trim(it->second);
    }
    completion({.value = std::move(corrected), .error = {}});
  });
}

// The language values are put into the prompt between quotes exactly as given, and the model has
// to make sense of them.
std::string CustomAPIManager::translatePrompt(const std::string& sourceLanguage, const std::string& targetLanguage) {
  return "You are a native-level translator. Translate the user's text from '" + sourceLanguage + "' to '" +
         targetLanguage +
         "' the way a native speaker would naturally say it. Convey the real meaning of idioms and set phrases instead "
         "of translating word for word. Keep it concise and do not add explanations.\nOutput strictly in JSON format "
         "with a single key \"translated\". Do not include markdown code blocks.";
}

// Unlike correctEnglish, this does not fall back to the input: a reply without a readable
// "translated" value succeeds with empty text, so callers must check for it.
void CustomAPIManager::translate(const AICustomConfig& config, const std::string& text,
                                 const std::string& sourceLanguage, const std::string& targetLanguage,
                                 Completion<std::string> completion) {
  const std::string prompt = translatePrompt(sourceLanguage, targetLanguage);
  // No token callback is passed, so even on the local route the translation arrives only as a
  // whole.
  route(config, prompt, text, {"translated"}, nullptr, [completion = std::move(completion)](AIResult<std::string> reply) {
    if (!reply.ok()) {
      completion(std::move(reply));
      return;
    }
    const auto map = flatStringMap(*reply.value);
    std::string translated;
    if (map) {
      if (const auto it = map->find("translated"); it != map->end()) translated = trim(it->second);
    }
    completion({.value = translated, .error = {}});
  });
}

}  // namespace mivela
