#pragma once
// What the local model's file store and its runner both know of the model
// files: the folder, the settings key of the chosen model (shared by both
// programs) and which names stay inside the folder. Any thread.

#include <filesystem>
#include <optional>
#include <string_view>

namespace mivela::local_model {

inline constexpr std::string_view kSelectedModelKey = "com.mivela.keyboard.localllm_model";

// "<storage base>/LLMModels" (without a storage base, under the temporary
// folder), created here when missing (a failure is logged).
std::filesystem::path makeFolder(const std::optional<std::filesystem::path>& storageBase);

// True for a plain file name that stays inside the folder.
bool isSafeFileName(std::string_view name);

}  // namespace mivela::local_model
