# Carries out one row of cases.cmake, whose head says what its fields mean,
# in stages, each in a file of its own under runner/:
#
#   expected.cmake  what stdout and stderr must hold, from the golden table
#   posix.cmake     how the program starts with the streams set up by the
#                   host's tools, natively or under its emulator
#   win32.cmake     or, for a Win32 stream, through the Windows driver
#   compare.cmake   one comparison of status, stdout and stderr
#   trace.cmake     strace, where the row asks: its faults, and its log of
#                   each write and read
#
#   cmake -DFACTS=<file> -DNAME=<row> -D<field>=<value>... -P run_case.cmake
#
# tests/rows.cmake checks the fields and gives the usual case for the ones
# a row leaves out; FACTS, which tests/CMakeLists.txt writes, says what the
# build is (PROGRAM, given, stands for the one built). A row that cannot
# run here says "pair-table-skip: <why>", which ctest reports as skipped;
# it never passes with nothing run.

cmake_minimum_required(VERSION 3.25...4.3)
include("${FACTS}")
if(NOT DEFINED PROGRAM)
  set(PROGRAM "${BUILT_PROGRAM}")
endif()
# Tools' output is read here, untranslated (glibc 2.36's LANGUAGE
# translates under C.UTF-8 too), and Wine needs UTF-8 to open a path with non-ASCII letters;
# a row's ENV gives the program its own.
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{LANGUAGE})
# The null device as the host names it: on Windows, /dev/null is a path on
# the current drive, where no such file is.
set(null_device /dev/null)
if(CMAKE_HOST_WIN32)
  set(null_device NUL)
endif()

function(fail what)
  message(FATAL_ERROR "${NAME}: ${what}")
endfunction()

# Sets each NAME=VALUE in this process's environment, which its children,
# Wine and its programs among them, inherit.
function(export_variables)
  foreach(variable IN LISTS ARGN)
    string(REGEX MATCH "^[^=]+" name "${variable}")
    string(LENGTH "${name}=" skip)
    string(SUBSTRING "${variable}" ${skip} -1 value)
    set(ENV{${name}} "${value}")
  endforeach()
endfunction()

foreach(stage expected trace posix win32 compare)
  include("${CMAKE_CURRENT_LIST_DIR}/runner/${stage}.cmake")
endforeach()

set(traced OFF)
if(FAULT OR EXPECT_WRITES OR EXPECT_READS)
  set(traced ON)
endif()
set(win32 OFF)
if(STDOUT MATCHES "^win32:" OR STDERR MATCHES "^win32:")
  set(win32 ON)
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
# A coverage runtime's own complaint, as when a row's size limit stops
# libgcov's data file, goes to a file of its own, not the program's stderr.
set(ENV{GCOV_ERROR_FILE} "${scratch}/gcov-errors")
# LLVM's has no such file: under a size limit, which would stop its data
# file too, it writes its data where no limit applies.
if(LIMIT MATCHES "^fsize=")
  set(ENV{LLVM_PROFILE_FILE} /dev/null)
endif()

# What keeps the row from running here, found before it runs.
set(why "")
if(NOT win32)
  posix_obstacle(why)
endif()
if(NOT why)
  trace_obstacle(why)
endif()
# The driver is a target of its own, which a build of the program alone
# leaves out.
if(win32 AND NOT why AND NOT EXISTS "${DRIVER}")
  set(why "the Windows driver ${DRIVER} is not built: build all targets, not pair-table alone")
endif()
# Wine reads the program's path in the locale's character set.
if(UNDER_WINE AND NOT why)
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

expected_output()
if(win32)
  start_win32()
else()
  start_posix()
endif()
compare_outcome()
if(traced)
  check_trace("${trace_log}" "${trace_stdin}" "${trace_stdout}" "${trace_stderr}")
endif()
