#pragma once
// A private copy of the input-method program: its own executable file, the
// bundle's Info.json beside it and a link to the build's resources.
// "--quit" and the input menu's quit end every running copy of the
// executable they run from, so the tests that quit run such a copy and reach
// no other test's servers, nor a developer's own input method.

#include <filesystem>

namespace mivela::test {

// Copies `program` (inside its bundle's Contents/MacOS) into `into` and
// returns the copy's executable.
inline std::filesystem::path copyInputMethodProgram(const std::filesystem::path& program,
                                                    const std::filesystem::path& into) {
  namespace fs = std::filesystem;
  const fs::path contents = program.parent_path().parent_path();
  const fs::path copy = into / "MivelaKeyboardMacOs.app" / "Contents";
  fs::create_directories(copy / "MacOS");
  fs::copy_file(contents / "Info.json", copy / "Info.json");
  fs::create_directory_symlink(contents / "Resources", copy / "Resources");
  fs::copy_file(program, copy / "MacOS" / program.filename());
  return copy / "MacOS" / program.filename();
}

}  // namespace mivela::test
