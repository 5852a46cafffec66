# Load-time registrations (error codes, value transformers, class registry entries, the text-size initialiser)
# live in objects that nothing else references, so every program links the libraries whole.
function(cr_link_all target)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,extension>")
endfunction()

# cr_add_shared_test_kit(): with CR_SHARED_TEST_KIT, the library cr_test_kit, one shared object holding the three
# libraries whole (so their load-time registrations run when it loads, before any test's own).
function(cr_add_shared_test_kit)
  if(NOT CR_SHARED_TEST_KIT)
    return()
  endif()
  set_target_properties(platform CRKit extension PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(source "${PROJECT_BINARY_DIR}/cr_test_kit.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// The kit's code comes whole from its archives.\n")
  add_library(cr_test_kit SHARED "${source}")
  target_link_libraries(cr_test_kit PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,extension>")
endfunction()

# cr_link_test_kit(target): a test program's kit. Programs that test how the kit itself is linked use cr_link_all.
function(cr_link_test_kit target)
  if(NOT CR_SHARED_TEST_KIT)
    cr_link_all(${target})
    return()
  endif()
  # Only the headers and the kit's own dependencies of the archives: linking them too would put a second copy of
  # every registry into the program.
  target_link_libraries(${target} PRIVATE cr_test_kit cr_deps Threads::Threads)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# cr_add_test_executable(NAME source...): a GoogleTest program with the kit and the tests' shared helpers
# (tests/support), knowing the source folder.
function(cr_add_test_executable name)
  add_executable(${name} ${ARGN})
  cr_link_test_kit(${name})
  target_link_libraries(${name} PRIVATE cr_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE CR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# cr_add_test_suite(NAME [CONCURRENT] source...): one GoogleTest executable, each test run by ctest on its own.
# CONCURRENT marks a suite whose code runs on several threads at once: its tests carry the ctest label "concurrent",
# and the target concurrent_tests builds it, so the test command builds and runs it (`ctest -L concurrent`) under
# ThreadSanitizer too.
function(cr_add_test_suite name)
  cmake_parse_arguments(PARSE_ARGV 1 suite "CONCURRENT" "" "")
  cr_add_test_executable(${name} ${suite_UNPARSED_ARGUMENTS})
  set(properties ENVIRONMENT "CR_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
  if(suite_CONCURRENT)
    list(APPEND properties LABELS concurrent)
    add_dependencies(concurrent_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# cr_add_benchmark(NAME source...)
function(cr_add_benchmark name)
  add_executable(${name} ${ARGN})
  cr_link_all(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
endfunction()

# cr_add_lzfse_reference(): the LZFSE reference coder of CR_LZFSE_REFERENCE_DIR as the library cr_lzfse_reference,
# once per build. Only benchmarks and fuzz targets link it, to compare our coder with it; nothing shipped does.
function(cr_add_lzfse_reference)
  if(TARGET cr_lzfse_reference)
    return()
  endif()
  file(GLOB sources ${CR_LZFSE_REFERENCE_DIR}/src/lzfse_*.c ${CR_LZFSE_REFERENCE_DIR}/src/lzvn_*.c)
  list(FILTER sources EXCLUDE REGEX "lzfse_main\\.c$")
  if(NOT sources)
    message(FATAL_ERROR "CR_LZFSE_REFERENCE_DIR=${CR_LZFSE_REFERENCE_DIR} holds no src/lzfse_*.c")
  endif()
  add_library(cr_lzfse_reference STATIC ${sources})
  target_include_directories(cr_lzfse_reference SYSTEM INTERFACE ${CR_LZFSE_REFERENCE_DIR}/src)
  # Not our code: its warnings are not ours to fix.
  target_compile_options(cr_lzfse_reference PRIVATE -w)
endfunction()
