# Runs the program once and checks its exact bytes, its stderr and its exit
# status. For builds whose tests cannot spawn processes through POSIX: the
# Windows builds, natively or under Wine.
#
#   cmake -DPROGRAM=<exe> -DGOLDEN=<file> -DOUTPUT=<scratch file>
#         [-DEMULATOR=<wine>] [-DNEWLINE=CRLF] [-DARGS=<a;b;...>] -P check_table.cmake
#
# Standard output goes to a real file, and the bytes are compared as hex:
# CMake drops carriage returns from captured output and from text it reads,
# which would hide the very newlines under test.

foreach(required PROGRAM GOLDEN OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_table.cmake needs -D${required}=...")
  endif()
endforeach()

# A file's bytes as "31,20,34,0a,...".
function(read_bytes file out)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" "\\1," hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

read_bytes("${GOLDEN}" expected)
if(NEWLINE STREQUAL "CRLF")
  string(REPLACE "0a," "0d,0a," expected "${expected}")
endif()

execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}" ${ARGS}
  INPUT_FILE "${GOLDEN}"
  OUTPUT_FILE "${OUTPUT}"
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
read_bytes("${OUTPUT}" actual)

set(failures "")
if(NOT status STREQUAL "0")
  string(APPEND failures "exit status ${status}, expected 0\n")
endif()
if(NOT err STREQUAL "")
  string(APPEND failures "stderr was not empty:\n${err}\n")
endif()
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
if(failures)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}:\n${failures}")
endif()
