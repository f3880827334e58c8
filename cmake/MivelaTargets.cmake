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
endfunction()

# --- Secret Service for credential-store tests -------------------------------
# The test binaries listed here reach the real Secret Service through the
# credential store. Each of their tests (and the test listing) runs through
# tests/support/with-secret-service, which starts a private D-Bus session with
# a throw-away unlocked gnome-keyring under a temporary HOME. Must be applied
# before gtest_discover_tests, which reads the launcher at configure time.
set(MIVELA_SECRET_SERVICE_TESTS platform_tests core_tests)
function(mivela_secret_service_launcher name)
  if(name IN_LIST MIVELA_SECRET_SERVICE_TESTS)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/with-secret-service)
  endif()
endfunction()
# --- end Secret Service --------------------------------------------------------

# mivela_test(<name> SOURCES ... LIBS ...)
# One GoogleTest binary per library; every test case becomes a CTest test.
function(mivela_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    MIVELA_BUILD_BUNDLE="${MIVELA_HOST_BUNDLE}"
    MIVELA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  mivela_warnings(${name})
  mivela_secret_service_launcher(${name})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
