# Carries out one row of cases.cmake, whose head says what its fields mean,
# and judges it: what the row expects, the run, one comparison, and what
# strace saw where the row asks.
#
#   cmake -DFACTS=<file> -DNAME=<row> -D<field>=<value>... -P run_case.cmake
#
# tests/rows.cmake checks the fields and gives the usual case for the ones
# a row leaves out; FACTS, which tests/CMakeLists.txt writes, says what the
# build is (PROGRAM, given, stands for the one built). On a POSIX host the
# program is started by start-posix.sh, which sets its streams, signals,
# limit and strace up; where a stream needs the Win32 API, by the Windows
# driver (windows_stdout_test.cpp), which reports what it saw; on a
# Windows host, which has no shell, a row of files alone is started
# directly. A failing row prints the command that ran it, which runs it
# again from any folder. A row that cannot run here says
# "pair-table-skip: <why>", which ctest reports as skipped; it never
# passes with nothing run.

cmake_minimum_required(VERSION 3.25...4.3)
include("${FACTS}")
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")
if(NOT DEFINED PROGRAM)
  set(PROGRAM "${BUILT_PROGRAM}")
endif()

function(fail what)
  message(FATAL_ERROR "${NAME}: ${what}")
endfunction()

set(traced OFF)
if(FAULT OR EXPECT_WRITES OR EXPECT_READS)
  set(traced ON)
endif()
set(win32 OFF)
if(STDOUT MATCHES "^win32:" OR STDERR MATCHES "^win32:")
  set(win32 ON)
endif()
# The null device as the host names it: on Windows, /dev/null is a path on
# the current drive, where no such file is.
set(null_device /dev/null)
if(CMAKE_HOST_WIN32)
  set(null_device NUL)
endif()

set(scratch "${ROWS}/${NAME}")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
# strace names a file by its real path, and says so on stderr where it is
# given another. A Windows host has no strace, and there CMake 3.25's
# REAL_PATH can garble letters outside the ANSI code page.
if(CMAKE_HOST_UNIX)
  file(REAL_PATH "${scratch}" scratch)
endif()

# The variables this script gives the program's start, which the command
# it prints names too, since ctest or this script set them: Wine's
# surroundings, the runtimes' files, the C locale of the tools.
set(shown_environment "")
foreach(name IN LISTS WINE_VARIABLES ITEMS LC_ALL)
  if(DEFINED ENV{${name}})
    list(APPEND shown_environment "${name}=$ENV{${name}}")
  endif()
endforeach()
function(give variable)
  string(REGEX MATCH "^[^=]+" name "${variable}")
  string(LENGTH "${name}=" skip)
  string(SUBSTRING "${variable}" ${skip} -1 value)
  set(ENV{${name}} "${value}")
  set(shown_environment ${shown_environment} "${variable}" PARENT_SCOPE)
endfunction()
# A coverage runtime's own complaint, as when a row's size limit stops
# libgcov's data file, goes to a file of its own, not the program's stderr.
give("GCOV_ERROR_FILE=${scratch}/gcov-errors")
# LLVM's has no such file: under a size limit, which would stop its data
# file too, it writes its data where no limit applies.
if(LIMIT MATCHES "^fsize=")
  give("LLVM_PROFILE_FILE=/dev/null")
endif()
# LeakSanitizer cannot work in a traced process.
if(traced)
  give("ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0")
  give("LSAN_OPTIONS=$ENV{LSAN_OPTIONS}:detect_leaks=0")
endif()

# What keeps the row from running here, found before it runs.
set(why "")
# The allocator and the driver are targets of their own, which a build of
# the program alone leaves out.
if(PRELOAD STREQUAL "failing-malloc" AND NOT EXISTS "${FAILING_MALLOC}")
  set(why "the failing allocator ${FAILING_MALLOC} is not built: build all, or the target failing-malloc")
elseif(win32 AND NOT EXISTS "${DRIVER}")
  set(why "the Windows driver ${DRIVER} is not built: build all targets, not pair-table alone")
endif()
if(NOT why AND STDIN STREQUAL "tty")
  set(ENV{SHELL} /bin/sh)
  execute_process(COMMAND "${SCRIPT}" -q -e -c true /dev/null INPUT_FILE /dev/null
    OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    set(why "script cannot open a pseudo-terminal here (${status}): ${err}")
  endif()
endif()
# A descriptor the row closes must be closed as the program starts; a
# library preloaded into every process (as LD_PRELOAD does) may open a file
# first, which then takes it. A program of the system's, started so, tells.
if(NOT why AND (LINKAGE STREQUAL "dynamic" OR EMULATOR))
  set(fd 0)
  foreach(stream STDIN STDOUT STDERR)
    if(${stream} STREQUAL "closed")
      execute_process(COMMAND "${BASH}" -c "exec ${fd}<&-\nexec \"$0\" -e /proc/self/fd/${fd}"
        "${TEST}" RESULT_VARIABLE status)
      if(status STREQUAL "0")
        string(CONCAT why "descriptor ${fd} is open in a program started with it closed: "
          "something preloaded into every process (LD_PRELOAD is '$ENV{LD_PRELOAD}') takes it "
          "before main")
      endif()
    endif()
    math(EXPR fd "${fd} + 1")
  endforeach()
endif()
# A container or a build daemon may refuse tracing.
if(NOT why AND traced)
  execute_process(COMMAND "${STRACE}" -qq -o /dev/null -- "${CMAKE_COMMAND}" -E true
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status STREQUAL "0")
    set(why "strace cannot trace a program here (${status}): ${err}")
  endif()
endif()
# Wine reads the program's path in the locale's character set.
if(NOT why AND UNDER_WINE)
  foreach(variable IN LISTS ENV)
    if(variable MATCHES "^(LANG|LC_[A-Z]+)=(.+)$" AND NOT IS_DIRECTORY "${WINE_LOCALES}/${CMAKE_MATCH_2}")
      set(why "the locale ${CMAKE_MATCH_2} could not be made for Wine (Debian: locales)")
    endif()
  endforeach()
endif()
if(why)
  message("pair-table-skip: ${why}")
  return()
endif()

# 1. What the row expects: the bytes stdout and stderr must hold, as
# hexadecimal (CMake's text reading keeps no NUL), and each line of the
# table and the error line as strace shows a write's bytes (C escapes).
# A Windows program's text mode, and a terminal, end lines in CR LF.
set(newline "\n")
set(shown_newline "\\n")
if(PLATFORM STREQUAL "windows")
  set(newline "\r\n")
  set(shown_newline "\\r\\n")
endif()
set(out_newline "${newline}")
if(STDOUT STREQUAL "tty")
  set(out_newline "\r\n")
endif()
file(READ "${GOLDEN}" table)
string(REPLACE "\n" "${out_newline}" table "${table}")
string(HEX "${table}" table)
if(EXPECT_OUT STREQUAL "table")
  set(expected_out "${table}")
elseif(EXPECT_OUT MATCHES "^first=([0-9]+)$")
  math(EXPR digits "2 * ${CMAKE_MATCH_1}")
  string(SUBSTRING "${table}" 0 ${digits} expected_out)
elseif(EXPECT_OUT MATCHES "^missing=([0-9]+)\\+([0-9]+)$")
  # A short write that went on: all of it but LEN bytes at AT.
  math(EXPR head_digits "2 * ${CMAKE_MATCH_1}")
  math(EXPR rest_digits "2 * (${CMAKE_MATCH_1} + ${CMAKE_MATCH_2})")
  string(SUBSTRING "${table}" 0 ${head_digits} head)
  string(SUBSTRING "${table}" ${rest_digits} -1 tail)
  set(expected_out "${head}${tail}")
endif()
set(expected_err "")
if(NOT "${EXPECT_ERR}" STREQUAL "")
  string(HEX "${EXPECT_ERR}${newline}" expected_err)
endif()
# A file already N bytes long keeps them, and at a limit of L has room for
# L - N more.
set(filled 0)
if(STDERR MATCHES "^filled=([0-9]+)$")
  set(filled ${CMAKE_MATCH_1})
endif()
if(LIMIT MATCHES "^fsize=([0-9]+)$")
  math(EXPR room "2 * (${CMAKE_MATCH_1} - ${filled})")
  if(room LESS 0)
    set(room 0)
  endif()
  string(SUBSTRING "${expected_err}" 0 ${room} expected_err)
endif()
string(REPEAT "23" ${filled} filler)
string(PREPEND expected_err "${filler}")
file(STRINGS "${GOLDEN}" golden_lines)
set(expected_lines "")
foreach(line IN LISTS golden_lines)
  list(APPEND expected_lines "${line}${shown_newline}")
endforeach()
set(expected_message "${EXPECT_ERR}${shown_newline}")

# 2. The run. Each word of the command it prints is quoted for the host's
# shell, so that it can be pasted back.
function(shown out)
  set(text "")
  foreach(word IN LISTS ARGN)
    if(CMAKE_HOST_WIN32)
      string(APPEND text " \"${word}\"")
    else()
      string(REPLACE "'" "'\\''" word "${word}")
      string(APPEND text " '${word}'")
    endif()
  endforeach()
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
set(out_file "${scratch}/stdout")
set(err_file "${scratch}/stderr")
set(log_file "${scratch}/strace.log")
get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
set(emulator "${EMULATOR}")
list(POP_FRONT emulator emulator_program)
get_filename_component(emulator_name "${emulator_program}" NAME)
set(got_out "")
set(got_err "")

if(NOT win32)
  # The program is named from its own folder, where it runs, so that no
  # tool takes a "=" in its path for a variable.
  get_filename_component(program "${PROGRAM}" NAME)
  set(arguments "${ARGS}")
  # Arguments too many or too long to write out: COUNTxLENGTH.
  if(ARGS_OF MATCHES "^([0-9]+)x([0-9]+)$")
    string(REPEAT "y" ${CMAKE_MATCH_2} word)
    foreach(index RANGE 1 ${CMAKE_MATCH_1})
      list(APPEND arguments "${word}")
    endforeach()
  endif()
  # The program's environment: none at all, or the caller's with the row's.
  set(variables "${ENV}")
  set(command "")
  if("-" IN_LIST variables)
    set(command "${ENV_PROGRAM}" -i)
    list(REMOVE_ITEM variables "-")
  endif()
  if(PRELOAD STREQUAL "failing-malloc")
    # Named from where the program runs: the loader splits its list at
    # spaces, and qemu's -E at commas.
    file(RELATIVE_PATH library "${program_dir}" "${FAILING_MALLOC}")
    list(APPEND variables "LD_PRELOAD=./${library}")
  endif()
  if(variables AND emulator_name MATCHES "^qemu-")
    # qemu-user hands its own environment on to the program, but acts on
    # some of it itself; -E gives the program alone a variable.
    foreach(variable IN LISTS variables)
      list(PREPEND emulator -E "${variable}")
    endforeach()
  elseif(variables AND PLATFORM STREQUAL "windows")
    # Wine, and a Windows host, hand their own environment on.
    foreach(variable IN LISTS variables)
      give("${variable}")
    endforeach()
  elseif(variables AND EMULATOR)
    fail("the emulator ${EMULATOR} cannot give the program an environment of its own")
  elseif(variables)
    if(NOT command)
      set(command "${ENV_PROGRAM}")
    endif()
    list(APPEND command ${variables})
  endif()
  list(APPEND command ${emulator_program} ${emulator} "./${program}" ${arguments})

  if(CMAKE_HOST_WIN32)
    # A Windows host starts the program itself, with its streams files.
    set(input "${null_device}")
    if(STDIN STREQUAL "file")
      set(input "${UNREAD}")
    endif()
    shown(shown_command ${command})
    set(run_command "cd /d \"${program_dir}\" && ${shown_command} < \"${input}\" > \"${out_file}\" 2> \"${err_file}\"")
    message(STATUS "${run_command}")
    execute_process(COMMAND ${command} WORKING_DIRECTORY "${program_dir}"
      INPUT_FILE "${input}" OUTPUT_FILE "${out_file}" ERROR_FILE "${err_file}"
      RESULT_VARIABLE status)
  else()
    # The row's set-up, in start-posix.sh's variables.
    set(setup "PAIR_TABLE_ROW=${scratch}" "PAIR_TABLE_UNREAD=${UNREAD}")
    foreach(field STDIN STDOUT STDERR LIMIT)
      list(APPEND setup "PAIR_TABLE_${field}=${${field}}")
    endforeach()
    list(JOIN SIGNALS " " signals)
    list(JOIN FAULT " " faults)
    list(APPEND setup "PAIR_TABLE_SIGNALS=${signals}" "PAIR_TABLE_FAULT=${faults}")
    if(traced AND NOT FAULT)
      list(APPEND setup "PAIR_TABLE_TRACE=on")
    endif()
    foreach(tool STRACE SCRIPT PRLIMIT CAT DD MKFIFO)
      list(APPEND setup "PAIR_TABLE_${tool}=${${tool}}")
    endforeach()
    list(APPEND setup "PAIR_TABLE_ENV=${ENV_PROGRAM}")
    list(FILTER setup EXCLUDE REGEX "^[A-Z_]+=$")
    foreach(variable IN LISTS setup)
      give("${variable}")
    endforeach()
    set(start "${BASH}" "${CMAKE_CURRENT_LIST_DIR}/start-posix.sh" ${command})
    shown(shown_start "${ENV_PROGRAM}" -u LANGUAGE ${shown_environment} ${start})
    shown(shown_dir "${program_dir}")
    set(run_command "cd ${shown_dir} && ${shown_start}")
    if(STDOUT STREQUAL "pipe")
      # The reader at the pipe's end keeps every byte.
      shown(shown_reader "${CAT}")
      shown(shown_out "${out_file}")
      string(APPEND run_command " | ${shown_reader} > ${shown_out}")
      message(STATUS "${run_command}")
      execute_process(COMMAND ${start} COMMAND "${CAT}" WORKING_DIRECTORY "${program_dir}"
        OUTPUT_FILE "${out_file}" RESULTS_VARIABLE statuses)
      list(GET statuses 0 status)
    else()
      message(STATUS "${run_command}")
      execute_process(COMMAND ${start} WORKING_DIRECTORY "${program_dir}" RESULT_VARIABLE status)
    endif()
  endif()
  if(STDOUT MATCHES "^(file|pipe|tty)$")
    file(READ "${out_file}" got_out HEX)
  endif()
  if(STDERR MATCHES "^(file|filled=.*)$")
    file(READ "${err_file}" got_err HEX)
  endif()
  # The file each stream reaches, by the end of its path: strace writes
  # the rest's non-ASCII letters as escapes.
  set(file_stdin "rows/${NAME}/fifo")
  if(STDIN STREQUAL "empty")
    set(file_stdin "rows/${NAME}/empty")
  elseif(STDIN STREQUAL "file")
    get_filename_component(file_stdin "${UNREAD}" NAME)
  endif()
  set(file_stdout "rows/${NAME}/stdout")
  if(STDOUT STREQUAL "full-nonblocking")
    set(file_stdout "rows/${NAME}/fifo")
  endif()
  set(file_stderr "rows/${NAME}/stderr")
  foreach(stream stdout stderr)
    string(TOUPPER "${stream}" field)
    if(${field} STREQUAL "gone")
      set(file_${stream} "rows/${NAME}/gone-${stream}")
    endif()
  endforeach()
else()
  # The driver's names for the streams, and the device Wine writes each to.
  # A file is a pipe that the driver reads back.
  set(words "")
  foreach(stream STDOUT STDERR)
    set(kind "${${stream}}")
    set(device_${stream} "")
    if(kind STREQUAL "win32:nul")
      set(device_${stream} /dev/null)
    elseif(kind STREQUAL "full")
      set(device_${stream} /dev/full)
      set(kind "win32:device=${WINDOWS_ROOT}/dev/full")
    endif()
    string(REGEX REPLACE "^win32:" "" kind "${kind}")
    if(stream STREQUAL "STDOUT" AND kind STREQUAL "file")
      list(APPEND words pipe)
    elseif(stream STREQUAL "STDOUT")
      list(APPEND words "${kind}")
    elseif(NOT kind STREQUAL "file")
      list(APPEND words "--stderr=${kind}")
    endif()
  endforeach()
  # Under Wine the program is named by the build folder's drive where it is
  # in it, which holds any letters of the folder's path that Windows names
  # cannot.
  set(program "${WINDOWS_ROOT}${PROGRAM}")
  if(WINDOWS_BUILD)
    file(RELATIVE_PATH below "${BUILD_DIR}" "${PROGRAM}")
    if(NOT below MATCHES "^\\.\\./")
      set(program "${WINDOWS_BUILD}/${below}")
    endif()
  endif()
  # Wine hands its own environment on to the program.
  foreach(variable IN LISTS ENV)
    give("${variable}")
  endforeach()
  set(command ${EMULATOR} "${DRIVER}" "${program}" ${words})
  # Under strace, started as any row is, its streams the caller's.
  if(traced)
    foreach(variable "PAIR_TABLE_ROW=${scratch}" PAIR_TABLE_STDOUT=pipe PAIR_TABLE_STDERR=pipe
        PAIR_TABLE_TRACE=on "PAIR_TABLE_STRACE=${STRACE}")
      give("${variable}")
    endforeach()
    list(PREPEND command "${BASH}" "${CMAKE_CURRENT_LIST_DIR}/start-posix.sh")
  endif()
  if(CMAKE_HOST_WIN32)
    shown(shown_command ${command})
  else()
    shown(shown_command "${ENV_PROGRAM}" -u LANGUAGE ${shown_environment} ${command})
  endif()
  set(run_command "${shown_command}")
  message(STATUS "${run_command}")
  # The report is UTF-8, which CMake before 3.31 (CMP0176) would read in
  # the console's or the ANSI code page.
  execute_process(COMMAND ${command} INPUT_FILE "${null_device}"
    OUTPUT_VARIABLE report ERROR_VARIABLE err RESULT_VARIABLE driver_status ENCODING UTF-8)
  message("${report}")
  # Wine that cannot start a program may still exit with 0: the report
  # ends with the program's status, or the row did not run.
  if(NOT driver_status STREQUAL "0" OR NOT report MATCHES "(^|\n)status ([0-9]+)\r?\n$")
    fail("the driver did not run the row (${driver_status}):\n${report}\n${err}")
  endif()
  set(status "${CMAKE_MATCH_2}")
  # "<name> <value>", a line each; bytes as hexadecimal, each write to
  # stderr a line of its own.
  string(REPLACE "\r" "" report "${report}")
  string(REPLACE "\n" ";" report "${report}")
  set(err_writes "")
  foreach(line IN LISTS report)
    if(line MATCHES "^stdout ([0-9a-f]*)$")
      set(got_out "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^stderr ([0-9a-f]*)$")
      list(APPEND err_writes "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ui-language ([0-9a-f]+)$")
      set(ui_language "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^(file-version|product-version|ProductName|FileVersion|ProductVersion) (.*)$")
      set(resource_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(LENGTH err_writes got_err_writes)
  list(JOIN err_writes "" got_err)
endif()

# 3. The verdict: the exit status, the bytes that reached stdout and
# stderr, and what the driver reports of the user's language and the
# version resource. A difference is shown from the line where it starts.

# shown_bytes(<out> <hex> <from> <count>): <count> bytes from byte <from> of
# <hex> as text, with C escapes for what is not printable ASCII.
function(shown_bytes out hex from count)
  math(EXPR digits "2 * ${from}")
  string(SUBSTRING "${hex}" ${digits} -1 hex)
  math(EXPR digits "2 * ${count}")
  string(SUBSTRING "${hex}" 0 ${digits} hex)
  set(text "")
  string(LENGTH "${hex}" length)
  set(index 0)
  while(index LESS length)
    string(SUBSTRING "${hex}" ${index} 2 byte)
    math(EXPR code "0x${byte}")
    if(code EQUAL 10)
      string(APPEND text "\\n")
    elseif(code EQUAL 13)
      string(APPEND text "\\r")
    elseif(code EQUAL 92)
      string(APPEND text "\\\\")
    elseif(code GREATER_EQUAL 32 AND code LESS 127)
      string(ASCII ${code} char)
      string(APPEND text "${char}")
    else()
      string(APPEND text "\\x${byte}")
    endif()
    math(EXPR index "${index} + 2")
  endwhile()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# difference(<what> <expected hex> <got hex>): appends to failures what
# differs, from the start of the line where it starts.
function(difference what expected got)
  if(got STREQUAL expected)
    return()
  endif()
  string(LENGTH "${expected}" expected_digits)
  string(LENGTH "${got}" got_digits)
  set(at 0)
  set(line_start 0)
  set(line 1)
  while(at LESS expected_digits AND at LESS got_digits)
    string(SUBSTRING "${expected}" ${at} 2 a)
    string(SUBSTRING "${got}" ${at} 2 b)
    if(NOT a STREQUAL b)
      break()
    endif()
    math(EXPR at "${at} + 2")
    if(a STREQUAL "0a")
      set(line_start ${at})
      math(EXPR line "${line} + 1")
    endif()
  endwhile()
  math(EXPR byte "${at} / 2")
  math(EXPR from "${line_start} / 2")
  math(EXPR expected_size "${expected_digits} / 2")
  math(EXPR got_size "${got_digits} / 2")
  shown_bytes(wanted "${expected}" ${from} 48)
  shown_bytes(seen "${got}" ${from} 48)
  string(APPEND failures "${what}: ${got_size} bytes, expected ${expected_size}; they differ "
    "from byte ${byte}, in line ${line}:\n  expected ${wanted}\n  got      ${seen}\n")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(failures "")
if(NOT status STREQUAL EXPECT_STATUS)
  string(APPEND failures "exit status ${status}, expected ${EXPECT_STATUS}\n")
endif()
if(DEFINED expected_out)
  difference("stdout (${EXPECT_OUT})" "${expected_out}" "${got_out}")
endif()
if(STDERR MATCHES "^(file|filled=.*)$")
  difference("stderr" "${expected_err}" "${got_err}")
endif()
# The line goes out whole, in one write.
if(DEFINED got_err_writes AND got_err_writes GREATER 1)
  string(APPEND failures "stderr got ${got_err_writes} writes, expected one at most\n")
endif()
if(LANGUAGE STREQUAL "non-english")
  # The row would pass by accident in English.
  math(EXPR primary "0x${ui_language} & 0x3ff")
  if(primary EQUAL 9)
    string(APPEND failures "the user's UI language is English (0x${ui_language}): the row "
      "cannot tell an English text from the user's language\n")
  endif()
endif()
if(VERSION)
  # Explorer shows the file version whole, and the product's as the project
  # names it (a snapshot's with its commit).
  string(REPLACE " " ";" versions "${VERSION}")
  list(GET versions 0 file)
  list(GET versions 1 product)
  foreach(expected "file-version=${file}" "product-version=${file}" "ProductName=pair-table"
      "FileVersion=${file}" "ProductVersion=${product}")
    string(REGEX MATCH "^[^=]+" name "${expected}")
    string(REPLACE "${name}=" "" value "${expected}")
    if(NOT "${resource_${name}}" STREQUAL value)
      string(APPEND failures "the version resource's ${name} is '${resource_${name}}', expected '${value}'\n")
    endif()
  endforeach()
endif()
if(failures)
  fail("${failures}run again with:\n  ${run_command}")
endif()

if(NOT traced)
  return()
endif()

# 4. What strace saw: no read of stdin, one plain write to stderr at most
# (the line, where EXPECT_ERR gives it), and with EXPECT_WRITES lines each
# line of the table a call of its own, a write or a writev whose pieces
# make the line (musl's stdio). Each stream's calls are told by a regular
# expression of its descriptor and the file it reaches, as strace -y names
# it (the descriptor alone where the row closes it: a profiling runtime
# opens its data file at exit on the descriptor that the program closed);
# empty, the stream is not told apart. Wine gives the program's streams
# descriptors of its own, and itself reads from each standard handle as it
# starts: there a row's file, or the device the driver's stream writes
# to, tells it. The log's brackets and ";" are read as ".".
foreach(stream stdin stdout stderr)
  set(fd_${stream} "")
endforeach()
if(win32)
  foreach(stream stdout stderr)
    string(TOUPPER "${stream}" field)
    if(device_${field})
      set(fd_${stream} "[0-9]+<${device_${field}}>")
    endif()
  endforeach()
elseif(PLATFORM STREQUAL "windows")
  set(fd_stdout "[0-9]+<[^>]*/rows/${NAME}/stdout>")
  set(fd_stderr "[0-9]+<[^>]*/rows/${NAME}/stderr>")
else()
  set(fd 0)
  foreach(stream stdin stdout stderr)
    string(TOUPPER "${stream}" field)
    set(kind "${${field}}")
    string(REGEX REPLACE "[][;]" "." file "${file_${stream}}")
    string(REGEX REPLACE "([\\^$.|?*+(){}])" "\\\\\\1" file "${file}")
    if(kind MATCHES "^(null|full)$")
      set(reached "/dev/${kind}")
    elseif(kind STREQUAL "tty")
      set(reached "/dev/pts/[0-9]+")
    elseif(kind STREQUAL "pipe" AND stream STREQUAL "stdout")
      set(reached "pipe:\\.[0-9]+\\.")
    else()
      set(reached "[^>]*/${file}")
    endif()
    set(fd_${stream} "${fd}<(${reached})>")
    if(kind STREQUAL "closed")
      set(fd_${stream} "${fd}")
    endif()
    math(EXPR fd "${fd} + 1")
  endforeach()
endif()

file(READ "${log_file}" text)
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
foreach(call IN LISTS calls)
  # "[pid] name(fd<path>, ...) = result", padded to a column.
  if(NOT call MATCHES "^([0-9]+ +)?([a-z0-9_]+)\\(([0-9]+)(<[^>]*>)?, (.*)$")
    continue()
  endif()
  set(syscall "${CMAKE_MATCH_2}")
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
  if(syscall MATCHES "^p?readv?(64)?$" AND NOT fd_stdin STREQUAL "" AND fd MATCHES "^${fd_stdin}$")
    string(APPEND failures "read stdin: ${call}\n")
  elseif(syscall MATCHES "write" AND NOT fd_stdout STREQUAL "" AND fd MATCHES "^${fd_stdout}$")
    if(NOT plain AND NOT gathered)
      string(APPEND failures "not one plain write to stdout: ${call}\n")
    endif()
    list(APPEND stdout_writes "${bytes}")
  elseif(syscall MATCHES "write" AND NOT fd_stderr STREQUAL "" AND fd MATCHES "^${fd_stderr}$")
    if(NOT plain)
      string(APPEND failures "not one plain write to stderr: ${call}\n")
    endif()
    # What the program handed over, whatever room the file had for it.
    list(APPEND stderr_writes "${bytes}")
  endif()
endforeach()
# The message goes out whole, in one write, or not at all.
list(LENGTH stderr_writes stderr_count)
list(JOIN stderr_writes "\n  " shown_writes)
if(stderr_count GREATER 1)
  string(APPEND failures "${stderr_count} writes to stderr, expected one at most:\n  ${shown_writes}\n")
endif()
string(REGEX REPLACE "[][;]" "." message "${expected_message}")
if(NOT "${EXPECT_ERR}" STREQUAL "" AND NOT stderr_writes STREQUAL message)
  string(APPEND failures "the writes to stderr were:\n  ${shown_writes}\n"
    "expected one, of the line:\n  ${message}\n")
endif()
if(EXPECT_WRITES STREQUAL "lines" AND NOT stdout_writes STREQUAL expected_lines)
  list(JOIN stdout_writes "\n  " shown_writes)
  string(APPEND failures "the writes to stdout were, one a line:\n  ${shown_writes}\n"
    "expected each line of the table as a write of its own\n")
endif()
if(failures)
  fail("under strace (${log_file}):\n${failures}run again with:\n  ${run_command}")
endif()
list(LENGTH stdout_writes count)
message(STATUS "strace: ${count} writes to stdout, ${stderr_count} to stderr, no read of stdin")
