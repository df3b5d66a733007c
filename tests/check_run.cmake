# Runs the program once and checks that it writes exactly GOLDEN's bytes to
# stdout, nothing to stderr, and exits with 0. For the program in a package,
# under its target's emulator where there is one.
#
#   cmake -DPROGRAM=<exe> -DGOLDEN=<file> -DOUTPUT=<scratch file>
#         [-DEMULATOR=<runner;args...>] -P check_run.cmake
#
# stdin is a file of text other than the table, so a program that copied it
# would fail.

foreach(required PROGRAM GOLDEN OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_run.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${EMULATOR} "${PROGRAM}"
  INPUT_FILE "${CMAKE_CURRENT_LIST_DIR}/data/unread-stdin.txt"
  OUTPUT_FILE "${OUTPUT}"
  ERROR_VARIABLE err
  RESULT_VARIABLE status)

set(failures "")
if(NOT status STREQUAL "0")
  string(APPEND failures "exit status ${status}, expected 0\n")
endif()
if(NOT err STREQUAL "")
  string(APPEND failures "stderr was:\n[${err}]\nexpected nothing\n")
endif()
# Bytes, carriage returns included, which CMake's own reading would drop.
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUTPUT}" "${GOLDEN}"
  RESULT_VARIABLE differs)
if(NOT differs STREQUAL "0")
  file(SIZE "${OUTPUT}" actual_size)
  file(SIZE "${GOLDEN}" expected_size)
  string(APPEND failures "stdout (${OUTPUT}, ${actual_size} bytes) differs from "
    "${GOLDEN} (${expected_size} bytes)\n")
endif()
if(failures)
  message(FATAL_ERROR "${EMULATOR} ${PROGRAM}:\n${failures}")
endif()
