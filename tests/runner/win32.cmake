# How a row's program is started where a stream needs the Win32 API: the
# Windows driver (windows_stdout_test.cpp) sets stdout and stderr up,
# starts the program with stdin NUL, and reports what it saw; under Wine,
# strace can show each write to a device as the host's file it goes to.

# start_win32(): runs the program through the driver, and sets what came of
# it, as start_posix() does; also, from the driver's report:
#   got_err_writes  how many writes stderr got, where the driver reads it
#   ui_language     the user's UI language, a LANGID in hexadecimal
#   resource_*      the version resource's file-version, product-version,
#                   ProductName, FileVersion and ProductVersion
function(start_win32)
  set(log_file "${scratch}/strace.log")
  # The driver's names for the streams, and the device Wine writes each to.
  # A file is a pipe that the driver reads back.
  set(words "")
  foreach(stream STDOUT STDERR)
    set(kind "${${stream}}")
    set(device "")
    if(kind STREQUAL "win32:nul")
      set(device /dev/null)
    elseif(kind STREQUAL "full")
      set(device /dev/full)
      set(kind "win32:device=${WINDOWS_ROOT}/dev/full")
    endif()
    set(device_${stream} "${device}")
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
  export_variables(${ENV})
  trace_command(tracer "${log_file}")
  set(command ${tracer} ${EMULATOR} "${DRIVER}" "${program}" ${words})
  list(JOIN command " " shown_command)
  message(STATUS "${shown_command}")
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
  set(status "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(run_command "${shown_command}" PARENT_SCOPE)

  # "<name> <value>", a line each; bytes as hexadecimal, each write to
  # stderr a line of its own.
  string(REPLACE "\r" "" report "${report}")
  string(REPLACE "\n" ";" report "${report}")
  set(err_writes "")
  foreach(line IN LISTS report)
    if(line MATCHES "^stdout ([0-9a-f]*)$")
      set(got_out "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(line MATCHES "^stderr ([0-9a-f]*)$")
      list(APPEND err_writes "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ui-language ([0-9a-f]+)$")
      set(ui_language "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(line MATCHES "^(file-version|product-version|ProductName|FileVersion|ProductVersion) (.*)$")
      set(resource_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endforeach()
  if(STDERR STREQUAL "file")
    list(JOIN err_writes "" err)
    list(LENGTH err_writes count)
    set(got_err "${err}" PARENT_SCOPE)
    set(got_err_writes ${count} PARENT_SCOPE)
  endif()

  # strace tells a stream's writes by the device Wine writes it to.
  set(trace_log "${log_file}" PARENT_SCOPE)
  set(trace_stdin "" PARENT_SCOPE)
  foreach(stream STDOUT STDERR)
    string(TOLOWER "${stream}" name)
    set(fd "")
    if(device_${stream})
      set(fd "[0-9]+<${device_${stream}}>")
    endif()
    set(trace_${name} "${fd}" PARENT_SCOPE)
  endforeach()
endfunction()
