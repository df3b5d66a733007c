# Checks from an executable's headers that it was linked hardened, as far as
# its linkage allows: on ELF, a read-only relocation segment and a
# non-executable stack always; for a dynamic program or a static-pie one
# also position independence and immediate binding, which a program linked
# plainly static, at fixed addresses and with no dynamic section, cannot
# have. On PE, ASLR (also above 4 GiB) and a non-executable stack and heap.
#
#   cmake -DPROGRAM=<exe> -DFORMAT=ELF -DREADELF=<readelf>
#         -DLINKAGE=static-pie|static|dynamic -P check_hardening.cmake
#   cmake -DPROGRAM=<exe> -DFORMAT=PE -DOBJDUMP=<objdump> -P check_hardening.cmake

# The tool's output is parsed.
set(ENV{LC_ALL} C)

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
  if(LINKAGE STREQUAL "static-pie")
    list(APPEND wanted "Type: +DYN" "position-independent (file type DYN)"
      "\\(FLAGS_1\\) +Flags:[A-Z ]* PIE" "a program (DT_FLAGS_1 PIE)")
  elseif(LINKAGE STREQUAL "dynamic")
    # A DYN file with a loader is a program, not a library; not every linker
    # sets DT_FLAGS_1 PIE on one.
    list(APPEND wanted "Type: +DYN" "position-independent (file type DYN)"
      "\n +INTERP " "a program (a program interpreter)")
  elseif(LINKAGE STREQUAL "static")
    list(APPEND wanted "Type: +EXEC" "a static program (file type EXEC)")
    if(text MATCHES "\n +(INTERP|DYNAMIC) ")
      list(APPEND wanted "^$" "no dynamic section or loader")
    endif()
  else()
    message(FATAL_ERROR "check_hardening.cmake needs -DLINKAGE=static-pie, static or dynamic")
  endif()
  if(NOT LINKAGE STREQUAL "static")
    list(APPEND wanted "\\(FLAGS\\) +[A-Z_ ]*BIND_NOW" "immediate binding (DT_FLAGS BIND_NOW)")
  endif()
  list(APPEND wanted "\n +GNU_RELRO " "read-only relocations (a GNU_RELRO segment)"
    "\n +GNU_STACK +[^\n]* RW  " "a non-executable stack (GNU_STACK RW)")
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
