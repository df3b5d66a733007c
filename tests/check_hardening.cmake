# Checks from an executable's headers that it was linked hardened for the
# linkage its build promises: on ELF, read-only relocations and a
# non-executable stack always; a dynamic program is position-independent,
# has a loader and is bound at once; a static-pie one is position-independent
# and bound at once but has no loader and loads no library, which tells it
# from a dynamic one; a plainly static one has neither a loader nor a
# dynamic section. On PE: ASLR (also above 4 GiB) and a non-executable stack
# and heap.
#
#   cmake -DPROGRAM=<exe> -DFORMAT=ELF -DREADELF=<readelf or llvm-readelf>
#         -DLINKAGE=static-pie|static|dynamic -P check_hardening.cmake
#   cmake -DPROGRAM=<exe> -DFORMAT=PE -DOBJDUMP=<objdump> -DLINKAGE=<any>
#         -P check_hardening.cmake
#
# An empty LINKAGE is a build that adds no hardening of its own (the
# default build, which leaves it to the caller's flags): the test then
# reports itself skipped.

cmake_policy(VERSION 3.25)

# The tool's output is parsed, by its words.
set(ENV{LC_ALL} C)

if(LINKAGE STREQUAL "")
  message("pair-table-skip: this build adds no hardening of its own (PAIR_TABLE_EXPECTED_LINKAGE "
    "is empty, as in the default build): the hardening presets set it, or set it to check "
    "flags of your own")
  return()
endif()

function(headers out)
  execute_process(COMMAND ${ARGN} "${PROGRAM}"
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} ${PROGRAM} failed (${status}):\n${err}")
  endif()
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The words of a line, as a list.
function(words out line)
  string(STRIP "${line}" line)
  string(REGEX REPLACE "[ \t]+" ";" line "${line}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

set(missing "")
macro(expect property condition)
  if(${condition})
    message(STATUS "${property}: yes")
  else()
    list(APPEND missing "${property}")
  endif()
endmacro()

if(FORMAT STREQUAL "ELF")
  headers(lines "${READELF}" -W --file-header --program-headers --dynamic)
  set(type "")
  set(segments "")
  set(stack_flags "")
  set(flags "")
  set(flags_1 "")
  set(needed 0)
  foreach(line IN LISTS lines)
    words(w "${line}")
    list(LENGTH w count)
    if(count EQUAL 0)
      continue()
    endif()
    list(GET w 0 first)
    if(first STREQUAL "Type:" AND count GREATER 1)
      list(GET w 1 type)
    elseif(first MATCHES "^(INTERP|DYNAMIC|GNU_RELRO|GNU_STACK)$" AND count GREATER 7)
      list(APPEND segments "${first}")
      if(first STREQUAL "GNU_STACK")
        # Type, offset, two addresses, two sizes, then the flags' letters
        # (perhaps split by spaces) and the alignment.
        list(SUBLIST w 6 -1 rest)
        list(POP_BACK rest)
        string(JOIN "" stack_flags ${rest})
      endif()
    elseif(line MATCHES "\\(FLAGS\\)")
      set(flags "${w}")
    elseif(line MATCHES "\\(FLAGS_1\\)")
      set(flags_1 "${w}")
    elseif(line MATCHES "\\(NEEDED\\)")
      math(EXPR needed "${needed} + 1")
    endif()
  endforeach()
  if(type STREQUAL "")
    message(FATAL_ERROR "${READELF} shows no file type for ${PROGRAM}: its output is not read right")
  endif()

  set(dyn FALSE)
  if(type STREQUAL "DYN")
    set(dyn TRUE)
  endif()
  set(exec FALSE)
  if(type STREQUAL "EXEC")
    set(exec TRUE)
  endif()
  set(interp FALSE)
  if("INTERP" IN_LIST segments)
    set(interp TRUE)
  endif()
  set(no_interp TRUE)
  if(interp)
    set(no_interp FALSE)
  endif()
  set(no_dynamic TRUE)
  if("DYNAMIC" IN_LIST segments)
    set(no_dynamic FALSE)
  endif()
  set(no_needed FALSE)
  if(needed EQUAL 0)
    set(no_needed TRUE)
  endif()
  set(pie_flag FALSE)
  if("PIE" IN_LIST flags_1)
    set(pie_flag TRUE)
  endif()
  set(bind_now FALSE)
  if("BIND_NOW" IN_LIST flags OR "NOW" IN_LIST flags_1)
    set(bind_now TRUE)
  endif()
  set(relro FALSE)
  if("GNU_RELRO" IN_LIST segments)
    set(relro TRUE)
  endif()
  set(nx_stack FALSE)
  if(stack_flags STREQUAL "RW")
    set(nx_stack TRUE)
  endif()

  if(LINKAGE STREQUAL "static-pie")
    expect("position-independent (file type DYN)" dyn)
    expect("a program (DT_FLAGS_1 PIE)" pie_flag)
    expect("no loader (no INTERP segment)" no_interp)
    expect("no shared library loaded (no NEEDED entry)" no_needed)
    expect("immediate binding (BIND_NOW)" bind_now)
  elseif(LINKAGE STREQUAL "dynamic")
    # Not every linker sets DT_FLAGS_1 PIE on a program; its loader tells it
    # from a library.
    expect("position-independent (file type DYN)" dyn)
    expect("a program (an INTERP segment)" interp)
    expect("immediate binding (BIND_NOW)" bind_now)
  elseif(LINKAGE STREQUAL "static")
    expect("a program at fixed addresses (file type EXEC)" exec)
    expect("no loader (no INTERP segment)" no_interp)
    expect("no dynamic section" no_dynamic)
  else()
    message(FATAL_ERROR "check_hardening.cmake needs -DLINKAGE=static-pie, static or dynamic")
  endif()
  expect("read-only relocations (a GNU_RELRO segment)" relro)
  expect("a non-executable stack (GNU_STACK RW)" nx_stack)
elseif(FORMAT STREQUAL "PE")
  headers(lines "${OBJDUMP}" -p)
  set(characteristics "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND characteristics "${line}")
  endforeach()
  foreach(flag HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
    set(present FALSE)
    if(flag IN_LIST characteristics)
      set(present TRUE)
    endif()
    expect("DllCharacteristics ${flag}" present)
  endforeach()
else()
  message(FATAL_ERROR "check_hardening.cmake needs -DFORMAT=ELF or -DFORMAT=PE")
endif()

if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} lacks:\n  ${shown}")
endif()
