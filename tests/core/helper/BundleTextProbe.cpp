// Stands in for a program whose bundle an update replaces while it runs:
// reads a text in Simplified Chinese, moves its own bundle aside, puts a
// copy in its place, removes the moved one (as the update's swap does) and
// reads the text again. Prints both texts, one a line.
//
//   bundle_text_probe <key> <own bundle> <aside>

#include <filesystem>
#include <iostream>
#include <string>

#include "mivela/core/Localization.h"
#include "mivela/core/LocalizationOverride.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 4) return 2;
  const std::string key = argv[1];
  const fs::path bundle = argv[2];
  const fs::path aside = argv[3];
  mivela::setLocalizationLanguageOverride("zh-Hans");
  std::cout << mivela::localizedString(key) << '\n';
  fs::rename(bundle, aside);
  fs::copy(aside, bundle, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(aside);
  std::cout << mivela::localizedString(key) << '\n';
  return 0;
}
