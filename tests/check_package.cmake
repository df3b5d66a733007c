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
#   md5sums    the .deb's md5sums lists every file it installs, each with the
#              sum of the file as unpacked to UNPACKED (md5sum -c)
#   installed-size
#              its Installed-Size is what its files, unpacked to UNPACKED,
#              take by dpkg-gencontrol's measure
#   lintian    Debian's policy checker finds nothing at any level, pedantic
#              and informational tags included (LINTIAN; BASH hands it its
#              scratch folder)
#   depends    the .deb depends on the C library alone, of version
#              LIBC_AT_MOST or older (the README's promise)
#   multi-arch the .deb says Multi-Arch: foreign
#
#   cmake -DPACKAGE=<file> -DCHECK=<check> [...] -P check_package.cmake

# run_case.cmake, included below, compares quoted names as strings.
cmake_policy(SET CMP0054 NEW)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")

if(NOT EXISTS "${PACKAGE}")
  message(FATAL_ERROR "no package at ${PACKAGE}")
endif()

# Unpacks the package into a new folder.
function(unpack into)
  file(REMOVE_RECURSE "${into}")
  file(MAKE_DIRECTORY "${into}")
  if(PACKAGE MATCHES "\\.deb$")
    execute_process(COMMAND dpkg-deb --extract "${PACKAGE}" "${into}"
      COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${PACKAGE}"
      WORKING_DIRECTORY "${into}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

if(CHECK STREQUAL "contents")
  # "<mode> <owner> <path>" for each member, in the archive's order.
  set(members "")
  if(PACKAGE MATCHES "\\.zip$")
    execute_process(COMMAND zipinfo "${PACKAGE}"
      OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    set(entry "^([-dlrwxst]+) +[0-9.]+ +[a-z]+ +[0-9]+ +[^ ]+ +[^ ]+ +[^ ]+ +[0-9:]+ +(.+)$")
    set(owner_group "")
  elseif(PACKAGE MATCHES "\\.deb$")
    execute_process(COMMAND dpkg-deb --contents "${PACKAGE}"
      OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
    set(entry "^([-dlrwxst]+) +([^ /]+/[^ ]+) +[0-9]+ +[0-9-]+ +[0-9:]+ +(.+)$")
    set(owner_group 2)
  else()
    execute_process(COMMAND tar --list --verbose --numeric-owner --file "${PACKAGE}"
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
elseif(CHECK STREQUAL "md5sums")
  # The package as dpkg-deb unpacks it for building again: its files, and
  # its control files in DEBIAN/.
  file(REMOVE_RECURSE "${UNPACKED}")
  execute_process(COMMAND dpkg-deb --raw-extract "${PACKAGE}" "${UNPACKED}"
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND md5sum --check --strict --quiet DEBIAN/md5sums
    WORKING_DIRECTORY "${UNPACKED}" OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "md5sum --check of ${PACKAGE}'s md5sums (${status}):\n${said}")
  endif()
  # The files it lists are the package's own: its members that are files.
  file(STRINGS "${UNPACKED}/DEBIAN/md5sums" lines ENCODING UTF-8)
  set(listed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+  " "" line "${line}")
    list(APPEND listed "${line}")
  endforeach()
  execute_process(COMMAND dpkg-deb --contents "${PACKAGE}"
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "(^|\n)-[^\n]* \\./[^\n]+" members "${listing}")
  list(TRANSFORM members REPLACE "^\n?-.* \\./" "")
  list(SORT listed)
  list(SORT members)
  if(NOT listed STREQUAL members)
    list(JOIN listed "\n  " listed)
    list(JOIN members "\n  " members)
    message(FATAL_ERROR "${PACKAGE}'s md5sums lists:\n  ${listed}\nits files are:\n  ${members}")
  endif()
  list(LENGTH members count)
  message(STATUS "md5sums: the ${count} files, each with its sum")
elseif(CHECK STREQUAL "installed-size")
  # Measured as dpkg-gencontrol measures a package's tree as dh builds it:
  # with DEBIAN/ made, its control files not yet.
  unpack("${UNPACKED}/tree")
  file(MAKE_DIRECTORY "${UNPACKED}/tree/DEBIAN" "${UNPACKED}/debian")
  execute_process(COMMAND dpkg-deb --field "${PACKAGE}" Package Version Installed-Size
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  if(NOT fields MATCHES "Package: ([^\n]+)\nVersion: ([^\n]+)\nInstalled-Size: ([^\n]*)")
    message(FATAL_ERROR "${PACKAGE} lacks a field of Package, Version, Installed-Size:\n${fields}")
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(size "${CMAKE_MATCH_3}")
  file(WRITE "${UNPACKED}/debian/control" "Source: ${package}\n\nPackage: ${package}\nArchitecture: any\n")
  file(WRITE "${UNPACKED}/debian/changelog" "${package} (${CMAKE_MATCH_2}) unstable; urgency=medium\n\n"
    "  * Measured.\n\n -- pair-table <pair-table@example.org>  Thu, 01 Jan 1970 00:00:00 +0000\n")
  execute_process(COMMAND dpkg-gencontrol "-p${package}" -Ptree -O
    WORKING_DIRECTORY "${UNPACKED}" OUTPUT_VARIABLE measured ERROR_VARIABLE said
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "dpkg-gencontrol could not measure ${PACKAGE}'s files (${status}):\n${said}")
  elseif(NOT measured MATCHES "\nInstalled-Size: ([0-9]+)\n" OR NOT size STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "${PACKAGE} says Installed-Size: ${size}; its files take "
      "${CMAKE_MATCH_1} KiB by dpkg's measure")
  endif()
  message(STATUS "Installed-Size: ${size}, as dpkg-gencontrol measures its files")
elseif(CHECK STREQUAL "lintian")
  # Its scratch files, some of which it leaves (mldbm-elf-*), go into the
  # build folder. lintian cannot open its own files there where the path has
  # non-ASCII letters: it is handed the folder by a name that has none, that
  # of an open descriptor of its own process (/proc/<pid>/fd/9), which its
  # children can open too.
  get_filename_component(scratch "${PACKAGE}" DIRECTORY)
  set(scratch "${scratch}/lintian-tmp")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  execute_process(COMMAND "${BASH}" -c
      "exec 9<\"$1\" && shift && TMPDIR=/proc/$$/fd/9 exec \"$@\"" bash "${scratch}"
      "${LINTIAN}" --pedantic --display-info --display-experimental
      --fail-on error,warning,info,pedantic,experimental "${PACKAGE}"
    OUTPUT_VARIABLE tags RESULT_VARIABLE status)
  message(STATUS "${tags}")
  if(NOT status STREQUAL "0" OR NOT tags STREQUAL "")
    message(FATAL_ERROR "lintian has tags for ${PACKAGE}")
  endif()
elseif(CHECK STREQUAL "depends")
  execute_process(COMMAND dpkg-deb --field "${PACKAGE}" Depends
      OUTPUT_VARIABLE depends COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${depends}" depends)
  if(NOT depends MATCHES "^libc6 \\(>= ([0-9.]+)\\)$" OR CMAKE_MATCH_1 VERSION_GREATER LIBC_AT_MOST)
    message(FATAL_ERROR "${PACKAGE} depends on: ${depends}; it may depend on the C library "
      "alone, libc6 (>= ${LIBC_AT_MOST}) at most")
  endif()
  message(STATUS "Depends: ${depends}")
elseif(CHECK STREQUAL "multi-arch")
  execute_process(COMMAND dpkg-deb --field "${PACKAGE}" Multi-Arch
      OUTPUT_VARIABLE multi_arch COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${multi_arch}" multi_arch)
  if(NOT multi_arch STREQUAL "foreign")
    message(FATAL_ERROR "${PACKAGE} says Multi-Arch: '${multi_arch}', not foreign")
  endif()
  message(STATUS "Multi-Arch: ${multi_arch}")
else()
  message(FATAL_ERROR "check_package.cmake: no check named '${CHECK}'")
endif()
