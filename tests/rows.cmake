# What a row of cases.cmake may say, the usual case for what it leaves
# out, and the test each row becomes. Included from tests/CMakeLists.txt,
# which has found the host's tools and written the build's facts.

# pair_table_row_arguments(<out> <name> <field> <value>...)
#   Checks a row's fields, fills in the usual case where it is silent, and
#   sets <out> to the -D arguments that give run_case.cmake the row. A field
#   that is wrong stops configuring, naming the row.
function(pair_table_row_arguments out name)
  set(values ON STDIN STDOUT STDERR ARGS_OF LIMIT PRELOAD LANGUAGE VERSION
    EXPECT_STATUS EXPECT_OUT EXPECT_ERR EXPECT_WRITES EXPECT_READS)
  set(lists ARGS ENV SIGNALS FAULT)
  cmake_parse_arguments(PARSE_ARGV 2 row "" "${values}" "${lists}")
  set(problems "")
  if(row_UNPARSED_ARGUMENTS)
    list(APPEND problems "unknown words: ${row_UNPARSED_ARGUMENTS}")
  endif()
  foreach(usual "ON any" "STDIN null" "STDOUT file" "STDERR file" "EXPECT_STATUS 0"
      "EXPECT_OUT table")
    string(REPLACE " " ";" usual "${usual}")
    list(GET usual 0 field)
    if(NOT DEFINED row_${field} OR row_${field} STREQUAL "")
      list(GET usual 1 row_${field})
    endif()
  endforeach()

  set(win32_kinds "pipe|reader-gone|reader-leaves|disconnected|nul|unconnected-socket|invalid-handle|no-handle")
  set(win32 OFF)
  if(row_STDOUT MATCHES "^win32:" OR row_STDERR MATCHES "^win32:")
    set(win32 ON)
  endif()
  # Each field's own values.
  foreach(check
      "ON|^(any|posix|windows|wine)$"
      "STDIN|^(null|closed|empty|file|pipe|tty)$"
      "STDOUT|^(file|pipe|null|full|full-nonblocking|closed|gone|tty|win32:(${win32_kinds}))$"
      "STDERR|^(file|full|closed|gone|filled=[0-9]+|win32:(${win32_kinds}))$"
      "ARGS_OF|^([0-9]+x[0-9]+)?$" "LIMIT|^(fsize=[0-9]+)?$" "PRELOAD|^(failing-malloc)?$"
      "LANGUAGE|^(non-english)?$" "VERSION|^([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ [0-9]+\\.[0-9]+\\.[0-9]+[+.0-9a-z]*)?$"
      "EXPECT_STATUS|^([0-9]+|SIG[A-Z]+)$" "EXPECT_OUT|^(table|first=[0-9]+|missing=[0-9]+\\+[0-9]+|none)$"
      "EXPECT_WRITES|^(lines|message)?$" "EXPECT_READS|^(none)?$")
    string(REGEX MATCH "^[A-Z_]+" field "${check}")
    string(REGEX REPLACE "^[A-Z_]+\\|" "" pattern "${check}")
    if(NOT "${row_${field}}" MATCHES "${pattern}")
      list(APPEND problems "${field} ${row_${field}} does not match ${pattern}")
    endif()
  endforeach()
  # Each item of the lists.
  foreach(check "ENV|^(-|[A-Za-z_][A-Za-z0-9_]*=.*)$" "SIGNALS|^(ignore|block)=[A-Z]+$"
      "FAULT|^(write|close):.+$")
    string(REGEX MATCH "^[A-Z_]+" field "${check}")
    string(REGEX REPLACE "^[A-Z_]+\\|" "" pattern "${check}")
    foreach(item IN LISTS row_${field})
      if(NOT item MATCHES "${pattern}")
        list(APPEND problems "${field} ${item} does not match ${pattern}")
      endif()
    endforeach()
  endforeach()

  # What fields ask of each other.
  set(wrong "")
  if((row_STDIN STREQUAL "tty" OR row_STDOUT STREQUAL "tty")
     AND NOT (row_STDIN STREQUAL "tty" AND row_STDOUT STREQUAL "tty"))
    list(APPEND wrong "a terminal is both STDIN and STDOUT")
  endif()
  if(row_FAULT AND NOT row_STDOUT STREQUAL "file")
    list(APPEND wrong "a FAULT needs STDOUT file")
  endif()
  if(NOT row_EXPECT_OUT STREQUAL "none"
     AND NOT row_STDOUT MATCHES "^(file|pipe|tty|win32:pipe|win32:reader-leaves)$")
    list(APPEND wrong "EXPECT_OUT ${row_EXPECT_OUT} needs a STDOUT that is read back")
  endif()
  if(NOT "${row_EXPECT_ERR}" STREQUAL "" AND NOT row_STDERR MATCHES "^(file|filled=[0-9]+)$"
     AND NOT (row_STDERR STREQUAL "win32:nul" AND row_EXPECT_WRITES STREQUAL "message"))
    list(APPEND wrong "EXPECT_ERR needs STDERR file or filled=N, or win32:nul with EXPECT_WRITES message")
  endif()
  if(row_EXPECT_READS AND NOT row_ON STREQUAL "posix")
    list(APPEND wrong "EXPECT_READS is for ON posix rows: Wine reads each standard handle itself")
  endif()
  if(win32 AND NOT row_ON MATCHES "^(windows|wine)$")
    list(APPEND wrong "a win32: stream needs ON windows or wine")
  endif()
  if(win32 AND NOT row_STDIN STREQUAL "null")
    list(APPEND wrong "the Windows driver gives stdin NUL alone")
  endif()
  if(win32 AND NOT (row_STDOUT MATCHES "^(file|full|win32:.*)$" AND row_STDERR MATCHES "^(file|full|win32:.*)$"))
    list(APPEND wrong "the Windows driver sets up win32: streams, full, and file (a pipe it reads)")
  endif()
  if(win32 AND (row_ARGS OR row_ARGS_OF OR row_LIMIT OR row_SIGNALS OR row_FAULT OR row_PRELOAD))
    list(APPEND wrong "the Windows driver takes no ARGS, ARGS_OF, LIMIT, SIGNALS, FAULT or PRELOAD")
  endif()
  # Under Wine, strace tells one stream's writes from the rest by the device
  # it is: NUL.
  if(win32 AND row_EXPECT_WRITES STREQUAL "lines" AND NOT row_STDOUT STREQUAL "win32:nul")
    list(APPEND wrong "in a win32 row, EXPECT_WRITES lines needs STDOUT win32:nul")
  endif()
  if(win32 AND row_EXPECT_WRITES STREQUAL "message" AND NOT row_STDERR STREQUAL "win32:nul")
    list(APPEND wrong "in a win32 row, EXPECT_WRITES message needs STDERR win32:nul")
  endif()
  if(NOT win32 AND (row_LANGUAGE OR row_VERSION))
    list(APPEND wrong "LANGUAGE and VERSION are for rows with a win32: stream")
  endif()
  if((row_ON MATCHES "^(windows|wine)$" OR win32) AND NOT row_EXPECT_STATUS MATCHES "^[0-9]+$")
    list(APPEND wrong "a Windows program ends with a number, not ${row_EXPECT_STATUS}")
  endif()
  list(APPEND problems ${wrong})
  if(problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "cases.cmake: row ${name}:\n  ${problems}")
  endif()

  set(arguments "-DFACTS=${facts_file}" "-DNAME=${name}")
  foreach(field IN LISTS values lists)
    if(NOT "${row_${field}}" STREQUAL "")
      # A list goes as one argument, its ";" kept from the list of them.
      string(REPLACE ";" "\\;" value "${row_${field}}")
      list(APPEND arguments "-D${field}=${value}")
    endif()
  endforeach()
  foreach(field IN LISTS values lists)
    set(row_${field} "${row_${field}}" PARENT_SCOPE)
  endforeach()
  set(row_win32 ${win32} PARENT_SCOPE)
  set(${out} "${arguments}" PARENT_SCOPE)
endfunction()

# pair_table_case(<name> <field> <value>...)
#   One row of cases.cmake: the test run.<name>, where ON says it runs (any
#   target, posix ones natively or under qemu-user, windows ones natively or
#   under Wine, or wine alone, for the host's devices and tools). A row that
#   cannot run in this build is still registered, and reports itself
#   skipped with why.
function(pair_table_case name)
  pair_table_row_arguments(arguments ${name} ${ARGN})
  if((row_ON STREQUAL "posix" AND WIN32) OR (row_ON STREQUAL "windows" AND NOT WIN32)
     OR (row_ON STREQUAL "wine" AND NOT under_wine))
    return()
  endif()

  # The host's tools the row's set-up needs; a Windows host needs none but
  # for rows that only Wine runs.
  set(tools "")
  if(row_FAULT OR row_EXPECT_WRITES OR row_EXPECT_READS)
    list(APPEND tools strace)
  endif()
  if(row_STDIN STREQUAL "tty")
    list(APPEND tools script)
  endif()
  if(row_LIMIT)
    list(APPEND tools prlimit)
  endif()
  if(row_STDIN MATCHES "^(closed|pipe)$" OR row_STDOUT MATCHES "^(closed|gone|full-nonblocking)$"
     OR row_STDERR MATCHES "^(closed|gone|filled=.*)$")
    list(APPEND tools bash)
  endif()
  if(row_STDIN MATCHES "^(closed|pipe)$" OR row_STDOUT STREQUAL "closed" OR row_STDERR STREQUAL "closed")
    list(APPEND tools test)
  endif()
  if(row_STDIN STREQUAL "pipe" OR row_STDOUT MATCHES "^(gone|full-nonblocking)$"
     OR row_STDERR STREQUAL "gone")
    list(APPEND tools mkfifo)
  endif()
  if(row_STDIN STREQUAL "pipe" OR row_STDOUT STREQUAL "pipe")
    list(APPEND tools cat)
  endif()
  if(row_STDOUT STREQUAL "full-nonblocking")
    list(APPEND tools dd)
  endif()
  if(row_SIGNALS OR row_PRELOAD OR (row_ENV AND NOT WIN32))
    list(APPEND tools env)
  endif()

  set(why "")
  foreach(tool IN LISTS tools)
    if(NOT tool IN_LIST row_tools)
      set_property(DIRECTORY APPEND PROPERTY pair_table_rows_without_${tool} ${name})
      set_property(DIRECTORY APPEND PROPERTY pair_table_rows_skipped ${tool})
      get_property(skipped DIRECTORY PROPERTY pair_table_rows_skipped)
      list(REMOVE_DUPLICATES skipped)
      set_property(DIRECTORY PROPERTY pair_table_rows_skipped ${skipped})
      set(why "the row needs ${tool}, which was not found when configuring")
      break()
    endif()
  endforeach()
  if(row_PRELOAD AND NOT pair_table_linkage STREQUAL "dynamic")
    set(why "a ${pair_table_linkage} program has no dynamic loader to preload an allocator into")
  elseif(row_PRELOAD AND sanitized)
    set(why "a sanitized program's runtime must come first in the preloaded libraries")
  elseif(row_PRELOAD AND profiled)
    set(why "a profiling runtime (--coverage, -fprofile-*, -pg) cannot start or write its data with an allocator that always fails")
  elseif(row_PRELOAD AND NOT failing_malloc)
    set(why "no failing allocator is built for ${CMAKE_SYSTEM_NAME}")
  endif()
  if(why)
    pair_table_skipped_test(run.${name} "${why}")
    return()
  endif()

  # The locales a row names are made for Wine, which needs them to read
  # the program's path as UTF-8.
  if(under_wine)
    foreach(variable IN LISTS row_ENV)
      if(variable MATCHES "^(LANG|LC_[A-Z]+)=(.+)$")
        set_property(DIRECTORY APPEND PROPERTY pair_table_wine_locales "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endif()

  add_test(NAME run.${name}
    COMMAND ${CMAKE_COMMAND} ${arguments} -P "${CMAKE_CURRENT_SOURCE_DIR}/run_case.cmake")
  # A hung program (one that waits on stdin, say) fails its row instead of
  # the whole run; no row passes or fails on how long it takes.
  set_tests_properties(run.${name} PROPERTIES TIMEOUT 60 LABELS run)
  pair_table_emulated_test(run.${name})
endfunction()
