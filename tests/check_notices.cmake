# Checks what THIRD-PARTY-NOTICES.txt says of the files that the program's
# link took code from, as the link map shows them: every archive it took a
# member from and every object it loaded is named in the "Files:" of a
# library's entry in the notices' reviewed text (the part before the
# licences' texts, whose headings start with "===="), and that entry's
# "From:" says what dpkg records of the file: its package and version, and
# the source package with its version (one that the package's Built-Using
# names, where it has one); and "The libraries come from" names this
# machine's system, as its os-release does.
#
#   cmake -DMAP=<program>.map -DNOTICES=<THIRD-PARTY-NOTICES.txt>
#         -DLINK_DIR=<dir> -DOWN_OBJECTS=<dir> [-DLIBC_DIR=<dir>]
#         [-DDPKG_QUERY=<dpkg-query>] -P check_notices.cmake
#
# LINK_DIR is where the link ran (the map's relative paths start there);
# what lies under OWN_OBJECTS is the program's own. With LIBC_DIR (musl's
# folder), a file of a name that folder holds must have been taken from it. Without
# dpkg-query, where the files come from is not checked, and the test says so.
#
# GNU ld's, gold's, lld's and mold's maps, written in a C locale, are read:
# all four name an input by its path and an archive's member as
# archive(member), lld's and mold's with ":(section)" after it. A map of
# another form is not guessed at: the test reports itself skipped, and
# says why.

cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")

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
elseif(map MATCHES "^ *VMA +Size +Align +Out +In +Symbol *\n")
  set(linker "mold")
else()
  message("pair-table-skip: ${MAP} is not a map of GNU ld, gold, lld or mold, the linkers "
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

# The libraries' entries of the reviewed text: "<n>. <name>" and then
# fields, "   <Field>:  <value>", each continued on lines indented further.
file(STRINGS "${NOTICES}" lines ENCODING UTF-8)
set(entries 0)
set(field "")
foreach(line IN LISTS lines)
  if(line MATCHES "^====")
    break()
  elseif(line MATCHES "^[0-9]+\\. ")
    math(EXPR entries "${entries} + 1")
    set(files_${entries} "")
    set(from_${entries} "")
    set(field "")
  elseif(entries AND line MATCHES "^   (Files|From): +(.*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" field)
    set(${field}_${entries} "${CMAKE_MATCH_2}")
  elseif(field AND line MATCHES "^    +(.*)$")
    string(APPEND ${field}_${entries} " ${CMAKE_MATCH_1}")
  else()
    set(field "")
  endif()
endforeach()
if(entries EQUAL 0)
  message(FATAL_ERROR "${NOTICES} has no entries \"<n>. <library>\": it is not read right")
endif()

# The system the notices say the libraries come from, and this machine's.
set(faults "")
set(named_system "")
foreach(line IN LISTS lines)
  if(line MATCHES "^   The libraries come from (.+)\\. Each ")
    set(named_system "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(system "")
foreach(release /etc/os-release /usr/lib/os-release)
  if(EXISTS "${release}")
    file(STRINGS "${release}" system REGEX "^PRETTY_NAME=" LIMIT_COUNT 1 ENCODING UTF-8)
    string(REGEX REPLACE "^PRETTY_NAME=\"?([^\"]*)\"?$" "\\1" system "${system}")
    break()
  endif()
endforeach()
if(NOT named_system STREQUAL system)
  string(APPEND faults "\n  the libraries come from \"${named_system}\", the notices say; this "
    "machine is ${system}")
endif()

# What dpkg records of <path>: in <out>, each way the notices may say it
# (the package and, of its sources, one); in <out>_text, the record itself.
function(dpkg_record out path)
  get_filename_component(dir "${path}" DIRECTORY)
  set(dpkg "${DPKG_QUERY}")
  execute_process(COMMAND ${dpkg} --search "${path}" OUTPUT_VARIABLE owner
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status STREQUAL "0" OR NOT owner MATCHES "^(([^:, ]+)(:[a-z0-9]+)?): ")
    set(${out} "${dir}, in no Debian package" PARENT_SCOPE)
    set(${out}_text "no Debian package" PARENT_SCOPE)
    return()
  endif()
  # Asked for by the qualified name, which one of several architectures'
  # needs; named without it, as the notices do.
  set(qualified "${CMAKE_MATCH_1}")
  set(package "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${dpkg} --show
    "--showformat=\${Version}\n\${source:Package} (= \${source:Version})\n\${Built-Using}"
    "${qualified}" OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" fields "${fields}")
  list(GET fields 0 version)
  list(GET fields 1 sources)
  list(GET fields 2 built_using)
  set(text "${package} ${version}, source package ${sources}")
  if(built_using)
    string(REPLACE "," ";" sources "${built_using}")
    set(text "${package} ${version}, Built-Using: ${built_using}")
  endif()
  set(record "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^ *([^ ]+) \\(= ([^)]+)\\) *$")
      list(APPEND record "${package} ${version}, source package ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(${out} "${record}" PARENT_SCOPE)
  set(${out}_text "${text}" PARENT_SCOPE)
endfunction()

foreach(path IN LISTS used)
  get_filename_component(name "${path}" NAME)
  set(named FALSE)
  set(said "")
  foreach(entry RANGE 1 ${entries})
    string(REGEX MATCHALL "[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)*\\.(a|o|lib|obj)" files "${files_${entry}}")
    if(name IN_LIST files)
      set(named TRUE)
      list(APPEND said "${from_${entry}}")
    endif()
  endforeach()
  if(NOT named)
    string(APPEND faults "\n  ${path}: not named in the notices")
  elseif(DPKG_QUERY)
    dpkg_record(record "${path}")
    set(right FALSE)
    foreach(from IN LISTS said)
      if(from IN_LIST record)
        set(right TRUE)
      endif()
    endforeach()
    if(NOT right)
      list(JOIN said "\" or \"" said)
      string(APPEND faults "\n  ${path}: the notices say it is from \"${said}\"; dpkg records "
        "${record_text}")
    endif()
  endif()
  if(LIBC_DIR AND EXISTS "${LIBC_DIR}/${name}")
    file(REAL_PATH "${LIBC_DIR}/${name}" wanted)
    if(NOT path STREQUAL wanted)
      string(APPEND faults "\n  ${path}: taken instead of musl's ${wanted}")
    endif()
  endif()
endforeach()
list(JOIN used "\n  " used_text)
if(faults)
  message(FATAL_ERROR "The program's link (by ${linker}'s map ${MAP}) took code from files "
    "that ${NOTICES} leaves out, or says wrongly where they come from:${faults}\nReview them into the notices' "
    "text in cmake/notices/. All it took code from:\n  ${used_text}")
endif()
set(checked "and where each comes from, as dpkg records it")
if(NOT DPKG_QUERY)
  set(checked "(without dpkg-query here, where they come from is not checked)")
endif()
message(STATUS "The notices name ${system}, and every file the link took code from (by "
  "${linker}'s map), ${checked}:\n  ${used_text}")
