# Runs a command under strace and checks what the processes it starts write
# to the host's /dev/null, write by write: under Wine, the NUL device is
# /dev/null, so this shows each WriteFile a Windows program makes to NUL.
#
#   cmake -DSTRACE=<strace> -DGOLDEN=<file> -DLOG=<scratch file> [-DNEWLINE=CRLF]
#         -DCOMMAND=<command;args...> -P check_writes.cmake
#
# Each write must be one whole line of GOLDEN, in order, and nothing else.

# The tool's output is parsed.
set(ENV{LC_ALL} C)

foreach(required STRACE GOLDEN LOG COMMAND)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_writes.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${STRACE}" -f -y -qq -o "${LOG}" -e trace=write,pwrite64,writev -- ${COMMAND}
  RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${COMMAND} failed under strace: ${status}")
endif()

# strace shows a write's bytes with C escapes, as in "1 4\r\n".
set(newline "\\n")
if(NEWLINE STREQUAL "CRLF")
  set(newline "\\r\\n")
endif()
file(STRINGS "${GOLDEN}" lines)
set(expected "")
foreach(line IN LISTS lines)
  list(APPEND expected "${line}${newline}")
endforeach()

file(STRINGS "${LOG}" calls REGEX "</dev/null>")
set(writes "")
foreach(call IN LISTS calls)
  if(NOT call MATCHES "^[0-9]+ +write\\([0-9]+</dev/null>, \"([^\"]*)\", [0-9]+\\) = [0-9]+$")
    message(FATAL_ERROR "not one plain write to /dev/null: ${call}")
  endif()
  list(APPEND writes "${CMAKE_MATCH_1}")
endforeach()
if(NOT writes STREQUAL expected)
  list(JOIN writes "\n  " shown)
  message(FATAL_ERROR "the writes to /dev/null were, one a line:\n  ${shown}\n"
    "expected each line of ${GOLDEN} as a write of its own")
endif()
list(LENGTH writes count)
message(STATUS "${count} writes to /dev/null, one a line")
