# Installs the build tree into a fresh prefix, then builds and runs a small consumer against it, with the kit alone and
# with the extension on top: found with find_package(CRKit), and with the flags of pkg-config. Each link is the
# ordinary one; the consumer checks that the kit's load-time registrations are in the program before main. Run by ctest with
#   -DBUILD_DIR=<kit build> -DSOURCE_DIR=<repository> -DWORK_DIR=<scratch> -DCXX=<compiler> -DGENERATOR=<generator>
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# expect_consumer_output(PROGRAM [extension])
function(expect_consumer_output program)
  set(expected "CRQuitDetector registered\nCRBidirectionalMap registered\n")
  if(ARGN STREQUAL "extension")
    string(APPEND expected "KIVNotificationViewController registered\n")
  endif()
  string(APPEND expected "code 2 CRErrorCodeFileNotFound\nCRErrorCodeFileNotFound 30\n")
  run(${program})
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${program} printed \"${output}\", expected \"${expected}\"")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/cmake -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake)
expect_consumer_output(${WORK_DIR}/cmake/consumer)
expect_consumer_output(${WORK_DIR}/cmake/consumer-extension extension)

# pkg-config
file(GLOB_RECURSE pc_file ${prefix}/crkit.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no crkit.pc under ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
foreach(package crkit crkit-extension)
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs ${package})
  separate_arguments(flags UNIX_COMMAND "${output}")
  set(definitions)
  set(kind)
  if(package STREQUAL "crkit-extension")
    set(definitions -DCR_CONSUMER_EXTENSION)
    set(kind extension)
  endif()
  run(${CXX} ${definitions} ${SOURCE_DIR}/tests/install/consumer/main.cpp ${flags} -o ${WORK_DIR}/${package}-pkg-config)
  expect_consumer_output(${WORK_DIR}/${package}-pkg-config ${kind})
endforeach()
