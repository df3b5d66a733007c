# Checks that an executable loads no shared library beyond those allowed:
# what a user's machine has without installing anything.
#
#   cmake -DPROGRAM=<exe> -DOBJDUMP=<objdump> [-DALLOWED=<regex>] -P check_linkage.cmake
#
# Without ALLOWED, the executable must load no shared library at all.

# The tool's output is parsed, in words that LANGUAGE does not translate,
# and the path stays whole.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=LANGUAGE LC_ALL=C.UTF-8 "${OBJDUMP}" -p "${PROGRAM}"
  OUTPUT_VARIABLE headers
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
if(NOT status STREQUAL "0" OR NOT headers MATCHES "file format")
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status}):\n${err}")
endif()

# PE imports read "DLL Name: X", ELF ones "NEEDED X".
string(REGEX MATCHALL "(DLL Name:|NEEDED) +[^\n]+" entries "${headers}")
set(unexpected "")
set(loaded "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^(DLL Name:|NEEDED) +" "" library "${entry}")
  string(STRIP "${library}" library)
  list(APPEND loaded "${library}")
  if(NOT DEFINED ALLOWED OR NOT library MATCHES "${ALLOWED}")
    list(APPEND unexpected "${library}")
  endif()
endforeach()
if(unexpected)
  if(DEFINED ALLOWED)
    set(rule "it may load only libraries matching ${ALLOWED}")
  else()
    set(rule "it must load no shared library")
  endif()
  message(FATAL_ERROR "${PROGRAM} loads ${unexpected}: ${rule}")
endif()
if(NOT loaded)
  set(loaded "no shared library")
endif()
message(STATUS "${PROGRAM} loads ${loaded}")
