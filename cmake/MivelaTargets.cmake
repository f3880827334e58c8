# Helpers shared by every library, program and test of the project.

# Warnings are errors in our own code; dependencies keep their own flags.
function(mivela_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# mivela_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library with its public headers under include/.
function(mivela_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  mivela_warnings(${name})
  # The Qt libraries precompile the headers of Qt and the standard library
  # that most of their files parse (see "Build cost" below).
  if("Qt6::Widgets" IN_LIST ARG_PUBLIC_LIBS OR "Qt6::Widgets" IN_LIST ARG_PRIVATE_LIBS)
    target_precompile_headers(${name} PRIVATE ${MIVELA_STD_PRECOMPILED_HEADERS} ${MIVELA_QT_PRECOMPILED_HEADERS})
    target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
  endif()
endfunction()

# mivela_internals(<library> [folders...])
# <library>_internals: the library with the headers beside its sources (src/,
# or the folders given), for its own tests, benchmarks and helper programs.
function(mivela_internals name)
  set(folders ${ARGN})
  if(NOT folders)
    set(folders ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  add_library(${name}_internals INTERFACE)
  target_include_directories(${name}_internals INTERFACE ${folders})
  target_link_libraries(${name}_internals INTERFACE ${name})
endfunction()

# --- Secret Service for credential-store tests -------------------------------
# The test binaries listed here reach the real Secret Service through the
# credential store. Each of their tests (and the test listing) runs through
# tests/support/with-secret-service, which starts a private D-Bus session with
# a throw-away unlocked gnome-keyring under a temporary HOME. Must be applied
# before gtest_discover_tests, which reads the launcher at configure time.
set(MIVELA_SECRET_SERVICE_TESTS platform_tests core_tests app_editor_tests)
function(mivela_secret_service_launcher name)
  if(name IN_LIST MIVELA_SECRET_SERVICE_TESTS)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/with-secret-service)
  endif()
endfunction()
# --- end Secret Service --------------------------------------------------------

# --- Build cost of the tests ---------------------------------------------------
# The test sources are half of what the build compiles, and most of their
# time goes to optimising and to parsing GoogleTest, the standard library and
# Qt again in every file. They are compiled at -Og (the libraries and
# programs they test keep the build type's optimisation), and each test
# program precompiles the headers its files share.
set(MIVELA_TEST_OPTIMIZATION -Og CACHE STRING "Optimisation of the test sources (the libraries keep the build type's)")
# Unity builds compile a test program's files together, eight to a compiler
# call, so the shared templates of GoogleTest and the standard library are
# instantiated and emitted once per batch instead of once per file. The files
# of one program then share one translation unit: their file-local helpers
# need names of their own (a clash is a compile error, never a silent mix-up).
# The batches are generated here rather than by CMake's UNITY_BUILD, whose
# batch files include the sources by absolute path: every clone would then
# miss the compiler cache. Ours include them relative to tests/.
option(MIVELA_UNITY_TESTS "Compile each test program's files in batches (unity build)" ON)
set(MIVELA_UNITY_BATCH_SIZE 8)
# Test files compiled on their own, outside the batches: their file-local
# helpers share names with another file's (paths under tests/).
set(MIVELA_UNITY_SEPARATE
  ai/LiveTranslationIntegrationServiceTest.cpp ai/PassageExplainerPromptsTest.cpp
  app_editors/TTSConfigEditorViewTest.cpp app_editors/TranslationConfigEditorViewTest.cpp
  core/AIConfigStorageTest.cpp core/TTSConfigStorageTest.cpp core/TranslationConfigStorageTest.cpp
  engine/EnglishSegmenterTest.cpp engine/LexiconEnglishStageTest.cpp
  engine/SentenceComposerTest.cpp engine/ShippedLexiconQueryTest.cpp
  ime_process/IBusEndToEndTest.cpp ime_process/InputMethodProcessRootTest.cpp
  ime_process/InputMethodProgramFaultsTest.cpp ime_process/InputMethodProgramTest.cpp
  ime_process/ProcessSpeechTest.cpp ime_process/VocabularyPhraseEndToEndTest.cpp
  ime_views/ExpandedDualLayerViewTest.cpp ime_views/TranslationCardSpeechTest.cpp
  ime_views/TranslationResultViewTest.cpp
  install/IMEInstallServiceTest.cpp
  lexicon/PinyinRepositoryEnglishLookupTest.cpp lexicon/PinyinRepositoryTest.cpp
  lexicon/PinyinRepositoryWritesTest.cpp lexicon/SogouBinParserTest.cpp lexicon/TxtLexiconParserTest.cpp
  pinyin/SyllableOptionTest.cpp
  platform/KeychainTest.cpp
  speech/CustomTTSManagerTest.cpp speech/VoiceInputManagerTest.cpp)
set(MIVELA_STD_PRECOMPILED_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdlib> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread> <vector>
  <nlohmann/json.hpp>)
set(MIVELA_TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <gmock/gmock.h> ${MIVELA_STD_PRECOMPILED_HEADERS})
# With these, Qt's keyword macros (signals, slots, emit) would reach every
# file of the target, where GLib's headers and our own code use those names:
# targets that precompile them define QT_NO_KEYWORDS (no code here uses the
# keywords).
set(MIVELA_QT_PRECOMPILED_HEADERS
  <QApplication> <QImage> <QLabel> <QPainter> <QWidget>)
# --- end build cost -------------------------------------------------------------

# mivela_build_locations(<target> <name> <path> [<name> <path> ...])
# Gives a test or benchmark program paths of this checkout's build as the
# strings mivela::build_location::<name> of tests/support/BuildLocations.h,
# from a source file generated for the call. As compile definitions they
# would make every compile command of the program differ between clones and
# its objects miss the compiler cache. A path may be a generator expression
# such as $<TARGET_FILE:...>.
function(mivela_build_locations target)
  set(names "")
  set(definitions "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(APPEND names "_${name}")
    string(APPEND definitions "const char ${name}[] = \"${path}\";\n")
  endwhile()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_locations${names}.cpp)
  file(GENERATE OUTPUT ${source} CONTENT
    "#include \"support/BuildLocations.h\"\n\nnamespace mivela::build_location {\n\n${definitions}\n}  // namespace mivela::build_location\n")
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endfunction()

# mivela_unity_batches(<target> <sources>...)
# Compiles the target's .cpp files under tests/ (but those of
# MIVELA_UNITY_SEPARATE) through generated batch files of
# MIVELA_UNITY_BATCH_SIZE includes each; the files stay in the target as
# headers.
macro(mivela_unity_flush)
  if(count GREATER 0)
    set(batch ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity_${index}.cpp)
    file(GENERATE OUTPUT ${batch} CONTENT "${content}")
    target_sources(${target} PRIVATE ${batch})
    set(content "")
    set(count 0)
    math(EXPR index "${index} + 1")
  endif()
endmacro()
function(mivela_unity_batches target)
  set(content "")
  set(count 0)
  set(index 0)
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR}/tests ${path})
    if(NOT relative MATCHES "\\.cpp$" OR relative MATCHES "^\\.\\./" OR relative IN_LIST MIVELA_UNITY_SEPARATE)
      continue()
    endif()
    set_source_files_properties(${path} PROPERTIES HEADER_FILE_ONLY ON)
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL MIVELA_UNITY_BATCH_SIZE)
      mivela_unity_flush()
    endif()
  endforeach()
  mivela_unity_flush()
endfunction()

# mivela_test(<name> SOURCES ... LIBS ...)
# One GoogleTest binary per library; every test case becomes a CTest test.
function(mivela_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(MIVELA_UNITY_TESTS)
    mivela_unity_batches(${name} ${ARG_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${MIVELA_TEST_OPTIMIZATION})
  set(headers ${MIVELA_TEST_PRECOMPILED_HEADERS})
  if("Qt6::Widgets" IN_LIST ARG_LIBS)
    list(APPEND headers ${MIVELA_QT_PRECOMPILED_HEADERS})
    target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
    if("Qt6::Test" IN_LIST ARG_LIBS)
      list(APPEND headers <QTest>)
    endif()
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  mivela_build_locations(${name} buildBundle "${MIVELA_HOST_BUNDLE}" sourceDir "${CMAKE_SOURCE_DIR}")
  mivela_warnings(${name})
  mivela_secret_service_launcher(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
