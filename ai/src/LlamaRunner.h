#pragma once
// One loaded GGUF model with its inference context, turning a chat into
// generated text through llama.cpp (CPU only here). Not thread-safe: its
// owner (the local model manager) calls it on one serial queue only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace mivela {

struct ChatMessage {
  std::string role;
  std::string content;
};

class LlamaRunner {
 public:
  // Every failure of loading and generation; `what()` is the user-facing text.
  class RunError : public std::runtime_error {
   public:
    explicit RunError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
  };

  // Loads the model file and creates a context of `contextSize` tokens.
  // Throws RunError; nothing stays allocated on failure.
  LlamaRunner(const std::string& modelPath, int contextSize, bool useGpu);
  ~LlamaRunner();
  LlamaRunner(const LlamaRunner&) = delete;
  LlamaRunner& operator=(const LlamaRunner&) = delete;

  // "1.5B 参数 / 1066MB".
  std::string describeModel() const;

  // Generates at most `maxTokens` tokens held to `grammar` (start rule
  // "root"; absent or empty: unconstrained). `shouldStop` is polled before
  // each prompt slice (throws "请求已被取消") and before each token (ends
  // normally). `onPiece` receives each new text piece, whole UTF-8 only.
  // `seed` fixes the random pick; by default it is the current time.
  std::string generate(const std::vector<ChatMessage>& messages, int maxTokens,
                       const std::optional<std::string>& grammar, const std::function<bool()>& shouldStop,
                       const std::function<void(const std::string&)>& onPiece = nullptr,
                       std::optional<std::uint32_t> seed = std::nullopt);

  // The prompt text of the model's chat template (else "chatml"), ending
  // with the opening of the assistant's turn.
  std::string applyChatTemplate(const std::vector<ChatMessage>& messages) const;
  // Special-token texts are read as special tokens; no start token added.
  std::vector<std::int32_t> tokenize(const std::string& text) const;

  int nCtx() const { return nCtx_; }
  static constexpr int nBatch = 512;

  // The thread count for `cores` active cores: two fewer, at least 2, at most
  // 8, and never more than the cores themselves.
  static int threadCount(unsigned cores);

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  int nCtx_ = 0;
};

}  // namespace mivela
