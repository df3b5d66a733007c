# Checks that the program's link took code from no file of another project
# that THIRD-PARTY-NOTICES.txt does not name: no archive it took a member
# from and no object it loaded, as the link map shows them, is missing from
# the "Files:" of a library's entry in the notices' reviewed text (the part
# before the licences' texts, whose headings start with "====").
#
#   cmake -DMAP=<program>.map -DNOTICES=<THIRD-PARTY-NOTICES.txt>
#         -DLINK_DIR=<dir> -DOWN_OBJECTS=<dir> [-DLIBC_DIR=<dir>]
#         -P check_notices.cmake
#
# LINK_DIR is where the link ran (the map's relative paths start there);
# what lies under OWN_OBJECTS is the program's own. With LIBC_DIR, a file
# of a name that folder holds must have been taken from it.
#
# GNU ld's, gold's and lld's maps, written in the C locale, are read: all
# three name an input by its path and an archive's member as
# archive(member), lld's with ":(section)" after it. A map of another form
# is not guessed at: the test reports itself skipped, and says why.

cmake_policy(VERSION 3.25)

foreach(variable MAP NOTICES LINK_DIR OWN_OBJECTS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_notices.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT EXISTS "${MAP}")
  message(FATAL_ERROR "${MAP} not found: the program's link wrote no map")
endif()
file(REAL_PATH "${OWN_OBJECTS}" OWN_OBJECTS)

file(READ "${MAP}" map)
string(REPLACE "\r" "" map "${map}")
if(map MATCHES "(^|\n)Linker script and memory map\n")
  set(linker "GNU ld")
elseif(map MATCHES "(^|\n)(Archive member included because of file \\(symbol\\)|Memory map)\n")
  set(linker "gold")
elseif(map MATCHES "^ *(VMA +LMA|Address) +Size +Align +Out +In +Symbol *\n")
  set(linker "lld")
else()
  message("pair-table-skip: ${MAP} is not a map of GNU ld, gold or lld, the linkers "
    "whose maps this check reads; what the link took code from is left unchecked")
  return()
endif()

# Every word that names an archive's member or an object; brackets and
# semicolons, which a list cannot hold, are never part of one.
string(REGEX REPLACE "[][;]" " " map "${map}")
string(REGEX MATCHALL "[^ \t\n]+\\.(a|lib)\\([^() \t\n]+\\)|[^ \t\n]+\\.(o|obj)" words "${map}")
list(REMOVE_DUPLICATES words)
set(used "")
set(members 0)
foreach(word IN LISTS words)
  if(word MATCHES "[*?]")
    # A pattern of the linker's script, not an input.
    continue()
  endif()
  set(member FALSE)
  if(word MATCHES "^(.+)\\([^()]+\\)$")
    set(word "${CMAKE_MATCH_1}")
    set(member TRUE)
  endif()
  # Inputs that are gone (the compiler's temporary objects) held the
  # program's own code.
  file(REAL_PATH "${word}" path BASE_DIRECTORY "${LINK_DIR}")
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    continue()
  endif()
  if(member)
    math(EXPR members "${members} + 1")
  elseif(path MATCHES "\\.(a|lib)$")
    # An archive named alone was searched; only its members count.
    continue()
  endif()
  string(FIND "${path}" "${OWN_OBJECTS}/" own)
  if(NOT own EQUAL 0)
    list(APPEND used "${path}")
  endif()
endforeach()
list(REMOVE_DUPLICATES used)
list(SORT used)
if(members EQUAL 0 OR NOT used)
  message(FATAL_ERROR "${MAP}, read as ${linker}'s, shows no archive member of other "
    "projects linked in, which a build with notices always has: the map is not read right")
endif()

# The file names that the reviewed text gives in its libraries' entries:
# "   Files:   <names>", continued on lines indented further.
file(STRINGS "${NOTICES}" lines ENCODING UTF-8)
set(files_text "")
set(in_files FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^====")
    break()
  elseif(line MATCHES "^   Files: (.*)$")
    set(in_files TRUE)
    string(APPEND files_text " ${CMAKE_MATCH_1}")
  elseif(in_files AND line MATCHES "^    +(.*)$")
    string(APPEND files_text " ${CMAKE_MATCH_1}")
  else()
    set(in_files FALSE)
  endif()
endforeach()
string(REGEX MATCHALL "[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)*\\.(a|o|lib|obj)" named "${files_text}")
if(NOT named)
  message(FATAL_ERROR "${NOTICES} names no files in entries \"   Files: ...\": it is not read right")
endif()

set(faults "")
foreach(path IN LISTS used)
  get_filename_component(name "${path}" NAME)
  if(NOT name IN_LIST named)
    string(APPEND faults "\n  ${path}: not named in the notices")
  endif()
  if(LIBC_DIR AND EXISTS "${LIBC_DIR}/${name}")
    file(REAL_PATH "${LIBC_DIR}/${name}" wanted)
    if(NOT path STREQUAL wanted)
      string(APPEND faults "\n  ${path}: taken instead of ${wanted} (PAIR_TABLE_LIBC_DIR)")
    endif()
  endif()
endforeach()
list(JOIN used "\n  " used_text)
if(faults)
  message(FATAL_ERROR "The program's link (by ${linker}'s map ${MAP}) took code from files "
    "that ${NOTICES} does not cover:${faults}\nReview them into the notices' text in "
    "cmake/notices/. All it took code from:\n  ${used_text}")
endif()
message(STATUS "The notices name every file the link took code from (by ${linker}'s map):\n  ${used_text}")
