/*
 * Turns a chat into model text through llama.cpp. The constructor loads the model and creates one
 * context, which later calls to generate reuse. A request goes through the chat template, UTF-8
 * repair and the tokenizer, then the prompt is decoded in slices, and a loop samples a token,
 * hands out its text and decodes it to get the next one. The helpers at the top check UTF-8 and
 * build the sampler chain for one request.
 */
#include "LlamaRunner.h"

#include <ggml-backend.h>
#include <llama.h>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace mivela {

namespace {

constexpr const char* kLoadFailed = "模型加载失败（文件损坏或内存不足）";
constexpr const char* kContextFailed = "推理上下文创建失败（内存不足，可尝试更小的模型）";

// llama.cpp reports every tensor and setting it reads; only its errors are
// worth a line on standard error.
void quietLog(ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

void initBackend() {
  static std::once_flag logOnce;
  std::call_once(logOnce, [] { llama_log_set(&quietLog, nullptr); });
  llama_backend_init();
}

// Length of the valid UTF-8 sequence at `offset`, or 0 when it is invalid
// or incomplete (no overlongs, surrogates or values above U+10FFFF).
std::size_t utf8SequenceLength(const std::string& bytes, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(offset);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte has a narrower range: E0 80 80 would be an overlong form, ED A0 80 a
    // surrogate, and F4 90 80 80 a value above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (offset + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(offset + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// A text cut off inside a character counts as invalid, which generate uses to hold back unfinished
// pieces; an empty text is valid.
bool isValidUtf8(const std::string& bytes) {
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t length = utf8SequenceLength(bytes, offset);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

// Decodes as UTF-8, replacing each invalid byte with U+FFFD.
std::string repairUtf8(const std::string& bytes) {
  if (isValidUtf8(bytes)) return bytes;
  std::string out;
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t length = utf8SequenceLength(bytes, offset);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++offset;
    } else {
      out.append(bytes, offset, length);
      offset += length;
    }
  }
  return out;
}

struct SamplerDeleter {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// The last sampler makes the random pick among what the others leave. The chain owns each sampler
// added to it and frees them with itself.
SamplerPtr makeSampler(const llama_vocab* vocab, const std::optional<std::string>& grammar, std::uint32_t seed) {
  SamplerPtr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  if (grammar && !grammar->empty()) {
    llama_sampler* constraint = llama_sampler_init_grammar(vocab, grammar->c_str(), "root");
    if (constraint == nullptr) throw LlamaRunner::RunError("GBNF 语法解析失败（约束将失效，已中止）：\n" + *grammar);
    llama_sampler_chain_add(chain.get(), constraint);
  }
  // The grammar has to come before this cut: otherwise the 40 best tokens could all be ones it
  // forbids.
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(40));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(0.9f, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(0.7f));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(seed));
  return chain;
}

}  // namespace

struct LlamaRunner::Handles {
  llama_model* model = nullptr;
  llama_context* ctx = nullptr;
  const llama_vocab* vocab = nullptr;

  ~Handles() {
    if (ctx != nullptr) llama_free(ctx);
    if (model != nullptr) llama_model_free(model);
  }
};

int LlamaRunner::threadCount(unsigned cores) {
  // Never more threads than cores: the library's threads wait for each other
  // by spinning, so a second thread on a process's only core makes each step
  // wait for the scheduler.
  const int c = std::max(static_cast<int>(cores), 1);
  // One core gives min(2, 8, 1) = 1, 4 cores give 2 and 16 give 8; a count of 0 was raised to 1
  // above.
  return std::min({std::max(c - 2, 2), 8, c});
}

LlamaRunner::LlamaRunner(const std::string& modelPath, int contextSize, bool useGpu) : handles_(std::make_unique<Handles>()) {
  initBackend();
  llama_model_params modelParams = llama_model_default_params();
  // This build has only the CPU backend; asking for the GPU keeps the
  // library's device list, which then holds the CPU alone.
  ggml_backend_dev_t cpuOnly[2] = {ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU), nullptr};
  if (useGpu) {
    modelParams.n_gpu_layers = 999;
  } else {
    modelParams.devices = cpuOnly;
    modelParams.n_gpu_layers = 0;
  }
  handles_->model = llama_model_load_from_file(modelPath.c_str(), modelParams);
  if (handles_->model == nullptr) throw RunError(kLoadFailed);

  llama_context_params contextParams = llama_context_default_params();
  contextParams.n_ctx = static_cast<uint32_t>(contextSize);
  contextParams.n_batch = nBatch;
  // The cores this process may run on (its affinity), not all the machine's.
  cpu_set_t cpus;
  const unsigned cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus))
                                                                     : std::thread::hardware_concurrency();
  const int threads = threadCount(cores);
  contextParams.n_threads = threads;
  contextParams.n_threads_batch = threads;
  handles_->ctx = llama_init_from_model(handles_->model, contextParams);
  if (handles_->ctx == nullptr) {
    llama_model_free(handles_->model);
    // Handles is still destroyed when the constructor throws; the null keeps its destructor from
    // freeing the model twice.
    handles_->model = nullptr;
    throw RunError(kContextFailed);
  }
  handles_->vocab = llama_model_get_vocab(handles_->model);
  // The library may settle on another size than requested, and the limits in generate must follow
  // the real one.
  nCtx_ = static_cast<int>(llama_n_ctx(handles_->ctx));
}

LlamaRunner::~LlamaRunner() = default;

std::string LlamaRunner::describeModel() const {
  char text[128];
  std::snprintf(text, sizeof text, "%.1fB 参数 / %.0fMB",
                static_cast<double>(llama_model_n_params(handles_->model)) / 1e9,
                static_cast<double>(llama_model_size(handles_->model)) / 1048576.0);
  return text;
}

std::string LlamaRunner::applyChatTemplate(const std::vector<ChatMessage>& messages) const {
  const char* modelTemplate = llama_model_chat_template(handles_->model, nullptr);
  const char* tmpl = modelTemplate != nullptr ? modelTemplate : "chatml";
  std::vector<llama_chat_message> chat;
  std::size_t contentBytes = 0;
  for (const auto& message : messages) {
    chat.push_back({message.role.c_str(), message.content.c_str()});
    contentBytes += message.content.size();
  }
  // A first guess: 1000 content bytes give a buffer of 2512. The call returns the full length even
  // when the text does not fit, so one retry with that size is enough.
  std::vector<char> buffer(2 * contentBytes + 512, '\0');
  int32_t length = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(),
                                             static_cast<int32_t>(buffer.size()));
  if (length >= static_cast<int32_t>(buffer.size())) {
    buffer.assign(static_cast<std::size_t>(length) + 1, '\0');
    length = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(),
                                       static_cast<int32_t>(buffer.size()));
  }
  if (length < 1) throw RunError("聊天模板应用失败");
  return repairUtf8(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::vector<std::int32_t> LlamaRunner::tokenize(const std::string& text) const {
  // Without a buffer the call returns the token count as a negative number, so the first pass
  // measures and the second fills.
  const int32_t needed =
      -llama_tokenize(handles_->vocab, text.data(), static_cast<int32_t>(text.size()), nullptr, 0, false, true);
  if (needed < 1) return {};
  std::vector<llama_token> tokens(static_cast<std::size_t>(needed));
  const int32_t count =
      llama_tokenize(handles_->vocab, text.data(), static_cast<int32_t>(text.size()), tokens.data(), needed, false, true);
  if (count < 1) return {};
  tokens.resize(static_cast<std::size_t>(count));
  return tokens;
}

std::string LlamaRunner::generate(const std::vector<ChatMessage>& messages, int maxTokens,
                                  const std::optional<std::string>& grammar, const std::function<bool()>& shouldStop,
                                  const std::function<void(const std::string&)>& onPiece,
                                  std::optional<std::uint32_t> seed) {
  llama_context* ctx = handles_->ctx;
  // Each request brings its whole chat, so the context must forget the last one, which would
  // otherwise take up room and influence the answer.
  llama_memory_clear(llama_get_memory(ctx), true);
  // Built before any decoding, so a grammar that does not parse fails before the costly prompt
  // work.
  const SamplerPtr chain =
      makeSampler(handles_->vocab, grammar, seed.value_or(static_cast<std::uint32_t>(std::time(nullptr))));
  const std::string prompt = applyChatTemplate(messages);
  std::vector<llama_token> tokens = tokenize(prompt);
  if (tokens.empty()) throw RunError("输入为空或分词失败");
  const int promptTokens = static_cast<int>(tokens.size());
  // Keeps room for an answer: with a context of 4096 the longest accepted prompt is 4079 tokens.
  if (promptTokens >= nCtx_ - 16) {
    throw RunError("输入过长（" + std::to_string(promptTokens) + " token，上限 " + std::to_string(nCtx_) + "）");
  }

  // A batch holds at most nBatch tokens, so 1200 are decoded as 512, 512 and 176; the context
  // continues the positions across slices.
  for (int start = 0; start < promptTokens; start += nBatch) {
    if (shouldStop && shouldStop()) throw RunError("请求已被取消");
    const int count = std::min(nBatch, promptTokens - start);
    const int32_t rc = llama_decode(ctx, llama_batch_get_one(tokens.data() + start, count));
    if (rc != 0) throw RunError("提示词解码失败（rc=" + std::to_string(rc) + "）");
  }

  // Index -1 means the scores after the last decoded token. The call also tells the chain which
  // token was picked, which moves the grammar on.
  llama_token token = llama_sampler_sample(chain.get(), ctx, -1);
  std::string result;
  std::string pending;
  // The loop compares its count after raising it to at least 1, so a limit of 0 would never be met
  // there.
  if (maxTokens < 1) return result;
  for (int i = 0;;) {
    if (shouldStop && shouldStop()) break;
    if (llama_vocab_is_eog(handles_->vocab, token)) break;
    // With a context of 4096 and a prompt of 4000, this ends the answer after 92 tokens, before
    // the context is full.
    if (promptTokens + i >= nCtx_ - 4) break;
    char piece[256];
    const int32_t length = llama_token_to_piece(handles_->vocab, token, piece, sizeof piece, 0, false);
    if (length > 0) {
      pending.append(piece, static_cast<std::size_t>(length));
      // One character can be spread over several tokens, so bytes wait until they form whole
      // UTF-8. After E6 A8 nothing is passed on; when A1 follows, all three go out together. Bytes
      // still waiting when the loop ends are left out.
      if (isValidUtf8(pending)) {
        result += pending;
        if (onPiece) onPiece(pending);
        pending.clear();
      }
    }
    const int32_t rc = llama_decode(ctx, llama_batch_get_one(&token, 1));
    // A positive code is a soft stop, such as no free room in the context, and keeps the text so
    // far; a negative one is an error.
    if (rc > 0) break;
    if (rc < 0) throw RunError("生成中断（llama_decode rc=" + std::to_string(rc) + "，推理后端错误）");
    token = llama_sampler_sample(chain.get(), ctx, -1);
    // The token being counted is already in the text; at the limit, the one sampled just above is
    // dropped.
    if (++i == maxTokens) break;
  }
  return result;
}

}  // namespace mivela
