# strace under the program, where the row asks for it (a FAULT, or
# EXPECT_WRITES or EXPECT_READS): it makes the faults, and logs each write
# and any read, which check_trace() then reads.

# The calls that write.
set(trace_writes write,writev,pwrite64,pwritev)

# trace_obstacle(<out>): why strace cannot serve the row here, if it cannot:
# a container or a build daemon may refuse tracing.
function(trace_obstacle out)
  set(${out} "" PARENT_SCOPE)
  if(NOT traced)
    return()
  endif()
  execute_process(COMMAND "${STRACE}" -qq -o /dev/null -- "${CMAKE_COMMAND}" -E true
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    set(${out} "strace cannot trace a program here (${status}): ${err}" PARENT_SCOPE)
  endif()
endfunction()

# trace_command(<out> <log> <file>...): the words that start a command under
# strace, logging to <log>; a FAULT fails or shortens only the calls on the
# <file>s (the row's own). Empty where the row is not traced.
function(trace_command out log)
  set(${out} "" PARENT_SCOPE)
  if(NOT traced)
    return()
  endif()
  set(trace "${STRACE}" -f -qq -y -s 4096 -o "${log}" -e signal=none)
  if(FAULT)
    foreach(file IN LISTS ARGN)
      list(APPEND trace -P "${file}")
    endforeach()
    list(APPEND trace -e "trace=${trace_writes},close")
    foreach(fault IN LISTS FAULT)
      string(REGEX MATCH "^(write|close):(.+)$" fault "${fault}")
      set(calls "${CMAKE_MATCH_1}")
      if(calls STREQUAL "write")
        set(calls "${trace_writes}")
      endif()
      list(APPEND trace -e "inject=${calls}:${CMAKE_MATCH_2}")
    endforeach()
  else()
    list(APPEND trace -e "trace=${trace_writes},read,readv,pread64,preadv")
  endif()
  # LeakSanitizer cannot work in a traced process.
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
  set(ENV{LSAN_OPTIONS} "$ENV{LSAN_OPTIONS}:detect_leaks=0")
  set(${out} ${trace} -- PARENT_SCOPE)
endfunction()

# trace_stream(<out> <fd> <kind> <file>): the regular expression that tells
# a stream's calls in the log: its descriptor, and the file it reaches as
# strace -y names it (none, where the row closes it). The number alone
# would not do: a profiling runtime opens its data file at exit on the
# descriptor that the program closed, stdout. <file> is the end of the
# path of the row's file or FIFO ("rows/<row>/stdout"): strace writes the
# rest's non-ASCII letters as escapes.
function(trace_stream out fd kind file)
  # The log's brackets and ";" are read as ".", as check_trace() reads it.
  string(REGEX REPLACE "[][;]" "." file "${file}")
  string(REGEX REPLACE "([\\^$.|?*+(){}])" "\\\\\\1" file "${file}")
  set(file "[^>]*/${file}")
  if(kind STREQUAL "closed")
    set(${out} "${fd}" PARENT_SCOPE)
    return()
  elseif(kind MATCHES "^(null|full)$")
    set(reached "/dev/${kind}")
  elseif(kind STREQUAL "tty")
    set(reached "/dev/pts/[0-9]+")
  elseif(kind STREQUAL "gone" OR (kind STREQUAL "pipe" AND fd STREQUAL "1"))
    set(reached "pipe:\\.[0-9]+\\.")
  else()
    set(reached "${file}")
  endif()
  set(${out} "${fd}<(${reached})>" PARENT_SCOPE)
endfunction()

# check_trace(<log> <stdin> <stdout> <stderr>): what strace saw, where the
# streams are the descriptors and files that the regular expressions match
# (empty: not to be told apart): no read of stdin, one plain write to
# stderr at most (the line, where EXPECT_ERR gives it), and with
# EXPECT_WRITES lines each line of the table a call of its own: a write, or
# a writev whose pieces make the line (musl's stdio).
function(check_trace log stdin_fd stdout_fd stderr_fd)
  file(READ "${log}" text)
  # As a list of lines: what was read or written may hold ";" or unbalanced
  # brackets, which would run lines together.
  string(REGEX REPLACE "[][;]" "." text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  # A call that another process or thread interrupted is shown in two parts.
  set(calls "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9]+) +(.*) <unfinished \\.\\.\\.>$")
      set(unfinished_${CMAKE_MATCH_1} "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    elseif(line MATCHES "^([0-9]+) +<\\.\\.\\. [a-z0-9_]+ resumed>(.*)$")
      list(APPEND calls "${unfinished_${CMAKE_MATCH_1}}${CMAKE_MATCH_2}")
    else()
      list(APPEND calls "${line}")
    endif()
  endforeach()

  set(stdout_writes "")
  set(stderr_writes "")
  set(failures "")
  foreach(call IN LISTS calls)
    # "[pid] name(fd<path>, ...) = result", padded to a column.
    if(NOT call MATCHES "^([0-9]+ +)?([a-z0-9_]+)\\(([0-9]+)(<[^>]*>)?, (.*)$")
      continue()
    endif()
    set(syscall "${CMAKE_MATCH_2}")
    set(path "${CMAKE_MATCH_4}")
    set(fd "${CMAKE_MATCH_3}${CMAKE_MATCH_4}")
    set(bytes "${CMAKE_MATCH_5}")
    # The bytes of a write, or of a writev's pieces (its brackets read as
    # "."), shown whole.
    set(plain FALSE)
    set(gathered FALSE)
    if(syscall STREQUAL "write" AND bytes MATCHES "^\"([^\"]*)\", [0-9]+\\) += -?[0-9]+")
      set(plain TRUE)
      set(bytes "${CMAKE_MATCH_1}")
    elseif(syscall STREQUAL "writev"
           AND bytes MATCHES "^\\.((\\{iov_base=(\"[^\"]*\"|NULL), iov_len=[0-9]+\\}(, )?)+)\\., [0-9]+\\) += -?[0-9]+")
      set(gathered TRUE)
      string(REGEX MATCHALL "iov_base=\"[^\"]*\"" pieces "${CMAKE_MATCH_1}")
      string(REPLACE "iov_base=" "" pieces "${pieces}")
      string(REPLACE "\"" "" bytes "${pieces}")
    endif()
    if(syscall MATCHES "^p?readv?(64)?$" AND NOT stdin_fd STREQUAL "" AND fd MATCHES "^${stdin_fd}$")
      string(APPEND failures "read stdin: ${call}\n")
    elseif(syscall MATCHES "write" AND NOT stdout_fd STREQUAL "" AND fd MATCHES "^${stdout_fd}$")
      if(NOT plain AND NOT gathered)
        string(APPEND failures "not one plain write to stdout: ${call}\n")
      endif()
      list(APPEND stdout_writes "${bytes}")
    elseif(syscall MATCHES "write" AND NOT stderr_fd STREQUAL "" AND fd MATCHES "^${stderr_fd}$")
      if(NOT plain)
        string(APPEND failures "not one plain write to stderr: ${call}\n")
      endif()
      # What the program handed over, whatever room the file had for it.
      list(APPEND stderr_writes "${bytes}")
    endif()
  endforeach()

  # The message goes out whole, in one write, or not at all.
  list(LENGTH stderr_writes stderr_count)
  list(JOIN stderr_writes "\n  " shown)
  if(stderr_count GREATER 1)
    string(APPEND failures "${stderr_count} writes to stderr, expected one at most:\n  ${shown}\n")
  endif()
  string(REGEX REPLACE "[][;]" "." message "${expected_message}")
  if(NOT "${EXPECT_ERR}" STREQUAL "" AND NOT stderr_writes STREQUAL message)
    string(APPEND failures "the writes to stderr were:\n  ${shown}\n"
      "expected one, of the line:\n  ${message}\n")
  endif()
  if(EXPECT_WRITES STREQUAL "lines" AND NOT stdout_writes STREQUAL expected_lines)
    list(JOIN stdout_writes "\n  " shown)
    string(APPEND failures "the writes to stdout were, one a line:\n  ${shown}\n"
      "expected each line of the table as a write of its own\n")
  endif()
  if(failures)
    fail("under strace (${log}):\n${failures}")
  endif()
  list(LENGTH stdout_writes count)
  message(STATUS "strace: ${count} writes to stdout, ${stderr_count} to stderr, no read of stdin")
endfunction()
