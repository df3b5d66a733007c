# Install rules and packages.
#
# A plain install puts the program, its manual page, README.md,
# CHANGELOG.md and, where other projects' code is linked in,
# THIRD-PARTY-NOTICES.txt under the GNU install folders of the prefix;
# LICENSE only on request, as the component "licence" (cmake --install
# <build> --component licence), since a distribution installs licences its
# own way. PAIR_TABLE_PACKAGE chooses a package of the release instead,
# which this build then makes (the test package.make, with
# PairTableArchive.cmake) and tests:
#
#   deb         the Debian package of a native, dynamically linked build: the
#               usual layout under /usr, with Debian's copyright file and
#               changelog in place of LICENSE and CHANGELOG.md, documents
#               compressed as dh_compress would
#   <target>    a release archive, pair-table-<version>-<target>.tar.gz (.zip
#               on Windows), whose one folder holds the program, LICENSE,
#               README.md, CHANGELOG.md, the notices and, but on Windows, the
#               manual page
#
# The version and the manual page's date are the tree's
# (PairTableVersion.cmake): from CHANGELOG.md, so that the same commit makes
# the same manual page in a checkout, a source archive or a copy. Packages'
# members are dated SOURCE_DATE_EPOCH, else the commit's time: a tree that
# names no commit makes packages only where SOURCE_DATE_EPOCH is set.

include(GNUInstallDirs)
include(PairTableNotices)

set(PAIR_TABLE_PACKAGE "" CACHE STRING
  "The package this build makes and tests: empty for none, deb, or a release target (linux-x86_64, ...)")
set(PAIR_TABLE_MAINTAINER "pair-table developers <pair-table@example.org>"
  CACHE STRING "Maintainer named in the packages")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(pair_table_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(pair_table_epoch "${pair_table_commit_epoch}")
endif()
if(PAIR_TABLE_PACKAGE AND NOT pair_table_epoch MATCHES "^[0-9]+$")
  if(pair_table_git_missing)
    set(cause "this tree is a git checkout, but git, which tells its commit, was not found "
      "(Debian: git)")
  else()
    set(cause "this tree is neither a git checkout nor a source archive")
  endif()
  string(CONCAT cause ${cause})
  message(FATAL_ERROR "pair-table: packages are dated by their commit, and ${cause}: "
    "set SOURCE_DATE_EPOCH")
endif()

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# pair_table_open_folders(BEGIN|END <folder>...): CMake makes the folders
# that an install needs on the way with the installer's umask, whatever the
# setting above says, so that under umask 077 nobody else could read the
# manual page. BEGIN, before the install rules, notes which of the <folder>s
# (the rules' destinations) and their parents do not exist yet; END, after
# them, gives those it made mode 0755, as a package's folders have.
function(pair_table_open_folders when)
  if(when STREQUAL "BEGIN")
    set(folders "")
    foreach(folder IN LISTS ARGN)
      string(REGEX REPLACE "([\\\"$])" "\\\\\\1" folder "${folder}")
      string(APPEND folders " \"${folder}\"")
    endforeach()
    string(CONFIGURE [[
      set(pair_table_made_folders "")
      foreach(folder IN ITEMS@folders@)
        if(NOT IS_ABSOLUTE "${folder}")
          set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
        endif()
        cmake_path(SET folder NORMALIZE "$ENV{DESTDIR}${folder}")
        while(NOT IS_DIRECTORY "${folder}" AND NOT folder IN_LIST pair_table_made_folders)
          list(APPEND pair_table_made_folders "${folder}")
          get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
      endforeach()
    ]] code @ONLY)
  else()
    set(code [[
      foreach(folder IN LISTS pair_table_made_folders)
        if(IS_DIRECTORY "${folder}")
          file(CHMOD "${folder}" PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
        endif()
      endforeach()
    ]])
    string(REPLACE "\${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS}"
      "${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS}" code "${code}")
  endif()
  # The install script sets no policies of its own.
  install(CODE "cmake_policy(PUSH)\ncmake_policy(VERSION 3.25)\n${code}\ncmake_policy(POP)"
    ALL_COMPONENTS)
endfunction()

configure_file(man/pair-table.1.in pair-table.1 @ONLY)
set(pair_table_manual "${PROJECT_BINARY_DIR}/pair-table.1")

get_target_property(pair_table_linkage pair-table PAIR_TABLE_LINKAGE)
pair_table_notices(pair-table pair_table_notices)

set(pair_table_deb_architecture "")
if(PAIR_TABLE_PACKAGE STREQUAL "deb")
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING
     OR NOT pair_table_linkage STREQUAL "dynamic")
    message(FATAL_ERROR "pair-table: the Debian package is made from a native, dynamically "
      "linked Linux build (PAIR_TABLE_LINKAGE=dynamic)")
  endif()
  find_program(PAIR_TABLE_DPKG dpkg REQUIRED)
  execute_process(COMMAND "${PAIR_TABLE_DPKG}" --print-architecture
    OUTPUT_VARIABLE pair_table_deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(pair_table_generator DEB)
elseif(WIN32)
  set(pair_table_generator ZIP)
else()
  set(pair_table_generator TGZ)
endif()

if(PAIR_TABLE_PACKAGE STREQUAL "deb" OR NOT PAIR_TABLE_PACKAGE)
  pair_table_open_folders(BEGIN "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_MANDIR}/man1"
    "${CMAKE_INSTALL_DOCDIR}")
else()
  pair_table_open_folders(BEGIN .)
endif()
if(PAIR_TABLE_PACKAGE STREQUAL "deb")
  install(TARGETS pair-table RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # Debian's machine-readable copyright file, made from LICENSE.
  string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${pair_table_copyright}")
  file(READ LICENSE license)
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
  # CHANGELOG.md as the Debian changelog of this native package: an entry
  # for each version, newest first, its items wrapped as they are, signed on
  # its date (a snapshot's, at its commit's time).
  set(changelog "")
  set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
  math(EXPR last "${pair_table_entries} - 1")
  foreach(entry RANGE ${last})
    set(date "${pair_table_entry_${entry}_date}")
    if(date MATCHES "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$")
      # Days from 1970-01-01 to the date, counted from March so that a
      # leap day ends its year.
      set(year ${CMAKE_MATCH_1})
      set(month ${CMAKE_MATCH_2})
      set(day ${CMAKE_MATCH_3})
      if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
      else()
        math(EXPR month "${month} - 3")
      endif()
      math(EXPR time "(${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
        + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468) * 86400")
    elseif(pair_table_commit_epoch)
      set(time "${pair_table_commit_epoch}")
    else()
      set(time "${pair_table_epoch}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${time}")
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    string(REGEX REPLACE "(^|\n)  " "\\1    " items "${pair_table_entry_${entry}_items}")
    string(REGEX REPLACE "(^|\n)- " "\\1  * " items "${items}")
    string(APPEND changelog "${PROJECT_NAME} (${pair_table_entry_${entry}_version}) unstable; "
      "urgency=medium\n\n${items}\n -- ${PAIR_TABLE_MAINTAINER}  ${date}\n\n")
  endforeach()
  # string(TIMESTAMP) formats SOURCE_DATE_EPOCH; the caller's is put back.
  set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
  if(caller_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  string(STRIP "${changelog}" changelog)
  file(WRITE "${PROJECT_BINARY_DIR}/doc/changelog" "${changelog}\n")
  file(COPY "${pair_table_manual}" DESTINATION "${PROJECT_BINARY_DIR}/doc")

  # Compressed as Debian policy asks and as dh_compress does it: the manual
  # page, the changelog, and any other document over 4 KiB; without names
  # or times in the bytes. Compressed here, before packing, so that its
  # md5sums list the files as shipped.
  find_program(PAIR_TABLE_GZIP gzip REQUIRED)
  set(manual "${PROJECT_BINARY_DIR}/doc/pair-table.1")
  set(changelog "${PROJECT_BINARY_DIR}/doc/changelog")
  set(compressed "${manual}" "${changelog}")
  configure_file(README.md doc/README.md COPYONLY)
  file(SIZE "${PROJECT_SOURCE_DIR}/README.md" readme_size)
  set(pair_table_deb_readme README.md)
  if(readme_size GREATER 4096)
    list(APPEND compressed "${PROJECT_BINARY_DIR}/doc/README.md")
    set(pair_table_deb_readme README.md.gz)
  endif()
  list(TRANSFORM compressed APPEND .gz OUTPUT_VARIABLE compressed_gz)
  add_custom_command(OUTPUT ${compressed_gz}
    COMMAND "${PAIR_TABLE_GZIP}" -9nkf ${compressed}
    DEPENDS ${compressed}
    COMMENT "Compressing the Debian package's documents" VERBATIM)
  add_custom_target(pair-table-docs ALL DEPENDS ${compressed_gz})
  install(FILES "${manual}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_BINARY_DIR}/doc/${pair_table_deb_readme}"
    "${PROJECT_BINARY_DIR}/doc/copyright" "${changelog}.gz"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")
elseif(PAIR_TABLE_PACKAGE)
  install(TARGETS pair-table RUNTIME DESTINATION .)
  install(FILES LICENSE README.md CHANGELOG.md ${pair_table_notices} DESTINATION .)
  if(NOT WIN32)
    install(FILES "${pair_table_manual}" DESTINATION .)
  endif()
else()
  install(TARGETS pair-table RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  if(NOT WIN32)
    install(FILES "${pair_table_manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endif()
  install(FILES README.md CHANGELOG.md ${pair_table_notices}
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT licence EXCLUDE_FROM_ALL)
endif()
pair_table_open_folders(END)

# The package this build makes and, for an archive, its one top folder,
# for the tests that make and check it (tests/PackageTests.cmake).
set(PAIR_TABLE_PACKAGE_EPOCH "${pair_table_epoch}")
set(PAIR_TABLE_PACKAGE_TOP "${PROJECT_NAME}-${PAIR_TABLE_VERSION}-${PAIR_TABLE_PACKAGE}")
set(PAIR_TABLE_PACKAGE_CONTROL "")
if(pair_table_generator STREQUAL "DEB")
  set(PAIR_TABLE_PACKAGE_FILE
    "${PROJECT_BINARY_DIR}/${PROJECT_NAME}_${PAIR_TABLE_VERSION}_${pair_table_deb_architecture}.deb")
  set(PAIR_TABLE_PACKAGE_TOP "")
  # Its control file, but for the fields that packing reads from the staged
  # files: Depends (dpkg-shlibdeps, in dpkg-dev) and Installed-Size. A tool
  # that packages of any architecture may run: Multi-Arch: foreign.
  find_program(PAIR_TABLE_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
  set(PAIR_TABLE_PACKAGE_CONTROL "${PROJECT_BINARY_DIR}/deb-control.in")
  file(WRITE "${PAIR_TABLE_PACKAGE_CONTROL}"
    "Package: ${PROJECT_NAME}\n"
    "Version: ${PAIR_TABLE_VERSION}\n"
    "Architecture: ${pair_table_deb_architecture}\n"
    "Multi-Arch: foreign\n"
    "Maintainer: ${PAIR_TABLE_MAINTAINER}\n"
    "Installed-Size: @installed_size@\n"
    "Depends: @depends@\n"
    "Section: utils\n"
    "Priority: optional\n"
    "Description: ${PROJECT_DESCRIPTION}\n"
    " pair-table writes 31 lines to standard output, line k holding k and k + 3,\n"
    " flushing each line as it goes. It reads no input and ignores its arguments.\n")
elseif(pair_table_generator STREQUAL "ZIP")
  set(PAIR_TABLE_PACKAGE_FILE "${PROJECT_BINARY_DIR}/${PAIR_TABLE_PACKAGE_TOP}.zip")
else()
  set(PAIR_TABLE_PACKAGE_FILE "${PROJECT_BINARY_DIR}/${PAIR_TABLE_PACKAGE_TOP}.tar.gz")
endif()
