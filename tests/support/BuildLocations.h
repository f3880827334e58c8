#pragma once
// Where this checkout's build put what a test or benchmark reads: the
// assembled bundle, the source folder, helper programs and fixtures. A
// program gets the ones its CMake file names with mivela_build_locations(),
// defined in a source file the build generates for it: kept out of the
// compile commands, these paths leave every other object of the program the
// same in any clone, so the compiler cache serves another checkout's build.

namespace mivela::build_location {

extern const char buildBundle[];        // the host application bundle
extern const char sourceDir[];          // the top of the source tree
extern const char platformHelper[];     // platform_process_helper
extern const char settingsHelper[];     // settings_process_helper
extern const char syncWiringHelper[];   // sync_wiring_helper
extern const char modelProbe[];         // MivelaModelProbe
extern const char imeProgram[];         // the input-method program
extern const char imeClient[];          // the terminal client
extern const char hostProgram[];        // the host application program
extern const char screenshotDir[];      // where view tests save screenshots
extern const char transducerFixture[];  // the tiny streaming transducer
extern const char lexiconDatabase[];    // the generated keyboard.db
extern const char syllablesJson[];      // the valid pinyin syllables
extern const char everydaySet[];        // the everyday phrases of the benchmark
extern const char bundleSealTool[];     // mivela-bundle-seal
extern const char relaunchProbe[];      // install_relaunch_probe
extern const char bundleTextProbe[];    // bundle_text_probe

}  // namespace mivela::build_location

#define MIVELA_BUILD_BUNDLE ::mivela::build_location::buildBundle
#define MIVELA_SOURCE_DIR ::mivela::build_location::sourceDir
#define MIVELA_PLATFORM_HELPER ::mivela::build_location::platformHelper
#define MIVELA_SETTINGS_HELPER ::mivela::build_location::settingsHelper
#define MIVELA_SYNC_WIRING_HELPER ::mivela::build_location::syncWiringHelper
#define MIVELA_MODEL_PROBE ::mivela::build_location::modelProbe
#define MIVELA_IME_PROGRAM ::mivela::build_location::imeProgram
#define MIVELA_IME_CLIENT ::mivela::build_location::imeClient
#define MIVELA_HOST_PROGRAM ::mivela::build_location::hostProgram
#define MIVELA_SCREENSHOT_DIR ::mivela::build_location::screenshotDir
#define MIVELA_TRANSDUCER_FIXTURE ::mivela::build_location::transducerFixture
#define MIVELA_LEXICON_DATABASE ::mivela::build_location::lexiconDatabase
#define MIVELA_SYLLABLES_JSON ::mivela::build_location::syllablesJson
#define MIVELA_EVERYDAY_SET ::mivela::build_location::everydaySet
#define MIVELA_BUNDLE_SEAL_TOOL ::mivela::build_location::bundleSealTool
#define MIVELA_RELAUNCH_PROBE ::mivela::build_location::relaunchProbe
#define MIVELA_BUNDLE_TEXT_PROBE ::mivela::build_location::bundleTextProbe
