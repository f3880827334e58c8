#pragma once
// What the local model's file store and its runner both know of the model
// files: the folder, the settings key of the chosen model (shared by both
// programs) and which names stay inside the folder. Any thread, except
// sharedDirectory's first call (main thread).

#include <filesystem>
#include <string_view>

namespace mivela::local_model {

inline constexpr std::string_view kSelectedModelKey = "com.mivela.keyboard.localllm_model";

// "<storage base>/LLMModels", created once per process (a failure is logged).
const std::filesystem::path& sharedDirectory();

// True for a plain file name that stays inside the folder.
bool isSafeFileName(std::string_view name);

}  // namespace mivela::local_model
