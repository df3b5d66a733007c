# pair_table_notices(<target> <variable>)
#
# Sets <variable> to THIRD-PARTY-NOTICES.txt in the build folder, written
# here, where other projects' code is linked into the program and their
# licences ask for notice to come with it: the C library of a static Linux
# build (glibc, LGPL-2.1-or-later) and MinGW-w64's runtime in a Windows
# build. It names each library's Debian package and version, where its
# source is to be had, and holds the terms in full. Elsewhere (a dynamically
# linked build, MSVC) it sets <variable> empty.

function(pair_table_package_of file out_package out_version out_source)
  set(${out_package} "" PARENT_SCOPE)
  find_program(PAIR_TABLE_DPKG_QUERY dpkg-query)
  if(NOT PAIR_TABLE_DPKG_QUERY)
    return()
  endif()
  file(REAL_PATH "${file}" file)
  execute_process(COMMAND "${PAIR_TABLE_DPKG_QUERY}" --search "${file}"
    OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" OR NOT owner MATCHES "^([^:, ]+)(:[a-z0-9]+)?: ")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  execute_process(COMMAND "${PAIR_TABLE_DPKG_QUERY}" --show
    "--showformat=\${Version}|\${source:Package} \${source:Version}" "${package}"
    OUTPUT_VARIABLE fields ERROR_QUIET)
  string(REPLACE "|" ";" fields "${fields}")
  list(GET fields 0 version)
  list(GET fields 1 source)
  set(${out_package} "${package}" PARENT_SCOPE)
  set(${out_version} "${version}" PARENT_SCOPE)
  set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

# Appends one library's notice, found through one of its files, to the
# caller's notices, and its terms to the caller's terms.
function(pair_table_notice name file licence)
  set(notice "${name}\n  Licence: ${licence}\n")
  set(terms "")
  pair_table_package_of("${file}" package version source)
  if(package)
    string(REPLACE " " "=" source_request "${source}")
    string(APPEND notice
      "  Built in from: the Debian package ${package} ${version}\n"
      "  Its source: the Debian source package ${source}\n"
      "    (apt-get source ${source_request})\n")
    if(EXISTS "/usr/share/doc/${package}/copyright")
      file(READ "/usr/share/doc/${package}/copyright" copyright)
      set(terms "\n\n==== ${name}: the copyright file of ${package} ====\n\n${copyright}")
    endif()
  else()
    message(WARNING "pair-table: no Debian package found for ${file}; "
      "THIRD-PARTY-NOTICES.txt names ${name} without its version and terms")
    string(APPEND notice "  Built in from: ${file}\n")
  endif()
  set(notices "${notices}\n${notice}" PARENT_SCOPE)
  set(all_terms "${all_terms}${terms}" PARENT_SCOPE)
endfunction()

function(pair_table_notices target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(linkage ${target} PAIR_TABLE_LINKAGE)
  if(MSVC OR NOT (WIN32 OR (NOT linkage STREQUAL "dynamic" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")))
    return()
  endif()

  set(notices "")
  set(all_terms "")
  set(runtime_exception "GPL-3.0-or-later WITH GCC-exception-3.1, which asks for no notice")
  foreach(library IN ITEMS libc.a libmsvcrt.a libstdc++.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
      OUTPUT_VARIABLE path_${library} OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  if(WIN32)
    pair_table_notice("The MinGW-w64 runtime and its winpthreads library"
      "${path_libmsvcrt.a}" "the terms of its copyright file below (ZPL-2.1, MIT and others)")
  else()
    string(CONCAT glibc_licence
      "LGPL-2.1-or-later, with parts under the terms of its copyright file below.\n"
      "  Under the LGPL you may relink pair-table with a changed glibc: pair-table's\n"
      "  own source is its source archive, pair-table-${PROJECT_VERSION}.tar.gz, which\n"
      "  builds it with CMake")
    pair_table_notice("The GNU C Library (glibc)" "${path_libc.a}" "${glibc_licence}")
    if(EXISTS /usr/share/common-licenses/LGPL-2.1)
      file(READ /usr/share/common-licenses/LGPL-2.1 lgpl)
      string(APPEND all_terms
        "\n\n==== The GNU Lesser General Public License, version 2.1 ====\n\n${lgpl}")
    else()
      message(WARNING "pair-table: /usr/share/common-licenses/LGPL-2.1 not found; "
        "THIRD-PARTY-NOTICES.txt lacks the LGPL's text")
    endif()
  endif()
  pair_table_notice("The GCC runtime libraries (libstdc++, libgcc, libssp)"
    "${path_libstdc++.a}" "${runtime_exception}")

  set(file "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
  file(WRITE "${file}"
    "pair-table ${PROJECT_VERSION} has code of other projects built into its program.\n"
    "These are they, with the terms they come under; what their licences ask to\n"
    "come with the program follows in full.\n"
    "${notices}${all_terms}")
  set(${out} "${file}" PARENT_SCOPE)
endfunction()
