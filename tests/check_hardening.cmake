# Checks that an executable was built hardened for the linkage its build
# has, as its headers and its code show. On ELF: read-only relocations and
# a non-executable stack always; a dynamic program is position-independent,
# has a loader and is bound at once; a static-pie one is position-independent
# and bound at once but has no loader and loads no library, which tells it
# from a dynamic one; a plainly static one has neither a loader nor a
# dynamic section, and (on musl) no read-only relocations, so it fails. On
# PE: ASLR (also above 4 GiB) and a non-executable stack and heap. On both,
# main's code calls the stack protector's failure handler, which it does
# only where it checks its frame's guard (main has arrays, which
# -fstack-protector-strong protects); the unstripped program of the build
# folder keeps the names that show it. A sanitized program's
# arrays are AddressSanitizer's to guard, in place of the protector's.
#
#   cmake -DPROGRAM=<exe> -DFORMAT=ELF -DREADELF=<readelf or llvm-readelf>
#         -DOBJDUMP=<objdump> -DLINKAGE=static-pie|static|dynamic
#         -DHARDENED=ON|OFF [-DASAN=ON] -P check_hardening.cmake
#   cmake -DPROGRAM=<exe> -DFORMAT=PE -DOBJDUMP=<objdump> -DHARDENED=ON|OFF
#         -P check_hardening.cmake
#
# A build that does not promise hardening (HARDENED off: the default build,
# which leaves it to the caller's flags) reports the test skipped.

cmake_policy(VERSION 3.25)

if(NOT HARDENED)
  message("pair-table-skip: this build promises no hardening of its own (PAIR_TABLE_HARDENED "
    "is off, as in the default build): the hardening presets set it, or set it to check "
    "flags of your own")
  return()
endif()

# The tools' words are read: in the C locale's, which glibc 2.36's
# LANGUAGE would still translate under C.UTF-8.
set(c_locale "${CMAKE_COMMAND}" -E env --unset=LANGUAGE LC_ALL=C.UTF-8)

# The output of a tool, whose words are read, as a list of lines.
function(read out)
  execute_process(COMMAND ${c_locale} ${ARGN}
    OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${err}")
  endif()
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(missing "")
macro(expect property)
  if(${ARGN})
    message(STATUS "${property}: yes")
  else()
    list(APPEND missing "${property}")
  endif()
endmacro()

# main's code, as GNU objdump or llvm-objdump disassembles it.
set(main_code "")
foreach(option --disassemble=main --disassemble-symbols=main)
  execute_process(COMMAND ${c_locale} "${OBJDUMP}" ${option} "${PROGRAM}"
    OUTPUT_VARIABLE main_code ERROR_QUIET)
  if(main_code MATCHES "<main>:")
    break()
  endif()
endforeach()
if(NOT main_code MATCHES "<main>:")
  message(FATAL_ERROR "${OBJDUMP} shows no code of main in ${PROGRAM}: is it stripped?")
endif()
# Whether main's code calls glibc's handler, or its local alias on i686:
# directly, past a POWER function's global entry, or through a PLT entry
# that the disassembler names after it (GNU objdump's "@plt", mold's own
# "$plt" symbol). An entry it leaves unnamed (llvm-objdump's "<.plt+0x20>"
# beside ld's PLT) is told by what it jumps through: the GOT slot that the
# handler's relocation fills.
function(calls_stack_protector out)
  set(${out} OFF PARENT_SCOPE)
  if(main_code MATCHES "<__stack_chk_fail(_local)?[@$+>]")
    set(${out} ON PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "(0x)?[0-9a-f]+ <\\.plt[.a-z]*\\+0x[0-9a-f]+>" entries "${main_code}")
  if(NOT entries OR NOT READELF)
    return()
  endif()
  read(relocations "${READELF}" -W --relocs "${PROGRAM}")
  set(slots "")
  foreach(line IN LISTS relocations)
    if(line MATCHES "^ *0*([0-9a-f]+) +[0-9a-f]+ +R_[A-Z0-9_]+ +[0-9a-f]+ +__stack_chk_fail(@| |$)")
      list(APPEND slots "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^(0x)?0*([0-9a-f]+) .*$" "\\2" entry "${entry}")
    math(EXPR stop "0x${entry} + 16" OUTPUT_FORMAT HEXADECIMAL)
    read(code "${OBJDUMP}" -d --start-address=0x${entry} --stop-address=${stop} "${PROGRAM}")
    foreach(line IN LISTS code)
      # The slot a PLT entry jumps through, as both objdumps compute it.
      if(line MATCHES "# (0x)?0*([0-9a-f]+)( |$)" AND CMAKE_MATCH_2 IN_LIST slots)
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()
if(ASAN)
  message(STATUS "the stack protector: not checked, AddressSanitizer guards main's arrays")
else()
  calls_stack_protector(protected)
  expect("the stack protector in main's code (a call of __stack_chk_fail)" protected)
endif()

if(FORMAT STREQUAL "ELF")
  read(lines "${READELF}" -W --file-header --program-headers --dynamic "${PROGRAM}")
  set(type "")
  set(segments "")
  set(stack_flags "")
  set(flags "")
  set(flags_1 "")
  set(needed 0)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" w "${line}")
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

  if(LINKAGE STREQUAL "static-pie")
    expect("position-independent (file type DYN)" type STREQUAL "DYN")
    expect("a program (DT_FLAGS_1 PIE)" "PIE" IN_LIST flags_1)
    expect("no loader (no INTERP segment)" NOT "INTERP" IN_LIST segments)
    expect("no shared library loaded (no NEEDED entry)" needed EQUAL 0)
    expect("immediate binding (BIND_NOW)" "BIND_NOW" IN_LIST flags OR "NOW" IN_LIST flags_1)
  elseif(LINKAGE STREQUAL "dynamic")
    # Not every linker sets DT_FLAGS_1 PIE on a program; its loader tells it
    # from a library.
    expect("position-independent (file type DYN)" type STREQUAL "DYN")
    expect("a program (an INTERP segment)" "INTERP" IN_LIST segments)
    expect("immediate binding (BIND_NOW)" "BIND_NOW" IN_LIST flags OR "NOW" IN_LIST flags_1)
  elseif(LINKAGE STREQUAL "static")
    expect("a program at fixed addresses (file type EXEC)" type STREQUAL "EXEC")
    expect("no loader (no INTERP segment)" NOT "INTERP" IN_LIST segments)
    expect("no dynamic section" NOT "DYNAMIC" IN_LIST segments)
  else()
    message(FATAL_ERROR "check_hardening.cmake needs -DLINKAGE=static-pie, static or dynamic")
  endif()
  # musl makes the relocations read-only in a static-pie program alone: one
  # at fixed addresses keeps the GNU_RELRO header but never applies it.
  if(LINKAGE STREQUAL "static")
    expect("read-only relocations (musl applies them to static-pie programs alone)" FALSE)
  else()
    expect("read-only relocations (a GNU_RELRO segment)" "GNU_RELRO" IN_LIST segments)
  endif()
  expect("a non-executable stack (GNU_STACK RW)" stack_flags STREQUAL "RW")
elseif(FORMAT STREQUAL "PE")
  read(lines "${OBJDUMP}" -p "${PROGRAM}")
  list(TRANSFORM lines STRIP)
  foreach(flag HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)
    expect("DllCharacteristics ${flag}" "${flag}" IN_LIST lines)
  endforeach()
else()
  message(FATAL_ERROR "check_hardening.cmake needs -DFORMAT=ELF or -DFORMAT=PE")
endif()

if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} lacks:\n  ${shown}")
endif()
