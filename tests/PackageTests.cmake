# The package this build makes (PAIR_TABLE_PACKAGE): the test package.make
# makes it (cmake/PairTableArchive.cmake), and the checks of what it made,
# labelled "package", require it as a fixture.
#
# Included from BuildTests.cmake; tests/CMakeLists.txt has set up the wine
# fixture; PAIR_TABLE_PACKAGE_FILE, PAIR_TABLE_PACKAGE_TOP,
# PAIR_TABLE_PACKAGE_CONTROL, PAIR_TABLE_PACKAGE_EPOCH and
# pair_table_generator come from PairTablePackaging.cmake.

add_test(NAME package.make
  COMMAND ${CMAKE_COMMAND} "-DBUILD=${PROJECT_BINARY_DIR}" -DCONFIG=$<CONFIG>
    "-DPACKAGE=${PAIR_TABLE_PACKAGE_FILE}" "-DTOP=${PAIR_TABLE_PACKAGE_TOP}"
    "-DCONTROL=${PAIR_TABLE_PACKAGE_CONTROL}" "-DEPOCH=${PAIR_TABLE_PACKAGE_EPOCH}"
    -P "${PROJECT_SOURCE_DIR}/cmake/PairTableArchive.cmake")
set_tests_properties(package.make PROPERTIES FIXTURES_SETUP package LABELS package)

set(program_name "pair-table${CMAKE_EXECUTABLE_SUFFIX}")
# Members in name order, as the archive must list them: a path ending in /
# is a folder.
set(docs CHANGELOG.md LICENSE README.md)
if(pair_table_notices)
  list(APPEND docs THIRD-PARTY-NOTICES.txt)
endif()
if(pair_table_generator STREQUAL "DEB")
  # dh_compress's rule for documents: compressed when over 4 KiB.
  file(SIZE "${PROJECT_SOURCE_DIR}/README.md" readme_size)
  set(readme README.md)
  if(readme_size GREATER 4096)
    set(readme README.md.gz)
  endif()
  set(top ".")
  set(members ./ usr/ usr/bin/ usr/bin/pair-table usr/share/ usr/share/doc/
    usr/share/doc/pair-table/ usr/share/doc/pair-table/${readme}
    usr/share/doc/pair-table/changelog.gz
    usr/share/doc/pair-table/copyright usr/share/man/ usr/share/man/man1/
    usr/share/man/man1/pair-table.1.gz)
  set(program usr/bin/pair-table)
else()
  set(top "${PAIR_TABLE_PACKAGE_TOP}")
  set(members ./ ${docs} ${program_name})
  if(NOT WIN32)
    list(APPEND members pair-table.1)
  endif()
  set(program "${program_name}")
endif()
list(SORT members)

set(expected "")
foreach(member IN LISTS members)
  # A zip holds files alone, with no owners.
  if(pair_table_generator STREQUAL "ZIP" AND member MATCHES "/$")
    continue()
  endif()
  set(owner root)
  if(pair_table_generator STREQUAL "ZIP")
    set(owner "-")
  endif()
  if(member STREQUAL "./")
    set(path "${top}/")
  else()
    set(path "${top}/${member}")
  endif()
  if(member MATCHES "/$")
    set(mode drwxr-xr-x)
  elseif(member STREQUAL program)
    set(mode -rwxr-xr-x)
  else()
    set(mode -rw-r--r--)
  endif()
  list(APPEND expected "${mode} ${owner} ${path}")
endforeach()

function(pair_table_package_test check)
  add_test(NAME package.${check}
    COMMAND ${CMAKE_COMMAND} "-DPACKAGE=${PAIR_TABLE_PACKAGE_FILE}" -DCHECK=${check} ${ARGN}
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_package.cmake")
  set_tests_properties(package.${check} PROPERTIES LABELS package FIXTURES_REQUIRED package)
endfunction()

# ctest would split a list argument.
list(JOIN expected "|" expected)
pair_table_package_test(contents "-DEXPECTED=${expected}")

set(unpacked "${CMAKE_CURRENT_BINARY_DIR}/package")
if(pair_table_generator STREQUAL "DEB")
  set(program_path "${program}")
else()
  set(program_path "${top}/${program}")
endif()
# The packaged program, run as the row "file" of cases.cmake is.
pair_table_row_arguments(row package-table STDIN file)
pair_table_package_test(table "-DUNPACKED=${unpacked}/table" "-DPROGRAM=${program_path}" ${row})
pair_table_emulated_test(package.table)

if(pair_table_generator STREQUAL "DEB")
  # The README says the package needs glibc 2.34, which Ubuntu 22.04 has.
  pair_table_package_test(depends -DLIBC_AT_MOST=2.34)
  # A tool that packages of any architecture may depend on.
  pair_table_package_test(multi-arch)
  # What the package says of its files is what they are.
  pair_table_package_test(md5sums "-DUNPACKED=${unpacked}/md5sums")
  pair_table_package_test(installed-size "-DUNPACKED=${unpacked}/installed-size")
  # A package for release is not made without its checks. (The program's
  # hardening is the test hardening's: the package holds the same program,
  # stripped, which keeps every property that test reads.)
  find_program(PAIR_TABLE_LINTIAN lintian)
  if(NOT PAIR_TABLE_LINTIAN)
    message(FATAL_ERROR "pair-table: the Debian package's checks need lintian (Debian: lintian)")
  endif()
  pair_table_package_test(lintian "-DLINTIAN=${PAIR_TABLE_LINTIAN}" "-DBASH=${PAIR_TABLE_BASH}")
endif()
