# Checks from an executable's headers that it was linked hardened: on ELF,
# position-independent (PIE or static-pie) unless PIE is OFF, with a
# read-only relocation segment and immediate binding; on PE, with ASLR (also
# above 4 GiB) and a non-executable stack and heap.
#
#   cmake -DPROGRAM=<exe> -DFORMAT=ELF -DREADELF=<readelf> [-DPIE=OFF] -P check_hardening.cmake
#   cmake -DPROGRAM=<exe> -DFORMAT=PE -DOBJDUMP=<objdump> -P check_hardening.cmake

function(headers out)
  execute_process(COMMAND ${ARGN} "${PROGRAM}"
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} ${PROGRAM} failed (${status}):\n${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(wanted "")
if(FORMAT STREQUAL "ELF")
  headers(text "${READELF}" -W --file-header --program-headers --dynamic)
  if(NOT PIE STREQUAL "OFF")
    # A DYN file that is a program, not a library: one with a loader, or one
    # that says so (static-pie; not every linker says so of a dynamic one).
    list(APPEND wanted "Type: +DYN" "position-independent (file type DYN)"
      "(FLAGS_1\\) +Flags:[A-Z ]* PIE|\n +INTERP )"
      "a program (DT_FLAGS_1 PIE or a program interpreter)")
  endif()
  list(APPEND wanted "\n +GNU_RELRO " "read-only relocations (a GNU_RELRO segment)"
    "\\(FLAGS\\) +[A-Z_ ]*BIND_NOW" "immediate binding (DT_FLAGS BIND_NOW)")
elseif(FORMAT STREQUAL "PE")
  headers(text "${OBJDUMP}" -p)
  foreach(flag HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
    list(APPEND wanted "\n\t+${flag}\n" "DllCharacteristics ${flag}")
  endforeach()
else()
  message(FATAL_ERROR "check_hardening.cmake needs -DFORMAT=ELF or -DFORMAT=PE")
endif()

set(missing "")
while(wanted)
  list(POP_FRONT wanted pattern property)
  if(text MATCHES "${pattern}")
    message(STATUS "${property}: yes")
  else()
    list(APPEND missing "${property}")
  endif()
endwhile()
if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} lacks:\n  ${shown}")
endif()
