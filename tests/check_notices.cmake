# Checks that THIRD-PARTY-NOTICES.txt lists exactly the other projects'
# files whose code the linker put into the program: every archive it took a
# member from and every start file it loaded, as its map shows them.
#
#   cmake -DMAP=<program>.map -DNOTICES=<THIRD-PARTY-NOTICES.txt>
#         -DROW=<triplet>/<linkage> -DREVIEWED=<ON|OFF> -DLINK_DIR=<dir>
#         -DOWN_OBJECTS=<dir> -DTABLE=<file> -P check_notices.cmake
#
# LINK_DIR is where the link ran (the map's relative paths start there);
# what lies under OWN_OBJECTS is the program's own. TABLE, the file holding
# the reviewed rows, is named in what this reports.
#
# The map is GNU ld's, written in the C locale: its own words are parsed.

cmake_policy(VERSION 3.25)

foreach(variable MAP NOTICES ROW REVIEWED LINK_DIR OWN_OBJECTS TABLE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_notices.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT EXISTS "${MAP}")
  message(FATAL_ERROR "${MAP} not found: the program's link wrote no map")
endif()
file(REAL_PATH "${OWN_OBJECTS}" OWN_OBJECTS)

set(members_heading "Archive member included to satisfy reference by file (symbol)")
# The headings that may follow the list of archive members.
string(CONCAT next_heading "^(Allocating common symbols|"
  "As-needed library included to satisfy reference by file \\(symbol\\)|"
  "Merging program properties|Discarded input sections|Memory Configuration|"
  "Linker script and memory map)$")
# Entries of LOAD that name no file.
set(pseudo_inputs "linker stubs" "dll stuff")

# Sets <out> to the lines of <file>, as a list. Brackets and semicolons,
# which a list cannot hold as they are, become < > and ,: the paths read
# here contain none of them.
function(read_lines file out)
  file(READ "${file}" text)
  string(REGEX REPLACE "[[]" "<" text "${text}")
  string(REGEX REPLACE "[]]" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Adds <path>, as the map names it, to the files the link used, unless it is
# the program's own; fails where it names no file.
macro(use path line_number)
  file(REAL_PATH "${path}" real BASE_DIRECTORY "${LINK_DIR}")
  if(NOT EXISTS "${real}" OR IS_DIRECTORY "${real}")
    message(FATAL_ERROR "${MAP}:${line_number}: ${path} is not a file: the map is not read right")
  endif()
  string(FIND "${real}" "${OWN_OBJECTS}/" own)
  if(NOT own EQUAL 0)
    list(APPEND used "${real}")
  endif()
endmacro()

read_lines("${MAP}" lines)
set(used "")
set(section "")
set(line_number 0)
set(headings "")
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(line STREQUAL members_heading)
    set(section members)
    list(APPEND headings "${line}")
    continue()
  endif()
  if(line MATCHES "${next_heading}")
    set(section "")
    list(APPEND headings "${line}")
    continue()
  endif()
  if(section STREQUAL "members")
    # "archive(member)", then what needed it, indented, on the same line or
    # the next; also notes naming a member.
    if(line STREQUAL "" OR line MATCHES "^[ \t]")
      continue()
    elseif(line MATCHES "^Local IFUNC function .* in ([^()]+)\\([^()]+\\)$")
      use("${CMAKE_MATCH_1}" ${line_number})
    elseif(line MATCHES "^([^()]+)\\([^()]+\\)([ \t]|$)")
      use("${CMAKE_MATCH_1}" ${line_number})
    else()
      message(FATAL_ERROR "${MAP}:${line_number}: not understood: ${line}")
    endif()
  elseif(line MATCHES "^LOAD (.+)$")
    # A loaded archive counts by the members taken from it, listed above;
    # a loaded object is linked in whole.
    set(input "${CMAKE_MATCH_1}")
    if(input IN_LIST pseudo_inputs OR input MATCHES "\\.a$")
      continue()
    endif()
    use("${input}" ${line_number})
  endif()
endforeach()
foreach(heading IN ITEMS "${members_heading}" "Linker script and memory map")
  if(NOT heading IN_LIST headings)
    message(FATAL_ERROR "${MAP} lacks the heading \"${heading}\" of a GNU ld map in the "
      "C locale: it cannot be read")
  endif()
endforeach()
list(REMOVE_DUPLICATES used)
list(SORT used)
if(NOT used)
  message(FATAL_ERROR "${MAP} shows no file of other projects linked in, "
    "which a build with notices always has: the map is not read right")
endif()
list(JOIN used "\n  " used_text)

if(NOT REVIEWED)
  message(FATAL_ERROR "The notices' table (${TABLE}) has no row for ${ROW}. "
    "Review what the link took code from, by the map ${MAP}, and add the row:\n  ${used_text}")
endif()

# The notices name each file on a line of its own: "     <path>".
read_lines("${NOTICES}" notice_lines)
set(listed "")
foreach(line IN LISTS notice_lines)
  if(line MATCHES "^     (/.*[^ ])$")
    list(APPEND listed "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(unlisted "")
foreach(path IN LISTS used)
  if(NOT path IN_LIST listed)
    list(APPEND unlisted "${path}")
  endif()
endforeach()
set(unused "")
foreach(path IN LISTS listed)
  if(NOT path IN_LIST used)
    list(APPEND unused "${path}")
  endif()
endforeach()

set(faults "")
if(unlisted)
  list(JOIN unlisted "\n  " text)
  string(APPEND faults "\nLinked in, but not in the notices:\n  ${text}")
endif()
if(unused)
  list(JOIN unused "\n  " text)
  string(APPEND faults "\nIn the notices, but the link took nothing from:\n  ${text}")
endif()
if(faults)
  message(FATAL_ERROR "${NOTICES} does not list what the program is linked from "
    "(by the map ${MAP}); review the row ${ROW} in ${TABLE}:${faults}")
endif()
message(STATUS "The notices list what the program is linked from (${ROW}):\n  ${used_text}")
