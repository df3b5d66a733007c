# Configures, builds and tests the project as a user without one of the
# test's tools would, in a folder of its own:
#
#   WITHOUT=strace  with the folders that hold strace ignored by the search
#                   for programs (and so other optional tools of theirs), the
#                   rows that need it must report themselves skipped,
#                   configuring must say so, and the rest pass
#
#   cmake -DWITHOUT=strace -DSOURCE=<project> -DBUILD=<scratch folder>
#         -DGOLDEN=<file> -DCXX=<compiler [words]> -DGENERATOR=<generator>
#         -DMAKE_PROGRAM=<build tool> -DCONFIG=<configuration> -P check_build_without.cmake
#
# It builds and tests CONFIG, the configuration of the build that runs it,
# which a multi-configuration generator names on each step.

function(run)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# The compiler as the user gave it, words after it ("ccache g++") kept: CXX
# splits them as CMake does.
set(configure "${CMAKE_COMMAND}" -E env "CXX=${CXX}"
  "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G "${GENERATOR}"
  "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
set(build_config "")
set(test_config "")
if(CONFIG)
  list(APPEND configure "-DCMAKE_BUILD_TYPE=${CONFIG}")
  set(build_config --config "${CONFIG}")
  set(test_config -C "${CONFIG}")
endif()
if(WITHOUT STREQUAL "strace")
  set(ignored "")
  string(REPLACE ":" ";" path "$ENV{PATH}")
  foreach(dir IN LISTS path)
    if(EXISTS "${dir}/strace")
      list(APPEND ignored "${dir}")
    endif()
  endforeach()
  file(WRITE "${BUILD}-cache.cmake" "set(CMAKE_IGNORE_PATH \"${ignored}\" CACHE STRING \"\")\n")
  list(APPEND configure -C "${BUILD}-cache.cmake")
  set(said "strace not found")
else()
  message(FATAL_ERROR "check_build_without.cmake needs -DWITHOUT=strace")
endif()

file(REMOVE_RECURSE "${BUILD}")
run(${configure})
if(NOT output MATCHES "${said}")
  message(FATAL_ERROR "configuring without ${WITHOUT} did not say '${said}':\n${output}")
endif()
run("${CMAKE_COMMAND}" --build "${BUILD}" ${build_config})
set(program "${BUILD}/pair-table")
if(CONFIG AND EXISTS "${BUILD}/${CONFIG}/pair-table")
  set(program "${BUILD}/${CONFIG}/pair-table")
endif()
execute_process(COMMAND "${program}" OUTPUT_FILE "${BUILD}/table.out" RESULT_VARIABLE status)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${BUILD}/table.out" "${GOLDEN}"
  RESULT_VARIABLE differs)
if(NOT status STREQUAL "0" OR NOT differs STREQUAL "0")
  message(FATAL_ERROR "the program built without ${WITHOUT} did not write the table (${status})")
endif()
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${BUILD}" ${test_config} --no-tests=error
  --output-on-failure OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the test command without strace failed (${status}):\n${out}")
endif()
# The rows that need strace are skipped, not passed with nothing run.
foreach(row write-5-fails writes-pipe stdin-file)
  if(NOT out MATCHES "run\\.${row} \\.+\\*+Skipped")
    message(FATAL_ERROR "the row ${row}, which needs strace, did not report itself skipped:\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "run\\.file ")
  message(FATAL_ERROR "the rows that need no strace did not run:\n${out}")
endif()
message(STATUS "without strace: its rows report themselves skipped and the others pass")
