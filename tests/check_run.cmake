# Runs the program once and checks its stderr, its exit status and, unless
# stdout goes to a device, its exact bytes. For builds whose tests cannot
# spawn processes through POSIX: Windows builds, natively or under Wine, and
# cross builds under their emulators.
#
#   cmake -DPROGRAM=<exe> -DGOLDEN=<file> [-DOUTPUT=<scratch file>]
#         [-DEMULATOR=<runner>] [-DNEWLINE=CRLF] [-DARGS=<a;b;...>]
#         [-DDEVICE=<file to write to instead>] [-DSTATUS=<n>] [-DSTDERR=<text>]
#         -P check_run.cmake
#
# Without DEVICE, stdout goes to OUTPUT and is compared with GOLDEN as hex:
# CMake drops carriage returns from captured output and from text it reads,
# which would hide the very newlines under test. STATUS defaults to 0 and
# STDERR to nothing. stdin is a file of text other than the table, so a
# program that copied it would fail.

foreach(required PROGRAM GOLDEN OUTPUT)
  if(NOT DEFINED ${required} AND NOT (required STREQUAL "OUTPUT" AND DEFINED DEVICE))
    message(FATAL_ERROR "check_run.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
if(NOT DEFINED STDERR)
  set(STDERR "")
endif()

# A file's bytes as "31,20,34,0a,...".
function(read_bytes file out)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" "\\1," hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

set(stdout_file "${OUTPUT}")
if(DEFINED DEVICE)
  set(stdout_file "${DEVICE}")
endif()
execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" ${ARGS}
  INPUT_FILE "${CMAKE_CURRENT_LIST_DIR}/data/unread-stdin.txt"
  OUTPUT_FILE "${stdout_file}"
  ERROR_VARIABLE err
  RESULT_VARIABLE status)

set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
if(NOT err STREQUAL STDERR)
  string(APPEND failures "stderr was:\n[${err}]\nexpected:\n[${STDERR}]\n")
endif()
if(NOT DEFINED DEVICE)
  read_bytes("${GOLDEN}" expected)
  if(NEWLINE STREQUAL "CRLF")
    string(REPLACE "0a," "0d,0a," expected "${expected}")
  endif()
  read_bytes("${OUTPUT}" actual)
  if(NOT actual STREQUAL expected)
    string(LENGTH "${expected}" expected_size)
    string(LENGTH "${actual}" actual_size)
    math(EXPR expected_size "${expected_size} / 3")
    math(EXPR actual_size "${actual_size} / 3")
    string(APPEND failures
      "stdout differs from the golden table: ${actual_size} bytes, expected ${expected_size}\n"
      "got:      ${actual}\n"
      "expected: ${expected}\n")
  endif()
endif()
if(failures)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}:\n${failures}")
endif()
