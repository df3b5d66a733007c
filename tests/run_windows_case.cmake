# Runs the Windows driver for one case and passes only if it both reports
# that case as passed, on its last line, and exits with 0: Wine that cannot
# start a program prints its error and may still exit with 0, and a status
# alone would then pass with nothing run.
#
#   cmake -DCASE=<case> -P run_windows_case.cmake -- <command> [<args>...]
#
# The command's words come after "--" as they are, spaces and all.

if(NOT DEFINED CASE OR NOT CASE MATCHES "^[a-z0-9-]+$")
  message(FATAL_ERROR "run_windows_case.cmake needs -DCASE=<case>, in lower case, digits and -")
endif()

set(command "")
set(words FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE ${last})
  set(word "${CMAKE_ARGV${index}}")
  if(words)
    # A list would split the one and drop the other.
    if(word STREQUAL "" OR word MATCHES ";")
      message(FATAL_ERROR "an empty word or one with ; cannot be passed on: [${word}]")
    endif()
    list(APPEND command "${word}")
  elseif(word STREQUAL "--")
    set(words TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "run_windows_case.cmake needs the command after --")
endif()

execute_process(COMMAND ${command}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
message("${out}")
if(NOT err STREQUAL "")
  message("stderr:\n${err}")
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${CASE}: the driver exited with ${status}")
endif()
if(NOT out MATCHES "(^|\n)${CASE}: passed\r?\n$")
  message(FATAL_ERROR "${CASE}: the driver did not report the case as passed: it did not run")
endif()
