# Checks that an executable loads no shared library beyond those allowed:
# what a user's machine has without installing anything. An ELF program's
# libraries are read by elf_headers.cmake, as the hardening check reads its
# headers; a PE program's imports by objdump.
#
#   cmake -DPROGRAM=<exe> -DREADELF=<readelf> [-DALLOWED=<regex>] -P check_linkage.cmake
#   cmake -DPROGRAM=<exe.exe> -DOBJDUMP=<objdump> [-DALLOWED=<regex>] -P check_linkage.cmake
#
# Without ALLOWED, the executable must load no shared library at all.

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")
if(READELF)
  include("${CMAKE_CURRENT_LIST_DIR}/elf_headers.cmake")
  elf_headers("${READELF}" "${PROGRAM}")
  set(libraries "${elf_needed}")
else()
  execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE headers ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" OR NOT headers MATCHES "file format")
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed (${status}):\n${err}")
  endif()
  string(REGEX MATCHALL "DLL Name: +[^\n]+" libraries "${headers}")
  list(TRANSFORM libraries REPLACE "^DLL Name: +" "")
  list(TRANSFORM libraries STRIP)
endif()

set(unexpected "")
set(loaded "")
foreach(library IN LISTS libraries)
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
