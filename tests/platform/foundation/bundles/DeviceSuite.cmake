# cr_add_device_test_suite(NAME PROFILE_JSON LOCALIZATIONS DEVELOPMENT_REGION source...)
#
# A GoogleTest executable that runs as another simulated device: CR_DEVICE_PROFILE names a profile file holding
# PROFILE_JSON. The executable is placed in its own folder NAME.appex, which is its main bundle: an Info.plist
# (identifier com.corvane.tests.NAME, and DEVELOPMENT_REGION unless it is empty) and a Localizable table
# ("Greeting" = "<localization>") in each of the LOCALIZATIONS (a list, may be empty).
include_guard(GLOBAL)

function(cr_add_device_test_suite name profile_json localizations development_region)
  set(bundle "${CMAKE_CURRENT_BINARY_DIR}/${name}.appex")
  set(info "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n")
  string(APPEND info "  <key>CFBundleIdentifier</key>\n  <string>com.corvane.tests.${name}</string>\n")
  if(NOT development_region STREQUAL "")
    string(APPEND info "  <key>CFBundleDevelopmentRegion</key>\n  <string>${development_region}</string>\n")
  endif()
  string(APPEND info "</dict>\n</plist>\n")
  file(WRITE "${bundle}/Info.plist" "${info}")
  foreach(localization IN LISTS localizations)
    file(WRITE "${bundle}/${localization}.lproj/Localizable.strings" "\"Greeting\" = \"${localization}\";\n")
  endforeach()
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}.profile.json" "${profile_json}")

  cr_add_test_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${bundle}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "CR_DEVICE_PROFILE=${CMAKE_CURRENT_BINARY_DIR}/${name}.profile.json")
endfunction()
