# Install rules and packages.
#
# By default the program installs in the usual layout under a prefix (bin/,
# share/man/man1/, share/doc/pair-table/), which the .deb holds too. With
# PAIR_TABLE_RELEASE_TARGET set (linux-x86_64, say), everything goes into one
# folder instead, as the release archive pair-table-<version>-<target> holds
# it: the program, LICENSE, README.md, CHANGELOG.md, but on Windows the manual
# page and, where other projects' code is linked in, THIRD-PARTY-NOTICES.txt.
#
# cpack makes the one package that fits the build: a .zip on Windows, a
# .tar.gz from a static or cross build, a .deb from a native, dynamically
# linked Linux build.
#
# Dates come from SOURCE_DATE_EPOCH, else from the last commit, so that the
# same commit always makes the same manual page and packages.

include(GNUInstallDirs)
include(PairTableNotices)

set(PAIR_TABLE_RELEASE_TARGET "" CACHE STRING
  "Release archive target (linux-x86_64, linux-aarch64, windows-x86_64); empty for the usual layout")
set(PAIR_TABLE_MAINTAINER "pair-table developers <pair-table@example.org>"
  CACHE STRING "Maintainer named in the packages")

# The date of the commit the sources come from: git's, or, in a source
# archive, the one git archive wrote into source-date-epoch. A tree that is
# neither takes its CMakeLists.txt's time, which does not change from one
# build to the next either.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(pair_table_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE pair_table_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT pair_table_epoch MATCHES "^[0-9]+$")
    file(READ "${CMAKE_CURRENT_LIST_DIR}/source-date-epoch" pair_table_epoch)
    string(STRIP "${pair_table_epoch}" pair_table_epoch)
  endif()
  if(NOT pair_table_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP "${PROJECT_SOURCE_DIR}/CMakeLists.txt" pair_table_epoch "%s" UTC)
  endif()
  # string(TIMESTAMP) reads it too.
  set(ENV{SOURCE_DATE_EPOCH} "${pair_table_epoch}")
endif()
string(TIMESTAMP PAIR_TABLE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP pair_table_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file(man/pair-table.1.in pair-table.1 @ONLY)
set(pair_table_manual "${PROJECT_BINARY_DIR}/pair-table.1")

get_target_property(pair_table_static pair-table PAIR_TABLE_LINKED_STATICALLY)
pair_table_notices(pair_table_notices)

# The package cpack makes by default.
set(pair_table_deb_architecture "")
if(WIN32)
  set(pair_table_generator ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT pair_table_static
       AND NOT CMAKE_CROSSCOMPILING AND NOT PAIR_TABLE_RELEASE_TARGET)
  find_program(PAIR_TABLE_DPKG dpkg)
  if(PAIR_TABLE_DPKG)
    execute_process(COMMAND "${PAIR_TABLE_DPKG}" --print-architecture
      OUTPUT_VARIABLE pair_table_deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(pair_table_generator DEB)
else()
  set(pair_table_generator TGZ)
endif()

if(PAIR_TABLE_RELEASE_TARGET)
  install(TARGETS pair-table RUNTIME DESTINATION .)
  install(FILES LICENSE README.md CHANGELOG.md ${pair_table_notices} DESTINATION .)
  if(NOT WIN32)
    install(FILES "${pair_table_manual}" DESTINATION .)
  endif()
else()
  install(TARGETS pair-table RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  if(pair_table_generator STREQUAL "DEB")
    # Debian's machine-readable copyright file, made from LICENSE.
    file(READ LICENSE license)
    string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holder "${license}")
    set(holder "${CMAKE_MATCH_1}")
    # The licence's text, from its first paragraph of terms.
    string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" license "${license}")
    string(STRIP "${license}" license)
    string(REPLACE "\n\n" "\n.\n" license "${license}")
    string(REPLACE "\n" "\n " license "${license}")
    file(WRITE "${PROJECT_BINARY_DIR}/doc/copyright"
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
      "Upstream-Name: ${PROJECT_NAME}\n"
      "\n"
      "Files: *\n"
      "Copyright: ${holder}\n"
      "License: Expat\n"
      " ${license}\n")

    # The newest entry of CHANGELOG.md, as the Debian changelog of this
    # native package: its items become the entry's, wrapped as they are.
    file(STRINGS CHANGELOG.md changes ENCODING UTF-8)
    set(items "")
    set(in_entry FALSE)
    foreach(line IN LISTS changes)
      if(line MATCHES "^## ")
        if(in_entry)
          break()
        endif()
        set(in_entry TRUE)
      elseif(in_entry AND line MATCHES "^- (.*)$")
        string(APPEND items "  * ${CMAKE_MATCH_1}\n")
      elseif(in_entry AND line MATCHES "^  (.*)$")
        string(APPEND items "    ${CMAKE_MATCH_1}\n")
      endif()
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/doc/changelog"
      "${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium\n"
      "\n"
      "${items}"
      "\n"
      " -- ${PAIR_TABLE_MAINTAINER}  ${pair_table_changelog_date}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
    file(COPY "${pair_table_manual}" DESTINATION "${PROJECT_BINARY_DIR}/doc")

    # Compressed as Debian policy asks, without names or times in the bytes.
    find_program(PAIR_TABLE_GZIP gzip)
    set(manual "${PROJECT_BINARY_DIR}/doc/pair-table.1")
    set(changelog "${PROJECT_BINARY_DIR}/doc/changelog")
    if(PAIR_TABLE_GZIP)
      add_custom_command(OUTPUT "${manual}.gz" "${changelog}.gz"
        COMMAND "${PAIR_TABLE_GZIP}" -9nkf "${manual}" "${changelog}"
        DEPENDS "${manual}" "${changelog}"
        COMMENT "Compressing the manual page and changelog")
      add_custom_target(pair-table-docs ALL DEPENDS "${manual}.gz" "${changelog}.gz")
      set(manual "${manual}.gz")
      set(changelog "${changelog}.gz")
    endif()
    install(FILES "${manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${PROJECT_BINARY_DIR}/doc/copyright" "${changelog}"
      DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  else()
    if(NOT WIN32)
      install(FILES "${pair_table_manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    endif()
    install(FILES LICENSE README.md CHANGELOG.md ${pair_table_notices}
      DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  endif()
endif()

set(CPACK_PACKAGE_VENDOR "The pair-table developers")
set(CPACK_PACKAGE_CONTACT "${PAIR_TABLE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DESCRIPTION
  "pair-table writes 31 lines to standard output, line k holding k and k + 3,\n"
  "flushing each line as it goes. It reads no input and ignores its arguments.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ${pair_table_generator})
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PairTableArchive.cmake")
if(PAIR_TABLE_RELEASE_TARGET)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${PAIR_TABLE_RELEASE_TARGET}")
endif()

if(pair_table_generator STREQUAL "DEB")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${pair_table_deb_architecture}")
  set(CPACK_DEBIAN_FILE_NAME
    "${PROJECT_NAME}_${PROJECT_VERSION}_${pair_table_deb_architecture}.deb")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Depends is worked out from what the program links; dpkg-shlibdeps is in
  # the package dpkg-dev.
  find_program(PAIR_TABLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PAIR_TABLE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    message(WARNING "pair-table: dpkg-shlibdeps not found (Debian: dpkg-dev); "
      "a .deb made here has no Depends")
  endif()
endif()

# The package cpack makes and, for an archive, its one top folder, for the
# tests that check them.
if(pair_table_generator STREQUAL "DEB")
  set(PAIR_TABLE_PACKAGE "${PROJECT_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME}")
else()
  if(NOT CPACK_PACKAGE_FILE_NAME)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
  endif()
  set(PAIR_TABLE_PACKAGE_TOP "${CPACK_PACKAGE_FILE_NAME}")
  set(extension .tar.gz)
  if(pair_table_generator STREQUAL "ZIP")
    set(extension .zip)
  endif()
  set(PAIR_TABLE_PACKAGE "${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}${extension}")
endif()

# cpack runs later, in a process of its own; its archives get the same date.
file(WRITE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake"
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${pair_table_epoch})\n"
  "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake")

include(CPack)
