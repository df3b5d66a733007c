# Starts or stops the one wineserver that a cross build's tests share, so
# that each test does not pay for starting Wine afresh; the start also makes
# the locales that rows name, for Wine to read paths in, where the system
# has their sources. WINEPREFIX, LOCPATH and the rest of Wine's
# surroundings come from the environment, which has no TMPDIR: Debian 13's
# Wine aborts wherever it is set.
#
#   cmake -DWINE=<wine64> -DWINESERVER=<wineserver> -DACTION=start|stop
#         -DLOCALES=<name>;... -DLOCALES_DIR=<folder> -DSERVER_DIR=<folder>
#         -DBUILD_DIR=<folder> -DBUILD_DRIVE=<letter>: -P wine_session.cmake
#
# Wine's server keeps its socket in a folder of its own. Debian's Wine
# takes the folder's path from the prefix's file "wineserver", relative to
# /tmp where TMPDIR is unset, and else makes /tmp/wine-XXXXXX and writes
# its name there: written before the prefix is made, the file puts the
# folder at SERVER_DIR, in the build folder. Wine 10 takes
# /run/user/<uid>/wine instead where that exists, and upstream's Wine
# /tmp/.wine-<uid>: the stop removes what the session made there, this
# prefix's folder server-<device>-<inode> and the one above it if it was
# not there before.
#
# Wine's background processes keep whatever standard streams the process
# that started them had, and ctest waits for a test's pipes to close; so
# every Wine process here runs on /dev/null. Wine reads paths in the
# locale's character set, which is UTF-8 whatever the caller's.

cmake_minimum_required(VERSION 3.25...4.3)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")

# The folders outside the build folder where a Wine may put its server's.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(outside "/run/user/${uid}/wine" "/tmp/.wine-${uid}")
set(made_file "${SERVER_DIR}.made")

function(run_quietly)
  execute_process(COMMAND ${ARGN}
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(ACTION STREQUAL "start")
  file(REMOVE_RECURSE "${LOCALES_DIR}")
  file(MAKE_DIRECTORY "${LOCALES_DIR}")
  find_program(LOCALEDEF localedef)
  list(REMOVE_DUPLICATES LOCALES)
  foreach(locale IN LISTS LOCALES)
    if(LOCALEDEF AND locale MATCHES "^([^.]+)\\.(.+)$")
      # Made where it can be; a row whose locale is missing reports itself
      # skipped.
      execute_process(COMMAND "${LOCALEDEF}" -i "${CMAKE_MATCH_1}" -f "${CMAKE_MATCH_2}"
        "${LOCALES_DIR}/${locale}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
      if(NOT status STREQUAL "0")
        file(REMOVE_RECURSE "${LOCALES_DIR}/${locale}")
        message(STATUS "localedef cannot make ${locale} (${status}): ${err}")
      endif()
    endif()
  endforeach()
  set(prefix "$ENV{WINEPREFIX}")
  file(MAKE_DIRECTORY "${prefix}")
  file(REAL_PATH /tmp tmp)
  file(RELATIVE_PATH server "${tmp}" "${SERVER_DIR}")
  file(REMOVE "${prefix}/wineserver")
  file(WRITE "${prefix}/wineserver" "${server}")
  # Any other mode, and Wine makes a folder of its own.
  file(CHMOD "${prefix}/wineserver" PERMISSIONS OWNER_READ)
  set(made "")
  foreach(folder IN LISTS outside)
    if(NOT EXISTS "${folder}")
      list(APPEND made "${folder}")
    endif()
  endforeach()
  file(WRITE "${made_file}" "${made}")
  # Wine cannot make a prefix where its path has a letter that Windows
  # names cannot hold (such as "*"), though it runs in one once made: it is
  # made through a symbolic link whose path has none, in /tmp, which goes as
  # soon as the server that made the prefix has.
  set(link "")
  if(prefix MATCHES "[*?<>|:\"\\]")
    string(RANDOM LENGTH 16 name)
    set(link "/tmp/pair-table-wine-${name}")
    file(CREATE_LINK "${prefix}" "${link}" SYMBOLIC)
    set(ENV{WINEPREFIX} "${link}")
  endif()
  # Made once, before any test: two Wine processes making a prefix at once
  # corrupt it. The server that made it does not stay.
  set(statuses "")
  foreach(command "${WINE};wineboot;--init" "${WINESERVER};-w")
    execute_process(COMMAND ${command}
      INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null RESULT_VARIABLE status)
    list(APPEND statuses "${status}")
  endforeach()
  set(ENV{WINEPREFIX} "${prefix}")
  if(link)
    file(REMOVE "${link}")
  endif()
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "wineboot --init and wineserver -w exited with ${statuses}")
  endif()
  # Whatever letters its path has, the build folder is drive BUILD_DRIVE,
  # by whose names the Windows programs reach it; the rest of the host is Z:.
  string(TOLOWER "${BUILD_DRIVE}" drive)
  file(CREATE_LINK "${BUILD_DIR}" "${prefix}/dosdevices/${drive}" SYMBOLIC)
  # This server stays, until the stop below or, should that never come (an
  # interrupted run), a minute after its last client.
  run_quietly("${WINESERVER}" -p60)
  # Wine's services start with the first program and stay with the server.
  run_quietly("${WINE}" wineboot)
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE status)
  # The server may already have gone on its own.
  message(STATUS "wineserver -k: ${status}")
  execute_process(COMMAND stat -c "%d %i" "$ENV{WINEPREFIX}" OUTPUT_VARIABLE said
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9]+" numbers "${said}")
  set(name server)
  foreach(number IN LISTS numbers)
    math(EXPR number "${number}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "-" number "${number}")
    string(APPEND name "${number}")
  endforeach()
  set(made "")
  if(EXISTS "${made_file}")
    file(READ "${made_file}" made)
  endif()
  foreach(folder IN LISTS outside)
    if(IS_DIRECTORY "${folder}/${name}")
      file(REMOVE_RECURSE "${folder}/${name}")
      message(STATUS "removed ${folder}/${name}")
    endif()
    if(folder IN_LIST made AND IS_DIRECTORY "${folder}")
      # Only where nothing else is in it.
      execute_process(COMMAND rmdir "${folder}" RESULT_VARIABLE status ERROR_QUIET)
    endif()
  endforeach()
else()
  message(FATAL_ERROR "wine_session.cmake needs -DACTION=start or -DACTION=stop")
endif()
