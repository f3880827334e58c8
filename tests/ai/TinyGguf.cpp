/*
 * Builds a complete but very small llama model in memory and writes it as one GGUF file. The
 * vocabulary comes first, because its size sets the shape of the embedding and output tensors and
 * a token's position in the list is its id. Metadata and tensors are then added to one gguf
 * context, which refers to the tensor data without copying it, so the ggml context has to live
 * until the file is written. Weights are random from a given seed; a non-zero quoteBias then
 * overwrites some of them so that the quotation mark is strongly favoured.
 */
#include "ai/TinyGguf.h"

#include <ggml.h>
#include <gguf.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace mivela::test {

namespace {

constexpr int kEmbedding = 64;
constexpr int kFeedForward = 128;
constexpr int kBlocks = 2;
constexpr int kHeads = 4;
constexpr int kKvHeads = 2;
// 64 / 4 * 2 = 32: each head is 16 wide, and keys and values have two heads where queries have
// four.
constexpr int kKvWidth = kEmbedding / kHeads * kKvHeads;

}  // namespace

void writeTinyGguf(const std::filesystem::path& path, const TinyGgufOptions& options) {
  // Vocabulary: specials, bytes, "▁" and printable ASCII, then merges.
  std::vector<std::string> tokens = {"<unk>", "<s>", "</s>", "<|im_start|>", "<|im_end|>"};
  // tokens, scores and types are parallel arrays: every token added below needs an entry in all
  // three.
  std::vector<float> scores(tokens.size(), 0.0f);
  std::vector<int32_t> types = {2, 3, 3, 3, 3};
  for (int byte = 0; byte < 256; ++byte) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    tokens.emplace_back(name);
    scores.push_back(0.0f);
    types.push_back(6);
  }
  tokens.emplace_back("\xE2\x96\x81");
  scores.push_back(-2.0f);
  types.push_back(1);
  for (char c = 0x21; c < 0x7F; ++c) {
    tokens.emplace_back(1, c);
    scores.push_back(-2.0f);
    types.push_back(1);
  }
  std::vector<std::string> merges = {"{\"", "\":\"", "\"}", "\xE2\x96\x81hello"};
  if (options.chineseMerges) merges.insert(merges.end(), {"你", "好", "你好"});
  for (const auto& merge : merges) {
    tokens.push_back(merge);
    scores.push_back(-0.5f);
    types.push_back(1);
  }
  // "A" is already there as a printable character, so the last merge becomes a second entry with
  // the same text and the count stays the same.
  if (options.duplicateToken) tokens.back() = "A";
  const int vocab = static_cast<int>(tokens.size());

  std::unique_ptr<gguf_context, decltype(&gguf_free)> gguf(gguf_init_empty(), &gguf_free);
  gguf_context* g = gguf.get();
  gguf_set_val_str(g, "general.architecture", "llama");
  gguf_set_val_str(g, "general.name", "tiny");
  gguf_set_val_u32(g, "llama.context_length", 512);
  gguf_set_val_u32(g, "llama.embedding_length", kEmbedding);
  gguf_set_val_u32(g, "llama.block_count", kBlocks);
  gguf_set_val_u32(g, "llama.feed_forward_length", kFeedForward);
  gguf_set_val_u32(g, "llama.attention.head_count", kHeads);
  gguf_set_val_u32(g, "llama.attention.head_count_kv", kKvHeads);
  gguf_set_val_u32(g, "llama.rope.dimension_count", kEmbedding / kHeads);
  gguf_set_val_f32(g, "llama.rope.freq_base", 10000.0f);
  gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
  gguf_set_val_u32(g, "llama.vocab_size", static_cast<uint32_t>(vocab));
  gguf_set_val_str(g, "tokenizer.ggml.model", "llama");
  std::vector<const char*> tokenTexts;
  for (const auto& token : tokens) tokenTexts.push_back(token.c_str());
  gguf_set_arr_str(g, "tokenizer.ggml.tokens", tokenTexts.data(), tokenTexts.size());
  gguf_set_arr_data(g, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
  gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
  gguf_set_val_u32(g, "tokenizer.ggml.unknown_token_id", 0);
  gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", 1);
  // Token 4 is <|im_end|>, which closes a message in the chat template, so generation stops at the
  // end of a turn rather than at </s>.
  gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", 4);
  gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", false);
  gguf_set_val_bool(g, "tokenizer.ggml.add_eos_token", false);
  gguf_set_val_bool(g, "tokenizer.ggml.add_space_prefix", false);
  if (options.chatTemplate) {
    gguf_set_val_str(g, "tokenizer.chat_template",
                     "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + "
                     "'<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}"
                     "{% endif %}");
  }

  // The tensors hold about half a megabyte of floats in total, so 64 MiB is ample; no_alloc is
  // false because their data lives in this context.
  ggml_init_params params{.mem_size = 64u << 20, .mem_buffer = nullptr, .no_alloc = false};
  std::unique_ptr<ggml_context, decltype(&ggml_free)> tensors(ggml_init(params), &ggml_free);
  std::mt19937 random(options.weightSeed);
  std::normal_distribution<float> normal(0.0f, 0.5f);
  // An ne1 of 0 asks for a vector. All random weights come from one generator in call order, so
  // moving or adding a random tensor changes the weights of those after it.
  auto add = [&](const std::string& name, int64_t ne0, int64_t ne1, bool ones) {
    ggml_tensor* tensor = ne1 == 0 ? ggml_new_tensor_1d(tensors.get(), GGML_TYPE_F32, ne0)
                                   : ggml_new_tensor_2d(tensors.get(), GGML_TYPE_F32, ne0, ne1);
    ggml_set_name(tensor, name.c_str());
    auto* data = static_cast<float*>(tensor->data);
    for (int64_t i = 0; i < ggml_nelements(tensor); ++i) data[i] = ones ? 1.0f : normal(random);
    gguf_add_tensor(g, tensor);
    return tensor;
  };
  ggml_tensor* embeddings = add("token_embd.weight", kEmbedding, vocab, false);
  add("output_norm.weight", kEmbedding, 0, true);
  ggml_tensor* output = add("output.weight", kEmbedding, vocab, false);
  for (int block = 0; block < kBlocks; ++block) {
    const std::string prefix = "blk." + std::to_string(block) + ".";
    add(prefix + "attn_norm.weight", kEmbedding, 0, true);
    add(prefix + "attn_q.weight", kEmbedding, kEmbedding, false);
    add(prefix + "attn_k.weight", kEmbedding, kKvWidth, false);
    add(prefix + "attn_v.weight", kEmbedding, kKvWidth, false);
    ggml_tensor* attnOutput = add(prefix + "attn_output.weight", kEmbedding, kEmbedding, false);
    add(prefix + "ffn_norm.weight", kEmbedding, 0, true);
    add(prefix + "ffn_gate.weight", kEmbedding, kFeedForward, false);
    ggml_tensor* ffnDown = add(prefix + "ffn_down.weight", kFeedForward, kEmbedding, false);
    // The values are overwritten only after they were drawn, so the other weights are the same
    // with and without the bias.
    if (options.quoteBias != 0.0f) {
      // Neither attention nor feed-forward writes dimension 0 of the stream.
      std::fill_n(static_cast<float*>(attnOutput->data), kEmbedding, 0.0f);
      // Row 0 produces output dimension 0 and is as long as the input: 64 for attention, 128 here.
      std::fill_n(static_cast<float*>(ffnDown->data), kFeedForward, 0.0f);
    }
    add(prefix + "ffn_up.weight", kEmbedding, kFeedForward, false);
  }
  if (options.quoteBias != 0.0f) {
    // Dimension 0 of the stream is 4 at every position, so after the norm
    // it is always positive, and the '"' row turns it into a large logit.
    for (int token = 0; token < vocab; ++token) static_cast<float*>(embeddings->data)[token * kEmbedding] = 4.0f;
    const auto quote = std::find(tokens.begin(), tokens.end(), "\"") - tokens.begin();
    // Only the first weight of the row is set; the other 63 stay random.
    static_cast<float*>(output->data)[quote * kEmbedding] = options.quoteBias;
  }
  // The last argument, false, asks for the tensor data as well as the metadata.
  if (!gguf_write_to_file(g, path.c_str(), false)) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace mivela::test
