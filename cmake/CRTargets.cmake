# Load-time registrations (error codes, value transformers, class registry entries, the text-size initialiser)
# live in objects that nothing else references, so every program links the libraries whole.
function(cr_link_all target)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,extension>")
endfunction()

# cr_add_test_suite(NAME source...): one GoogleTest executable, each test run by ctest on its own.
function(cr_add_test_suite name)
  add_executable(${name} ${ARGN})
  cr_link_all(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE CR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             CR_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "CR_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# cr_add_benchmark(NAME source...)
function(cr_add_benchmark name)
  add_executable(${name} ${ARGN})
  cr_link_all(${name})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
endfunction()
