# What the row expects of the program's streams, from the golden table and
# the row's EXPECT_OUT and EXPECT_ERR.
#
# expected_output()
#   expected_out  the bytes stdout must hold, as hexadecimal (CMake's text
#                 reading keeps no NUL), unless EXPECT_OUT is none
#   expected_err  the bytes stderr must hold where it is read back: what a
#                 filled file held, then the line, cut where a file-size
#                 limit leaves no more room
#   expected_lines, expected_message
#                 each line of the table, and the error line, as strace
#                 shows the bytes of a write (C escapes)
function(expected_output)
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
    set(expected_out "${table}" PARENT_SCOPE)
  elseif(EXPECT_OUT MATCHES "^first=([0-9]+)$")
    math(EXPR digits "2 * ${CMAKE_MATCH_1}")
    string(SUBSTRING "${table}" 0 ${digits} first)
    set(expected_out "${first}" PARENT_SCOPE)
  elseif(EXPECT_OUT MATCHES "^missing=([0-9]+)\\+([0-9]+)$")
    # A short write that went on: all of it but LEN bytes at AT.
    math(EXPR head_digits "2 * ${CMAKE_MATCH_1}")
    math(EXPR rest_digits "2 * (${CMAKE_MATCH_1} + ${CMAKE_MATCH_2})")
    string(SUBSTRING "${table}" 0 ${head_digits} head)
    string(SUBSTRING "${table}" ${rest_digits} -1 tail)
    set(expected_out "${head}${tail}" PARENT_SCOPE)
  endif()

  set(err "")
  if(NOT "${EXPECT_ERR}" STREQUAL "")
    string(HEX "${EXPECT_ERR}${newline}" err)
  endif()
  # A file already N bytes long keeps them, and at a limit of L has room
  # for L - N more.
  set(filled 0)
  if(STDERR MATCHES "^filled=([0-9]+)$")
    set(filled ${CMAKE_MATCH_1})
  endif()
  if(LIMIT MATCHES "^fsize=([0-9]+)$")
    math(EXPR room "2 * (${CMAKE_MATCH_1} - ${filled})")
    if(room LESS 0)
      set(room 0)
    endif()
    string(SUBSTRING "${err}" 0 ${room} err)
  endif()
  string(REPEAT "23" ${filled} filler)
  set(expected_err "${filler}${err}" PARENT_SCOPE)

  file(STRINGS "${GOLDEN}" golden_lines)
  set(lines "")
  foreach(line IN LISTS golden_lines)
    list(APPEND lines "${line}${shown_newline}")
  endforeach()
  set(expected_lines "${lines}" PARENT_SCOPE)
  set(expected_message "${EXPECT_ERR}${shown_newline}" PARENT_SCOPE)
endfunction()
