# elf_headers(<readelf> <program>): what an ELF program's headers say, as
# readelf (GNU's or LLVM's) shows them, untranslated; for the checks of its
# linkage and its hardening, which read them from here alone. Sets:
#
#   elf_type        the file type: EXEC, DYN
#   elf_machine     the machine, in readelf's words
#   elf_segments    each program header's type (PHDR, INTERP, LOAD, ...)
#   elf_stack       GNU_STACK's flags (RW, RWE)
#   elf_aligns      each LOAD segment's alignment
#   elf_phdr        PHDR's address
#   elf_relro       GNU_RELRO's address and size
#   elf_flags, elf_flags_1
#                   the words of the dynamic section's FLAGS and FLAGS_1
#   elf_needed      the shared libraries it needs (NEEDED)
#   elf_plt_slots   the GOT slots that its PLT jumps through (JUMP_SLOT)
function(elf_headers readelf program)
  execute_process(COMMAND "${readelf}" -W --file-header --program-headers --dynamic --relocs
    "${program}" OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${readelf} ${program} failed (${status}):\n${err}")
  endif()
  # As a list of lines: brackets and ";" would run them together.
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(name type machine segments stack aligns phdr relro flags flags_1 needed plt_slots)
    set(elf_${name} "")
  endforeach()
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" w "${line}")
    list(LENGTH w count)
    if(count EQUAL 0)
      continue()
    endif()
    list(GET w 0 first)
    if(first STREQUAL "Type:" AND count GREATER 1)
      list(GET w 1 elf_type)
    elseif(first STREQUAL "Machine:")
      string(REGEX REPLACE "^Machine: +" "" elf_machine "${line}")
    elseif(first MATCHES "^(PHDR|INTERP|DYNAMIC|LOAD|GNU_RELRO|GNU_STACK)$" AND count GREATER 7)
      list(APPEND elf_segments "${first}")
      # Type, offset, two addresses, two sizes, then the flags' letters
      # (perhaps split by spaces) and the alignment.
      list(GET w 2 address)
      list(GET w 5 size)
      list(GET w -1 align)
      if(first STREQUAL "GNU_STACK")
        list(SUBLIST w 6 -1 rest)
        list(POP_BACK rest)
        string(JOIN "" elf_stack ${rest})
      elseif(first STREQUAL "LOAD")
        list(APPEND elf_aligns "${align}")
      elseif(first STREQUAL "PHDR")
        set(elf_phdr "${address}")
      elseif(first STREQUAL "GNU_RELRO")
        set(elf_relro "${address};${size}")
      endif()
    elseif(line MATCHES "\\(FLAGS\\)")
      set(elf_flags "${w}")
    elseif(line MATCHES "\\(FLAGS_1\\)")
      set(elf_flags_1 "${w}")
    elseif(line MATCHES "\\(NEEDED\\) +Shared library: +([^ ]+)")
      list(APPEND elf_needed "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([0-9a-f]+) +[0-9a-f]+ +R_[A-Z0-9_]+_JU?MP_SLOT ")
      list(APPEND elf_plt_slots "0x${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(elf_type STREQUAL "")
    message(FATAL_ERROR "${readelf} shows no file type for ${program}: its output is not read right")
  endif()
  foreach(name type machine segments stack aligns phdr relro flags flags_1 needed plt_slots)
    set(elf_${name} "${elf_${name}}" PARENT_SCOPE)
  endforeach()
endfunction()
