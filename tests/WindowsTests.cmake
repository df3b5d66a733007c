# The Windows cases, natively or under Wine: a driver on the Win32 API starts
# pair-table.exe with the streams each row sets up. Included from
# tests/CMakeLists.txt, which has set up the Wine fixture.

# The driver starts pair-table.exe itself, so it runs under the emulator but
# is handed Windows paths: Wine shows the host's root as drive Z:. Every case
# is a row here, with what it expects: its stdout (see the driver), the exit
# status, how many bytes of the CR LF table reach stdout ("-": none can be
# read back), then any of the driver's options: among them the one line on
# stderr, without which stderr must get nothing.
add_executable(windows-stdout-test windows_stdout_test.cpp)
pair_table_target(windows-stdout-test)
pair_table_link_static(windows-stdout-test)
target_link_libraries(windows-stdout-test PRIVATE ws2_32 version)
set(windows_root "")
if(under_wine)
  set(windows_root "Z:")
endif()
set(bad_handle "--stderr-line=pair-table: write error: Bad file descriptor")
# Whatever the arguments, the table and nothing else; stdin is a file of
# other text, which a program that copied it would show.
set(unread_stdin "--stdin=${windows_root}${CMAKE_CURRENT_SOURCE_DIR}/data/unread-stdin.txt")
set(stdout_cases
  "pipe|pipe|0|202"
  "reader-gone|reader-gone|141|-"
  "reader-leaves|reader-leaves|141|5"
  "disconnected|disconnected|141|-"
  "nul|nul|0|-"
  "invalid-handle|invalid-handle|1|-|${bad_handle}"
  "no-handle|no-handle|1|-|${bad_handle}"
  # With nowhere left for the message, the status alone tells.
  "invalid-handle-stderr-invalid|invalid-handle|1|-|--stderr=invalid-handle"
  "no-arguments|pipe|0|202|${unread_stdin}"
  "help|pipe|0|202|${unread_stdin}|--arg=/?"
  "options|pipe|0|202|${unread_stdin}|--arg=--help|--arg=-n|--arg=5"
  "spaces|pipe|0|202|${unread_stdin}|--arg=a b|--arg=c"
  "version-resource|pipe|0|202|--file-version=${pair_table_version_dotted}")
# Under Wine, the host's full device, and a file-size limit that a write
# meets in the middle of a line: only the start of the table reaches the
# file, and no cause can be told. A case that needs the host to start the
# driver has its command in runner_<case>, and one that needs more in its
# environment has that in environment_<case>.
if(under_wine)
  set(full "device=Z:/dev/full")
  # Wine says ERROR_NETNAME_DELETED, which the C runtime files under EINVAL:
  # the text is the system's.
  set(netname_deleted "--stderr-line=pair-table: write error: Network name deleted")
  list(APPEND stdout_cases
    "full-device|${full}|1|-|--stderr-line=pair-table: write error: No space left on device"
    "unconnected-socket|unconnected-socket|1|-|${netname_deleted}"
    # The system's text is English under a German locale too, like the rest
    # of the line.
    "unconnected-socket-german|unconnected-socket|1|-|${netname_deleted}|--ui-language=non-english"
    # A stderr that fails as well changes nothing: not even a gone reader's
    # status, since the table's failure came first.
    "full-device-stderr-full|${full}|1|-|--stderr=${full}"
    "full-device-stderr-invalid|${full}|1|-|--stderr=invalid-handle"
    "full-device-stderr-reader-gone|${full}|1|-|--stderr=reader-gone")
  # Wine takes LC_ALL for the user's language even where the host lacks
  # that locale (LANG it takes only where the host has it). Should a Wine
  # not take it, the driver finds the language English and fails the case.
  set(environment_unconnected-socket-german LC_ALL=de_DE.UTF-8)
  # A write that fails with a system error for which the system has no text:
  # Wine has none for ERROR_NO_SUCH_DEVICE (433), which its file writes give
  # for ENXIO, failed here by strace on the file's writes alone. (Should Wine
  # gain a text for it, the case needs another error.)
  if(PAIR_TABLE_STRACE)
    set(no_text "${CMAKE_CURRENT_BINARY_DIR}/no-text.out")
    list(APPEND stdout_cases
      "no-text|file=${windows_root}${no_text}|1|0|--stderr-line=pair-table: write error: Windows error 433")
    set(runner_no-text "${PAIR_TABLE_STRACE}" -f -qq -o /dev/null -P "${no_text}"
      -e trace=write,pwrite64,writev,pwritev -e inject=write,pwrite64,writev,pwritev:error=ENXIO
      ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  find_program(PAIR_TABLE_PRLIMIT prlimit)
  if(PAIR_TABLE_PRLIMIT)
    list(APPEND stdout_cases
      "size-limit|file=${windows_root}${CMAKE_CURRENT_BINARY_DIR}/size-limit.out|1|100|--stderr-line=pair-table: write error")
    # The limit's signal is ignored, as it must be for a write to fail.
    set(runner_size-limit sh -c "trap '' XFSZ && exec \"$0\" --fsize=100 \"$@\""
      "${PAIR_TABLE_PRLIMIT}" ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
endif()
# A row passes only if the driver ran its case and says so: Wine that cannot
# start the driver may exit with 0 all the same.
foreach(row IN LISTS stdout_cases)
  string(REPLACE "|" ";" row "${row}")
  list(POP_FRONT row case)
  set(driver ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(DEFINED runner_${case})
    set(driver ${runner_${case}})
  endif()
  add_test(NAME windows.stdout.${case}
    COMMAND ${CMAKE_COMMAND} -DCASE=${case} -P "${CMAKE_CURRENT_SOURCE_DIR}/run_windows_case.cmake"
      -- ${driver} $<TARGET_FILE:windows-stdout-test> ${case}
      "${windows_root}$<TARGET_FILE:pair-table>" "${windows_root}${golden}" ${row})
  pair_table_emulated_test(windows.stdout.${case})
  if(DEFINED environment_${case})
    set_property(TEST windows.stdout.${case} APPEND PROPERTY ENVIRONMENT ${environment_${case}})
  endif()
endforeach()

# The host sees what Wine makes of each write to NUL: a write to /dev/null.
if(under_wine)
  if(PAIR_TABLE_STRACE)
    add_test(NAME windows.stdout.nul-writes
      COMMAND ${CMAKE_COMMAND} "-DSTRACE=${PAIR_TABLE_STRACE}" "-DGOLDEN=${golden}" -DNEWLINE=CRLF
        "-DLOG=${CMAKE_CURRENT_BINARY_DIR}/nul-writes.log"
        "-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:windows-stdout-test>;nul-writes;${windows_root}$<TARGET_FILE:pair-table>;${windows_root}${golden};nul;0;-"
        -P "${CMAKE_CURRENT_SOURCE_DIR}/check_writes.cmake")
    pair_table_emulated_test(windows.stdout.nul-writes)
  else()
    message(STATUS "pair-table: strace not found (Debian: strace); the writes to NUL "
      "and a write error without a text are left unchecked")
  endif()
endif()
