# The Windows cases, natively or under Wine: a driver on the Win32 API starts
# pair-table.exe with the stdout each row sets up. Included from
# tests/CMakeLists.txt, which has set up the Wine fixture.

# The driver starts pair-table.exe itself, so it runs under the emulator but
# is handed Windows paths: Wine shows the host's root as drive Z:. Every case
# is a row here, with what it expects: its stdout (see the driver), the exit
# status, how many bytes of the CR LF table reach stdout ("-": none can be
# read back) and the one line on stderr ("" for none).
add_executable(windows-stdout-test windows_stdout_test.cpp)
pair_table_target(windows-stdout-test)
pair_table_link_static(windows-stdout-test)
target_link_libraries(windows-stdout-test PRIVATE ws2_32)
set(windows_root "")
if(under_wine)
  set(windows_root "Z:")
endif()
set(bad_handle "pair-table: write error: Bad file descriptor")
set(stdout_cases
  "pipe|pipe|0|202|"
  "reader-gone|reader-gone|141|-|"
  "reader-leaves|reader-leaves|141|5|"
  "disconnected|disconnected|141|-|"
  "nul|nul|0|-|"
  "invalid-handle|invalid-handle|1|-|${bad_handle}"
  "no-handle|no-handle|1|-|${bad_handle}")
# Under Wine, the host's full device, and a file-size limit that a write
# meets in the middle of a line: only the start of the table reaches the
# file, and no cause can be told. A case that needs the host to start the
# driver has its command in runner_<case>.
if(under_wine)
  list(APPEND stdout_cases
    "full-device|device=Z:/dev/full|1|-|pair-table: write error: No space left on device"
    # Wine says ERROR_NETNAME_DELETED, which the C runtime files under EINVAL.
    "unconnected-socket|unconnected-socket|1|-|pair-table: write error: Network name deleted")
  find_program(PAIR_TABLE_PRLIMIT prlimit)
  if(PAIR_TABLE_PRLIMIT)
    list(APPEND stdout_cases
      "size-limit|file=${windows_root}${CMAKE_CURRENT_BINARY_DIR}/size-limit.out|1|100|pair-table: write error")
    # The limit's signal is ignored, as it must be for a write to fail.
    set(runner_size-limit sh -c "trap '' XFSZ && exec \"$0\" --fsize=100 \"$@\""
      "${PAIR_TABLE_PRLIMIT}" ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
endif()
foreach(row IN LISTS stdout_cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 case)
  list(GET row 1 kind)
  list(GET row 2 status)
  list(GET row 3 bytes)
  list(GET row 4 err)
  # ctest puts the emulator in front of a target's name, not of a path.
  set(driver windows-stdout-test)
  if(DEFINED runner_${case})
    set(driver ${runner_${case}} $<TARGET_FILE:windows-stdout-test>)
  endif()
  add_test(NAME windows.stdout.${case}
    COMMAND ${driver} "${windows_root}$<TARGET_FILE:pair-table>" "${windows_root}${golden}"
      "${kind}" "${status}" "${bytes}" "${err}")
  pair_table_emulated_test(windows.stdout.${case})
endforeach()

# The host sees what Wine makes of each write to NUL: a write to /dev/null.
if(under_wine)
  if(PAIR_TABLE_STRACE)
    add_test(NAME windows.stdout.nul-writes
      COMMAND ${CMAKE_COMMAND} "-DSTRACE=${PAIR_TABLE_STRACE}" "-DGOLDEN=${golden}" -DNEWLINE=CRLF
        "-DLOG=${CMAKE_CURRENT_BINARY_DIR}/nul-writes.log"
        "-DCOMMAND=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:windows-stdout-test>;${windows_root}$<TARGET_FILE:pair-table>;${windows_root}${golden};nul;0;-"
        -P "${CMAKE_CURRENT_SOURCE_DIR}/check_writes.cmake")
    pair_table_emulated_test(windows.stdout.nul-writes)
  else()
    message(STATUS "pair-table: strace not found (Debian: strace); "
      "the writes to NUL are left unchecked")
  endif()
endif()
