# Starts or stops the one wineserver that a cross build's tests share, so
# that each test does not pay for starting Wine afresh; the start also makes
# the locales that rows name, for Wine to read paths in, where the system
# has their sources. WINEPREFIX, LOCPATH and the rest of Wine's
# surroundings come from the environment.
#
#   cmake -DWINE=<wine64> -DWINESERVER=<wineserver> -DACTION=start|stop
#         -DLOCALES=<name>;... -DLOCALES_DIR=<folder> -P wine_session.cmake
#
# Wine's background processes keep whatever standard streams the process
# that started them had, and ctest waits for a test's pipes to close; so
# every Wine process here runs on /dev/null.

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
  # Made once, before any test: two Wine processes making a prefix at once
  # corrupt it.
  run_quietly("${WINE}" wineboot --init)
  # The server that made it does not stay; this one does, until the stop
  # below or, should that never come (an interrupted run), a minute after
  # its last client.
  run_quietly("${WINESERVER}" -w)
  run_quietly("${WINESERVER}" -p60)
  # Wine's services start with the first program and stay with the server.
  run_quietly("${WINE}" wineboot)
elseif(ACTION STREQUAL "stop")
  execute_process(COMMAND "${WINESERVER}" -k RESULT_VARIABLE status)
  # The server may already have gone on its own.
  message(STATUS "wineserver -k: ${status}")
else()
  message(FATAL_ERROR "wine_session.cmake needs -DACTION=start or -DACTION=stop")
endif()
