# Configures, builds and tests the project, in a folder of its own, as a
# user would on a machine that lacks strace alone: the PATH is the caller's
# but for strace, each folder that holds it replaced by one of links to all
# else it holds, and those folders are not searched by other ways either
# (CMake looks in the system's own). Configuring must say that strace is missing and name the
# rows that need it; those must report themselves skipped, and every other
# test must run as it does with strace (the hardening checks report
# themselves skipped in such a default build whatever the tools).
#
#   cmake -DSOURCE=<project> -DBUILD=<scratch folder> -DGOLDEN=<file>
#         -DCXX=<compiler [words]> -DGENERATOR=<generator>
#         -DMAKE_PROGRAM=<build tool> -DCONFIG=<configuration>
#         -P check_build_without.cmake
#
# It builds and tests CONFIG, the configuration of the build that runs it,
# which a multi-configuration generator names on each step.

cmake_minimum_required(VERSION 3.25...4.3)

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${BUILD}" "${BUILD}-path")
string(REPLACE ":" ";" dirs "$ENV{PATH}")
set(path "")
set(index 0)
set(ignored "")
foreach(dir IN LISTS dirs)
  if(EXISTS "${dir}/strace")
    list(APPEND ignored "${dir}")
    math(EXPR index "${index} + 1")
    set(shadow "${BUILD}-path/${index}")
    file(MAKE_DIRECTORY "${shadow}")
    run(cp -RPs "${dir}/." "${shadow}")
    file(REMOVE "${shadow}/strace")
    set(dir "${shadow}")
  endif()
  list(APPEND path "${dir}")
endforeach()
list(JOIN path ":" path)
set(ENV{PATH} "${path}")
set(CMAKE_IGNORE_PATH "${ignored}")
find_program(strace strace NO_CACHE)
if(strace)
  message(FATAL_ERROR "strace is still found, as ${strace}")
endif()

# The compiler as the user gave it, words after it ("ccache g++") kept: CXX
# splits them as CMake does.
set(configure "${CMAKE_COMMAND}" -E env "CXX=${CXX}" --
  "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G "${GENERATOR}"
  "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" -C "${BUILD}-path/ignored.cmake")
# A list, which a -D argument would split.
file(WRITE "${BUILD}-path/ignored.cmake" "set(CMAKE_IGNORE_PATH [==[${ignored}]==] CACHE STRING \"\")\n")
set(build_config "")
set(test_config "")
if(CONFIG)
  list(APPEND configure "-DCMAKE_BUILD_TYPE=${CONFIG}")
  set(build_config --config "${CONFIG}")
  set(test_config -C "${CONFIG}")
endif()

run(${configure})
if(NOT output MATCHES "strace not found \\(Debian: strace\\); the rows that need it report themselves skipped: ([^\n]+)")
  message(FATAL_ERROR "configuring without strace did not say so, with its rows:\n${output}")
endif()
string(REPLACE ", " ";" strace_rows "${CMAKE_MATCH_1}")
list(TRANSFORM strace_rows PREPEND "run.")
run("${CMAKE_COMMAND}" --build "${BUILD}" ${build_config})
set(program "${BUILD}/pair-table")
if(CONFIG AND EXISTS "${BUILD}/${CONFIG}/pair-table")
  set(program "${BUILD}/${CONFIG}/pair-table")
endif()
execute_process(COMMAND "${program}" OUTPUT_FILE "${BUILD}/table.out" RESULT_VARIABLE status)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${BUILD}/table.out" "${GOLDEN}"
  RESULT_VARIABLE differs)
if(NOT status STREQUAL "0" OR NOT differs STREQUAL "0")
  message(FATAL_ERROR "the program built without strace did not write the table (${status})")
endif()
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${BUILD}" ${test_config} --no-tests=error
  --output-on-failure OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the test command without strace failed (${status}):\n${out}")
endif()

# Each test's verdict, as ctest reports it: strace's rows skipped, the rest
# run, but the checks of hardening, which a default build does not promise.
string(REGEX MATCHALL "Test +#[0-9]+: [^ ]+ \\.+ *[*]*[A-Za-z]+" verdicts "${out}")
set(wrong "")
set(ran 0)
foreach(verdict IN LISTS verdicts)
  string(REGEX MATCH "Test +#[0-9]+: ([^ ]+) \\.+ *[*]*([A-Za-z]+)" verdict "${verdict}")
  set(test "${CMAKE_MATCH_1}")
  set(skipped OFF)
  if(CMAKE_MATCH_2 STREQUAL "Skipped")
    set(skipped ON)
  endif()
  if(test IN_LIST strace_rows AND NOT skipped)
    list(APPEND wrong "${test}, which needs strace, did not report itself skipped")
  elseif(NOT test IN_LIST strace_rows AND skipped AND NOT test MATCHES "^hardening")
    list(APPEND wrong "${test}, which needs no strace, was skipped")
  elseif(NOT test IN_LIST strace_rows)
    math(EXPR ran "${ran} + 1")
  endif()
endforeach()
list(LENGTH strace_rows skipped)
if(wrong OR ran EQUAL 0 OR skipped EQUAL 0)
  list(JOIN wrong "\n  " wrong)
  message(FATAL_ERROR "without strace:\n  ${wrong}\n${out}")
endif()
message(STATUS "without strace: its ${skipped} rows report themselves skipped, and the other ${ran} "
  "tests run as they do with it")
