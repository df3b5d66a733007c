# Checks the package that the test package.make made in a build folder
# (.tar.gz, .zip or .deb), one CHECK at a time:
#
#   contents   its members, in order, with their modes and owners, are EXPECTED
#              ("<mode> <owner> <path>" each, joined by "|"; owner "root", or
#              "-" in a zip)
#   table      the program in it, unpacked to UNPACKED, writes the table: it
#              is run as the row "file" of cases.cmake is, by run_case.cmake
#              (PROGRAM is its path inside the package; the row's other
#              fields as there)
#   lintian    Debian's policy checker finds nothing at any level, pedantic
#              and informational tags included (LINTIAN)
#   depends    the .deb depends on the C library alone, of version
#              LIBC_AT_MOST or older (the README's promise)
#   multi-arch the .deb says Multi-Arch: foreign
#
#   cmake -DPACKAGE=<file> -DCHECK=<check> [...] -P check_package.cmake

# run_case.cmake, included below, compares quoted names as strings.
cmake_policy(SET CMP0054 NEW)
# The tools here run in a UTF-8 C locale, untranslated by LANGUAGE: their
# words are read, and a path with non-ASCII letters stays whole (in the C
# locale, cmake -E tar extracts nothing from such a path, and says nothing).
set(c_utf8 "${CMAKE_COMMAND}" -E env --unset=LANGUAGE LC_ALL=C.UTF-8)

if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "no package at ${PACKAGE}")
endif()

# Unpacks the package into a new folder.
function(unpack into)
  file(REMOVE_RECURSE "${into}")
  file(MAKE_DIRECTORY "${into}")
  if(PACKAGE MATCHES "\\.deb$")
    execute_process(COMMAND ${c_utf8} dpkg-deb --extract "${PACKAGE}" "${into}"
      COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND ${c_utf8} ${CMAKE_COMMAND} -E tar xf "${PACKAGE}"
      WORKING_DIRECTORY "${into}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

if(CHECK STREQUAL "contents")
  # "<mode> <owner> <path>" for each member, in the archive's order.
  set(members "")
  if(PACKAGE MATCHES "\\.zip$")
    execute_process(COMMAND ${c_utf8} zipinfo "${PACKAGE}"
      OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    set(entry "^([-dlrwxst]+) +[0-9.]+ +[a-z]+ +[0-9]+ +[^ ]+ +[^ ]+ +[^ ]+ +[0-9:]+ +(.+)$")
    set(owner_group "")
  elseif(PACKAGE MATCHES "\\.deb$")
    execute_process(COMMAND ${c_utf8} dpkg-deb --contents "${PACKAGE}"
      OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    set(entry "^([-dlrwxst]+) +([^ /]+/[^ ]+) +[0-9]+ +[0-9-]+ +[0-9:]+ +(.+)$")
    set(owner_group 2)
  else()
    execute_process(COMMAND ${c_utf8} tar --list --verbose --numeric-owner --file "${PACKAGE}"
      OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    set(entry "^([-dlrwxst]+) +([0-9]+/[0-9]+) +[0-9]+ +[0-9-]+ +[0-9:]+ +(.+)$")
    set(owner_group 2)
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${entry}")
      continue()
    endif()
    set(mode "${CMAKE_MATCH_1}")
    if(owner_group)
      set(owner "${CMAKE_MATCH_2}")
      set(path "${CMAKE_MATCH_3}")
      if(owner MATCHES "^(0/0|root/root)$")
        set(owner root)
      endif()
    else()
      set(owner "-")
      set(path "${CMAKE_MATCH_2}")
    endif()
    list(APPEND members "${mode} ${owner} ${path}")
  endforeach()
  string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
  if(NOT members STREQUAL EXPECTED)
    list(JOIN members "\n  " got)
    list(JOIN EXPECTED "\n  " wanted)
    message(FATAL_ERROR "${PACKAGE} holds:\n  ${got}\nexpected:\n  ${wanted}")
  endif()
  list(LENGTH members count)
  message(STATUS "${PACKAGE}: ${count} members, as expected")
elseif(CHECK STREQUAL "table")
  unpack("${UNPACKED}")
  set(PROGRAM "${UNPACKED}/${PROGRAM}")
  include("${CMAKE_CURRENT_LIST_DIR}/run_case.cmake")
elseif(CHECK STREQUAL "lintian")
  # Its scratch files, some of which it leaves (mldbm-elf-*), go into the
  # build folder, not /tmp; but lintian cannot open its own files in a
  # folder whose path has non-ASCII letters, and there it takes the
  # caller's TMPDIR.
  get_filename_component(scratch "${PACKAGE}" DIRECTORY)
  set(scratch "${scratch}/lintian-tmp")
  set(tmpdir "")
  if(scratch MATCHES "^[ -~]*$")
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}")
    set(tmpdir "TMPDIR=${scratch}")
  endif()
  execute_process(COMMAND ${c_utf8} ${tmpdir} "${LINTIAN}" --pedantic --display-info --display-experimental
    --fail-on error,warning,info,pedantic,experimental "${PACKAGE}"
    OUTPUT_VARIABLE tags RESULT_VARIABLE status)
  message(STATUS "${tags}")
  if(NOT status STREQUAL "0" OR NOT tags STREQUAL "")
    message(FATAL_ERROR "lintian has tags for ${PACKAGE}")
  endif()
elseif(CHECK STREQUAL "depends")
  execute_process(COMMAND ${c_utf8} dpkg-deb --field "${PACKAGE}" Depends
      OUTPUT_VARIABLE depends COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${depends}" depends)
  if(NOT depends MATCHES "^libc6 \\(>= ([0-9.]+)\\)$" OR CMAKE_MATCH_1 VERSION_GREATER LIBC_AT_MOST)
    message(FATAL_ERROR "${PACKAGE} depends on: ${depends}; it may depend on the C library "
      "alone, libc6 (>= ${LIBC_AT_MOST}) at most")
  endif()
  message(STATUS "Depends: ${depends}")
elseif(CHECK STREQUAL "multi-arch")
  execute_process(COMMAND ${c_utf8} dpkg-deb --field "${PACKAGE}" Multi-Arch
      OUTPUT_VARIABLE multi_arch COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${multi_arch}" multi_arch)
  if(NOT multi_arch STREQUAL "foreign")
    message(FATAL_ERROR "${PACKAGE} says Multi-Arch: '${multi_arch}', not foreign")
  endif()
  message(STATUS "Multi-Arch: ${multi_arch}")
else()
  message(FATAL_ERROR "check_package.cmake: no check named '${CHECK}'")
endif()
