# Configures and builds the project as a user without GoogleTest would, in
# a folder of its own: the program must build and write the table, and the
# test command must fail, since the suite cannot run.
#
#   cmake -DSOURCE=<project> -DBUILD=<scratch folder> -DGOLDEN=<file> -P check_without_gtest.cmake

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${BUILD}")
run("${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if(NOT output MATCHES "GoogleTest not found")
  message(FATAL_ERROR "configuring without GoogleTest did not say so:\n${output}")
endif()
run("${CMAKE_COMMAND}" --build "${BUILD}" --target pair-table)
execute_process(COMMAND "${BUILD}/pair-table" OUTPUT_FILE "${BUILD}/table.out" RESULT_VARIABLE status)
file(READ "${BUILD}/table.out" table HEX)
file(READ "${GOLDEN}" golden HEX)
if(NOT status STREQUAL "0" OR NOT table STREQUAL golden)
  message(FATAL_ERROR "the program built without GoogleTest did not write the table (${status})")
endif()
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${BUILD}" --no-tests=error
  --output-on-failure OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(status STREQUAL "0" OR NOT out MATCHES "GoogleTest not found")
  message(FATAL_ERROR "the test command without GoogleTest did not fail for it (${status}):\n${out}")
endif()
message(STATUS "without GoogleTest: the program builds and runs, the test command fails")
