# Checks that an executable was built hardened for the linkage its build
# has, by what the running program has where a protection is applied as it
# runs, and by its headers and code where the kernel or the Windows loader
# applies it from them alone. On ELF, a dynamic program (glibc's): its own
# GNU_RELRO range is made read-only as it runs (strace, or qemu-user's
# -strace, shows the loader's mprotect of it, found at the load base that
# glibc's LD_SHOW_AUXV tells), the GOT slots of its PLT within it, which
# binding at once allows; position-independent, with a loader (headers).
# A static-pie one (musl's): position-independent, with no loader and no
# shared library (headers), and no GNU_RELRO or BIND_NOW header either,
# since musl applies read-only relocations only in its dynamic loader: a
# program that had them would claim what it lacks. Both: a non-executable
# stack, and on machines with 64 KiB pages (AArch64, POWER) LOAD segments
# aligned for them (headers). On PE, a 64-bit program's headers, read from
# its bytes with no tool: ASLR (with relocations to move it by, also above
# 4 GiB) and a non-executable stack and heap, and for Visual C++ (MSVC on)
# Control Flow Guard and the /GS cookie of the load configuration. On ELF,
# and on PE where objdump is given, main's code calls the stack
# protector's failure handler, which it does only where it checks its
# frame's guard (main has arrays, which -fstack-protector-strong protects),
# and in a static ELF program so does the C library's own code; the
# unstripped program of the build folder keeps the names that show it. A
# sanitized program's arrays are AddressSanitizer's to guard, in place of
# the protector's.
#
#   cmake -DPROGRAM=<exe> -DFORMAT=ELF -DREADELF=<readelf or llvm-readelf>
#         -DOBJDUMP=<objdump> -DLINKAGE=static-pie|dynamic -DHARDENED=ON|OFF
#         -DSCRATCH=<folder> [-DSTRACE=<strace>] [-DEMULATOR=<qemu-user...>]
#         [-DASAN=ON] -P check_hardening.cmake
#   cmake -DPROGRAM=<exe> -DFORMAT=PE [-DOBJDUMP=<objdump>] [-DMSVC=ON]
#         -DHARDENED=ON|OFF -P check_hardening.cmake
#
# A build that does not promise hardening (HARDENED off: the default build,
# which leaves it to the caller's flags) reports the test skipped; so does
# one whose RELRO cannot be watched here (no strace, or an emulator that
# is not qemu-user).

cmake_policy(VERSION 3.25)

if(NOT HARDENED)
  message("pair-table-skip: this build promises no hardening of its own (PAIR_TABLE_HARDENED "
    "is off, as in the default build): the hardening presets set it, or set it to check "
    "flags of your own")
  return()
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")

# The output of a tool, whose words are read, as a list of lines.
function(read out)
  execute_process(COMMAND ${ARGN}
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

# main's code, as GNU objdump or llvm-objdump disassembles it, where one is
# given (a Visual C++ program keeps no names for it).
set(main_code "")
if(OBJDUMP)
  foreach(option --disassemble=main --disassemble-symbols=main)
    execute_process(COMMAND "${OBJDUMP}" ${option} "${PROGRAM}"
      OUTPUT_VARIABLE main_code ERROR_QUIET)
    if(main_code MATCHES "<main>:")
      break()
    endif()
  endforeach()
  if(NOT main_code MATCHES "<main>:")
    message(FATAL_ERROR "${OBJDUMP} shows no code of main in ${PROGRAM}: is it stripped?")
  endif()
endif()
# Whether main's code calls glibc's handler, or its local alias on i686:
# directly, past a POWER function's global entry, or through a PLT entry
# that the disassembler names after it (GNU objdump's "@plt", mold's own
# "$plt" symbol). An entry it leaves unnamed (llvm-objdump's "<.plt+0x20>"
# beside ld's PLT) is told by what it jumps through: the GOT slot that the
# handler's relocation fills; an i386 PIE's entry jumps through it at an
# offset from the GOT's base, which %ebx holds.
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
  set(got "")
  read(symbols "${READELF}" -W --syms "${PROGRAM}")
  foreach(line IN LISTS symbols)
    if(line MATCHES "^ *[0-9]+: +0*([0-9a-f]+) .* _GLOBAL_OFFSET_TABLE_$")
      set(got "0x${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^(0x)?0*([0-9a-f]+) .*$" "\\2" entry "${entry}")
    math(EXPR stop "0x${entry} + 16" OUTPUT_FORMAT HEXADECIMAL)
    read(code "${OBJDUMP}" -d --start-address=0x${entry} --stop-address=${stop} "${PROGRAM}")
    foreach(line IN LISTS code)
      # The slot a PLT entry jumps through, as both objdumps compute it, or
      # as the GOT's base and the offset from it.
      set(slot "")
      if(line MATCHES "# (0x)?0*([0-9a-f]+)( |$)")
        set(slot "${CMAKE_MATCH_2}")
      elseif(got AND line MATCHES "jmpl?[ \t]+\\*(0x[0-9a-f]+|[0-9]+)\\(%ebx\\)")
        math(EXPR slot "${got} + ${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
        string(REGEX REPLACE "^0x0*" "" slot "${slot}")
      endif()
      if(slot AND slot IN_LIST slots)
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()
if(ASAN)
  message(STATUS "the stack protector: not checked, AddressSanitizer guards main's arrays")
elseif(OBJDUMP)
  calls_stack_protector(protected)
  expect("the stack protector in main's code (a call of __stack_chk_fail)" protected)
else()
  message(STATUS "the stack protector in main's code: not checked, no objdump given")
endif()

if(FORMAT STREQUAL "ELF")
  include("${CMAKE_CURRENT_LIST_DIR}/elf_headers.cmake")
  elf_headers("${READELF}" "${PROGRAM}")
  set(bound_at_once OFF)
  if("BIND_NOW" IN_LIST elf_flags OR "NOW" IN_LIST elf_flags_1)
    set(bound_at_once ON)
  endif()

  if(LINKAGE STREQUAL "static-pie")
    expect("position-independent (file type DYN)" elf_type STREQUAL "DYN")
    expect("a program (DT_FLAGS_1 PIE)" "PIE" IN_LIST elf_flags_1)
    expect("no loader (no INTERP segment)" NOT "INTERP" IN_LIST elf_segments)
    expect("no shared library loaded (no NEEDED entry)" NOT elf_needed)
    expect("no GNU_RELRO header: musl makes no relocations read-only in a static program"
      NOT "GNU_RELRO" IN_LIST elf_segments)
    expect("no BIND_NOW: a static program has nothing to bind" NOT bound_at_once)
    # The C library's code, linked in, carries the protector as main's does.
    if(NOT ASAN)
      execute_process(COMMAND "${OBJDUMP}" -d "${PROGRAM}"
        OUTPUT_VARIABLE code ERROR_QUIET)
      string(REGEX REPLACE "[][;]" " " code "${code}")
      string(REGEX REPLACE "\n\n[0-9a-f]+ <" ";<" functions "${code}")
      list(FILTER functions INCLUDE REGEX "<__stack_chk_fail(_local)?[+>]")
      list(FILTER functions EXCLUDE REGEX "^<(main|__stack_chk_fail(_local)?)>:")
      list(LENGTH functions protected_functions)
      expect("the stack protector in the C library's own code (functions besides main that call __stack_chk_fail)"
        protected_functions GREATER 0)
      message(STATUS "the C library's functions that check their frame's guard: ${protected_functions}")
    endif()
  elseif(LINKAGE STREQUAL "dynamic")
    # Not every linker sets DT_FLAGS_1 PIE on a program; its loader tells it
    # from a library.
    expect("position-independent (file type DYN)" elf_type STREQUAL "DYN")
    expect("a program (an INTERP segment)" "INTERP" IN_LIST elf_segments)
    expect("read-only relocations (a GNU_RELRO segment)" elf_relro)
    expect("bound at once (BIND_NOW)" bound_at_once)
    if(elf_relro AND elf_phdr)
      # Where the loader puts the program, and its page size, as it tells
      # the program; and each mprotect that made memory read-only.
      file(REMOVE_RECURSE "${SCRATCH}")
      file(MAKE_DIRECTORY "${SCRATCH}")
      set(emulator "${EMULATOR}")
      list(POP_FRONT emulator emulator_program)
      get_filename_component(emulator_name "${emulator_program}" NAME)
      # LeakSanitizer cannot work in a traced process.
      set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
      if(emulator_name MATCHES "^qemu-")
        set(command "${emulator_program}" ${emulator} -strace -E LD_SHOW_AUXV=1 "${PROGRAM}")
        set(log "${SCRATCH}/stderr")
      elseif(EMULATOR)
        message("pair-table-skip: the loader's mprotect of RELRO is watched with strace or "
          "qemu-user's -strace, not under ${emulator_program}")
        return()
      elseif(NOT STRACE)
        message("pair-table-skip: strace, which shows the loader make the relocations "
          "read-only, was not found (Debian: strace)")
        return()
      else()
        set(log "${SCRATCH}/strace.log")
        set(command "${STRACE}" -qq -o "${log}" -e trace=mprotect -e signal=none
          -E LD_SHOW_AUXV=1 -- "${PROGRAM}")
      endif()
      execute_process(COMMAND ${command} INPUT_FILE /dev/null OUTPUT_VARIABLE shown
        ERROR_FILE "${SCRATCH}/stderr" RESULT_VARIABLE status)
      file(READ "${log}" calls)
      if(NOT status STREQUAL "0" OR NOT shown MATCHES "AT_PHDR: +(0x[0-9a-f]+)"
         OR NOT shown MATCHES "AT_PAGESZ: +([0-9]+)")
        list(JOIN command " " shown_command)
        message(FATAL_ERROR "${shown_command} showed no auxiliary vector (${status}):\n${shown}")
      endif()
      string(REGEX MATCH "AT_PHDR: +(0x[0-9a-f]+)" at_phdr "${shown}")
      set(at_phdr "${CMAKE_MATCH_1}")
      string(REGEX MATCH "AT_PAGESZ: +([0-9]+)" page "${shown}")
      set(page "${CMAKE_MATCH_1}")
      list(GET elf_relro 0 relro_address)
      list(GET elf_relro 1 relro_size)
      # The loader protects the whole pages of the range.
      math(EXPR base "${at_phdr} - ${elf_phdr}")
      math(EXPR first_page "(${base} + ${relro_address}) / ${page} * ${page}")
      math(EXPR end_page "(${base} + ${relro_address} + ${relro_size}) / ${page} * ${page}")
      string(REGEX MATCHALL "mprotect\\(0x[0-9a-f]+, *[0-9]+, *PROT_READ\\) += 0" protected "${calls}")
      set(applied OFF)
      set(covered "")
      foreach(call IN LISTS protected)
        string(REGEX MATCH "(0x[0-9a-f]+), *([0-9]+)" call "${call}")
        math(EXPR call_first "${CMAKE_MATCH_1}")
        math(EXPR call_end "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
        if(first_page LESS end_page AND call_first LESS_EQUAL first_page
           AND call_end GREATER_EQUAL end_page)
          set(applied ON)
          set(covered "${call_first};${call_end}")
        endif()
      endforeach()
      math(EXPR shown_first "${first_page}" OUTPUT_FORMAT HEXADECIMAL)
      math(EXPR shown_end "${end_page}" OUTPUT_FORMAT HEXADECIMAL)
      expect("its GNU_RELRO range (pages ${shown_first} to ${shown_end}) made read-only as it runs (mprotect)"
        applied)
      set(outside "")
      if(applied)
        list(GET covered 0 covered_first)
        list(GET covered 1 covered_end)
        foreach(slot IN LISTS elf_plt_slots)
          math(EXPR slot "${base} + ${slot}")
          if(slot LESS covered_first OR slot GREATER_EQUAL covered_end)
            math(EXPR slot "${slot}" OUTPUT_FORMAT HEXADECIMAL)
            list(APPEND outside "${slot}")
          endif()
        endforeach()
        list(LENGTH elf_plt_slots slots)
        set(property "the ${slots} GOT slots of its PLT within that range, bound at once")
        if(outside)
          list(JOIN outside ", " outside)
          string(APPEND property " (outside it: ${outside})")
        endif()
        expect("${property}" NOT outside)
      endif()
    endif()
  else()
    message(FATAL_ERROR "check_hardening.cmake needs -DLINKAGE=static-pie or dynamic: a hardened "
      "program is position-independent")
  endif()
  expect("a non-executable stack (GNU_STACK RW)" elf_stack STREQUAL "RW")
  # A kernel with 64 KiB pages maps only segments aligned for them.
  if(elf_machine MATCHES "AArch64|PowerPC64")
    set(small "")
    foreach(align IN LISTS elf_aligns)
      math(EXPR bytes "${align}")
      if(bytes LESS 65536)
        list(APPEND small "${align}")
      endif()
    endforeach()
    expect("LOAD segments aligned for 64 KiB pages (${small})" elf_aligns AND NOT small)
  endif()
elseif(FORMAT STREQUAL "PE")
  # The headers as Windows' loader reads them, from the file's own bytes, so
  # that a Windows host needs no tool: little-endian numbers at the offsets
  # of the PE format.
  function(number out offset size)
    file(READ "${PROGRAM}" hex OFFSET ${offset} LIMIT ${size} HEX)
    string(REGEX MATCHALL ".." bytes "${hex}")
    list(LENGTH bytes count)
    if(NOT count EQUAL size)
      message(FATAL_ERROR "${PROGRAM} ends before byte ${offset} + ${size}: not a PE file")
    endif()
    list(REVERSE bytes)
    string(JOIN "" hex ${bytes})
    math(EXPR value "0x${hex}")
    set(${out} ${value} PARENT_SCOPE)
  endfunction()
  # number_at(<out> <base> <offset> <size>): the number at <base> + <offset>.
  function(number_at out base offset size)
    math(EXPR at "${base} + ${offset}")
    number(value ${at} ${size})
    set(${out} ${value} PARENT_SCOPE)
  endfunction()
  macro(expect_bits property value mask)
    math(EXPR bits "${value} & ${mask}")
    expect("${property}" bits EQUAL ${mask})
  endmacro()

  file(READ "${PROGRAM}" mz LIMIT 2 HEX)
  number(pe 60 4)
  file(READ "${PROGRAM}" signature OFFSET ${pe} LIMIT 4 HEX)
  math(EXPR optional "${pe} + 24")
  number(magic ${optional} 2)
  if(NOT mz STREQUAL "4d5a" OR NOT signature STREQUAL "50450000" OR NOT magic EQUAL 523)
    message(FATAL_ERROR "${PROGRAM} is not a 64-bit PE program (PE32+)")
  endif()
  number_at(sections ${pe} 6 2)
  number_at(optional_size ${pe} 20 2)
  number_at(characteristics ${pe} 22 2)
  number_at(image_base ${optional} 24 8)
  number_at(image_size ${optional} 56 4)
  number_at(dll ${optional} 70 2)
  number_at(directories ${optional} 108 4)
  # directory(<index> <rva out> <size out>): a data directory, 0 where the
  # header has none.
  function(directory index rva_out size_out)
    set(${rva_out} 0 PARENT_SCOPE)
    set(${size_out} 0 PARENT_SCOPE)
    if(index LESS directories)
      math(EXPR at "${optional} + 112 + 8 * ${index}")
      number(rva ${at} 4)
      number_at(size ${at} 4 4)
      set(${rva_out} ${rva} PARENT_SCOPE)
      set(${size_out} ${size} PARENT_SCOPE)
    endif()
  endfunction()

  expect_bits("ASLR (DllCharacteristics DYNAMIC_BASE)" ${dll} 0x40)
  # One without relocations stays where it was linked to.
  directory(5 relocations relocations_size)
  math(EXPR stripped "${characteristics} & 0x1")
  expect("relocations that ASLR moves it by (a base relocation table)"
    relocations_size GREATER 0 AND stripped EQUAL 0)
  expect_bits("ASLR above 4 GiB (DllCharacteristics HIGH_ENTROPY_VA)" ${dll} 0x20)
  expect_bits("a non-executable stack and heap (DllCharacteristics NX_COMPAT)" ${dll} 0x100)

  if(MSVC)
    # The load configuration, in the file where the section that holds it
    # is; a field past the size it starts with is absent, as 0.
    directory(10 config unused)
    set(config_offset "")
    math(EXPR header "${optional} + ${optional_size}")
    foreach(index RANGE 1 ${sections})
      number_at(virtual_size ${header} 8 4)
      number_at(virtual_address ${header} 12 4)
      number_at(raw_offset ${header} 20 4)
      math(EXPR end "${virtual_address} + ${virtual_size}")
      if(config GREATER 0 AND config GREATER_EQUAL virtual_address AND config LESS end)
        math(EXPR config_offset "${config} - ${virtual_address} + ${raw_offset}")
      endif()
      math(EXPR header "${header} + 40")
    endforeach()
    set(config_size 0)
    if(NOT config_offset STREQUAL "")
      number(config_size ${config_offset} 4)
    endif()
    function(config_field out offset size)
      set(${out} 0 PARENT_SCOPE)
      math(EXPR end "${offset} + ${size}")
      if(end LESS_EQUAL config_size)
        number_at(value ${config_offset} ${offset} ${size})
        set(${out} ${value} PARENT_SCOPE)
      endif()
    endfunction()
    # The cookie that /GS's checks compare against, which the loader finds
    # here to make it random as the program starts.
    config_field(cookie 88 8)
    math(EXPR image_end "${image_base} + ${image_size}")
    expect("the /GS security cookie (the load configuration's SecurityCookie, in the image)"
      cookie GREATER_EQUAL image_base AND cookie LESS image_end)
    # Control Flow Guard, which harden-msvc asks for with /guard:cf: the
    # loader checks indirect calls only where the header and the load
    # configuration both say so.
    expect_bits("Control Flow Guard (DllCharacteristics GUARD_CF)" ${dll} 0x4000)
    config_field(guard_flags 144 4)
    expect_bits("Control Flow Guard's checks and table (GuardFlags CF_INSTRUMENTED, CF_FUNCTION_TABLE_PRESENT)"
      ${guard_flags} 0x500)
  endif()
else()
  message(FATAL_ERROR "check_hardening.cmake needs -DFORMAT=ELF or -DFORMAT=PE")
endif()

if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} lacks:\n  ${shown}")
endif()
