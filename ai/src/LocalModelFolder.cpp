/*
 * Creates the folder that holds the models and checks names before they are joined to its path.
 */
#include "mivela/ai/LocalModelFolder.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "mivela/platform/Log.h"

namespace mivela::local_model {

// Without a base the folder goes under the system's temporary directory. The path is returned even
// if creating it failed.
std::filesystem::path makeFolder(const std::optional<std::filesystem::path>& storageBase) {
  auto path = storageBase.value_or(std::filesystem::temp_directory_path()) / "LLMModels";
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) logLine("MivelaKeyboard: ❌ [LocalLLM] 创建模型目录失败 " + path.string() + ": " + error.message());
  return path;
}

// Accepts a single path component: "a/b.gguf" and ".." fail, ".hidden" passes.
bool isSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace mivela::local_model
