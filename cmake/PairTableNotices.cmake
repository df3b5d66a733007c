# pair_table_notices(<target> <variable>)
#   Where other projects' code is linked into <target> (a static Linux
#   build, any MinGW-w64 build), writes THIRD-PARTY-NOTICES.txt in the build
#   folder and sets <variable> to it; elsewhere (a dynamically linked build,
#   MSVC) sets <variable> empty. The notices list the libraries of the
#   target's row in the table below, each with the files it is linked from,
#   their Debian packages, the Debian source package and version that built
#   them and the terms their licences ask to come with the program. Such a
#   target's link also writes its map, <target file>.map.
#
# pair_table_notices_test(<target>)
#   Adds the test "notices", which fails unless the notices list exactly the
#   archives and start files that the map shows the linker took code from.
#
# Debian's dpkg-query names the packages; without it, the notices name the
# files alone and leave out the copyright files.

include_guard(GLOBAL)

# The libraries that may be linked in: each one's name, the Debian source
# package that builds it (a regular expression: a cross toolchain's binary
# package records it in its Built-Using) and its licence.
set(pair_table_notices_libraries glibc gcc mingw-w64)

set(pair_table_glibc_name "The GNU C Library (glibc)")
set(pair_table_glibc_source "^glibc$")
string(CONCAT pair_table_glibc_licence
  "LGPL-2.1-or-later, parts under the other terms of its copyright\n"
  "   file (both below); how to relink the program with another C library\n"
  "   is described below.")

set(pair_table_gcc_name "The GCC runtime libraries and start files")
set(pair_table_gcc_source "^gcc-[0-9]+$")
string(CONCAT pair_table_gcc_licence
  "GPL-3.0-or-later WITH GCC-exception-3.1, which asks for nothing to\n"
  "   come with the program (see \"The GCC Runtime Library Exception\" below).")

set(pair_table_mingw-w64_name "The MinGW-w64 runtime")
set(pair_table_mingw-w64_source "^mingw-w64$")
string(CONCAT pair_table_mingw-w64_licence
  "ZPL-2.1, parts in the public domain or under the other terms of its\n"
  "   copyright file (below).")

# pair_table_notices_row(<triplet> <linkage> <library> <file>... ...)
# One row of the table: what a target (its triplet, as the compiler's
# -dumpmachine prints it) takes from each library when linked <linkage>.
function(pair_table_notices_row triplet linkage)
  set_property(GLOBAL PROPERTY PAIR_TABLE_NOTICES_ROW_${triplet}/${linkage} "${ARGN}")
endfunction()

# The reviewed table, one row per target, read from each target's link map
# (<program>.map) of an optimised build: every archive the linker took a
# member from, every start file it loaded. The notices test compares them
# again on every build.
#
# glibc's start files come with libc.a; GCC adds crtbegin/crtend, and on
# riscv64 also crti/crtn. A static-pie link takes the position-independent
# start files (rcrt1.o, crtbeginS.o); s390x needs nothing from libgcc.a.
# Windows programs call the system's DLLs through MinGW-w64's import
# libraries, whose stubs are linked in like any other member.
pair_table_notices_row(x86_64-linux-gnu static-pie
  glibc libc.a rcrt1.o crti.o crtn.o
  gcc libgcc.a libgcc_eh.a crtbeginS.o crtendS.o)
pair_table_notices_row(aarch64-linux-gnu static-pie
  glibc libc.a rcrt1.o crti.o crtn.o
  gcc libgcc.a libgcc_eh.a crtbeginS.o crtendS.o)
pair_table_notices_row(i686-linux-gnu static-pie
  glibc libc.a rcrt1.o crti.o crtn.o
  gcc libgcc.a libgcc_eh.a crtbeginS.o crtendS.o)
pair_table_notices_row(arm-linux-gnueabihf static
  glibc libc.a crt1.o crti.o crtn.o
  gcc libgcc.a libgcc_eh.a crtbeginT.o crtend.o)
pair_table_notices_row(powerpc64le-linux-gnu static
  glibc libc.a crt1.o crti.o crtn.o
  gcc libgcc.a libgcc_eh.a crtbeginT.o crtend.o)
pair_table_notices_row(riscv64-linux-gnu static
  glibc libc.a crt1.o
  gcc libgcc.a libgcc_eh.a crti.o crtn.o crtbeginT.o crtend.o)
pair_table_notices_row(s390x-linux-gnu static
  glibc libc.a crt1.o crti.o crtn.o
  gcc libgcc_eh.a crtbeginT.o crtend.o)
pair_table_notices_row(x86_64-w64-mingw32 static
  mingw-w64 crt2.o libmingw32.a libmingwex.a libmsvcrt.a libkernel32.a libadvapi32.a
  gcc libgcc.a libssp.a crtbegin.o crtend.o)

# dpkg-query's answers are parsed.
set(pair_table_c_locale "${CMAKE_COMMAND}" -E env LC_ALL=C)

# Sets <out_package> to the Debian package that holds <file> ("" if none
# does) and <out_source> to "<name>=<version>" of the source package that
# built it, found by <source_regex>: the package's own source, or for a cross
# toolchain's package the entry of its Built-Using ("" where neither
# matches).
function(pair_table_debian_source file source_regex out_package out_source)
  set(${out_package} "" PARENT_SCOPE)
  set(${out_source} "" PARENT_SCOPE)
  if(NOT PAIR_TABLE_DPKG_QUERY)
    return()
  endif()
  file(REAL_PATH "${file}" real)
  foreach(path IN ITEMS "${real}" "${file}")
    execute_process(COMMAND ${pair_table_c_locale} "${PAIR_TABLE_DPKG_QUERY}" --search "${path}"
      OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE status)
    if(status STREQUAL "0" AND owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
      break()
    endif()
  endforeach()
  if(NOT status STREQUAL "0" OR NOT owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  execute_process(COMMAND ${pair_table_c_locale} "${PAIR_TABLE_DPKG_QUERY}" --show
    "--showformat=\${Version}\n\${source:Package}\n\${source:Version}\n\${Built-Using}\n"
    "${package}"
    OUTPUT_VARIABLE fields ERROR_QUIET)
  string(REGEX REPLACE ":[a-z0-9]+$" "" name "${package}")
  string(REPLACE "\n" ";" fields "${fields}")
  list(GET fields 0 version)
  list(GET fields 1 source_name)
  list(GET fields 2 source_version)
  list(GET fields 3 built_using)
  set(${out_package} "${name} ${version}" PARENT_SCOPE)
  if(source_name MATCHES "${source_regex}")
    set(${out_source} "${source_name}=${source_version}" PARENT_SCOPE)
    return()
  endif()
  # Built-Using: "glibc (= 2.36-8), gcc-12 (= 12.2.0-14)"
  string(REPLACE "," ";" built_using "${built_using}")
  foreach(entry IN LISTS built_using)
    if(entry MATCHES "^ *([^ ]+) \\(= ([^)]+)\\) *$")
      set(entry "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_1 MATCHES "${source_regex}")
        set(${out_source} "${entry}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(WARNING "pair-table: ${file} is in the Debian package ${package}, built from "
    "${source_name} and using ${built_using}, none of which matches ${source_regex}: "
    "review its row in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
endfunction()

function(pair_table_notices target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(linkage ${target} PAIR_TABLE_LINKAGE)
  if(MSVC OR NOT (WIN32 OR (NOT linkage STREQUAL "dynamic" AND CMAKE_SYSTEM_NAME STREQUAL "Linux")))
    return()
  endif()

  # The map lists what the linker took from each archive, in the linker's
  # words, which the test reads in English; it does not change the program.
  target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
  get_target_property(launcher ${target} CXX_LINKER_LAUNCHER)
  if(NOT launcher)
    set(launcher "")
  endif()
  set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER ${pair_table_c_locale} ${launcher})
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "$<TARGET_FILE:${target}>.map")

  find_program(PAIR_TABLE_DPKG_QUERY dpkg-query)
  if(NOT PAIR_TABLE_DPKG_QUERY)
    message(WARNING "pair-table: dpkg-query not found; THIRD-PARTY-NOTICES.txt names the "
      "files linked in without their Debian packages, sources and copyright files")
  endif()

  # The compiler finds the files as it does when it links, the caller's
  # sysroot and -B folders included.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} \
${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${config}}")
  if(CMAKE_SYSROOT)
    list(APPEND flags "--sysroot=${CMAKE_SYSROOT}")
  endif()
  if(PAIR_TABLE_LIBC_DIR AND NOT WIN32)
    list(APPEND flags "-B${PAIR_TABLE_LIBC_DIR}/")
  endif()
  execute_process(COMMAND ${pair_table_c_locale} ${CMAKE_CXX_COMPILER} -dumpmachine
    OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(row_key "${triplet}/${linkage}")
  get_property(row GLOBAL PROPERTY PAIR_TABLE_NOTICES_ROW_${row_key})
  set(file "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
  set(reviewed OFF)
  if(row)
    set(reviewed ON)
  endif()
  set_target_properties(${target} PROPERTIES
    PAIR_TABLE_NOTICES "${file}" PAIR_TABLE_NOTICES_ROW "${row_key}"
    PAIR_TABLE_NOTICES_REVIEWED ${reviewed})
  set(${out} "${file}" PARENT_SCOPE)

  set(text "pair-table ${PROJECT_VERSION} for ${triplet}, linked ${linkage}\n\n")
  if(NOT row)
    message(WARNING "pair-table: the notices' table in ${CMAKE_CURRENT_FUNCTION_LIST_FILE} has "
      "no row for ${row_key}; review the program's link map and add one (the notices test "
      "lists what it linked in)")
    string(APPEND text "Other projects' code is linked into this program, but the list of it\n"
      "has not been reviewed for this target: this file is incomplete.\n")
    file(WRITE "${file}" "${text}")
    return()
  endif()
  if(NOT pair_table_optimised_configs)
    message(WARNING "pair-table: the notices' table lists what an optimised build links; "
      "a build that does not optimise links more of the C++ library, which THIRD-PARTY-NOTICES.txt leaves out")
  endif()

  string(APPEND text
    "pair-table itself is under the MIT licence (LICENSE). Code of the libraries\n"
    "below, and of no others, is linked into its program: each lists the files\n")
  if(PAIR_TABLE_DPKG_QUERY)
    string(APPEND text
      "the linker took it from, the Debian package of each and the Debian source\n"
      "package that built them. \"apt-get source\" fetches that source (with a\n"
      "deb-src line in APT's sources); snapshot.debian.org keeps every version.\n")
  else()
    string(APPEND text "the linker took it from.\n")
  endif()
  # The row's words: a library, then the files it is linked from.
  set(libraries "")
  foreach(word IN LISTS row)
    if(word IN_LIST pair_table_notices_libraries)
      set(library "${word}")
      list(APPEND libraries "${library}")
      set(files_of_${library} "")
    else()
      list(APPEND files_of_${library} "${word}")
    endif()
  endforeach()

  set(terms "")
  set(number 0)
  foreach(library IN LISTS libraries)
    math(EXPR number "${number} + 1")
    string(APPEND text "\n${number}. ${pair_table_${library}_name}\n"
      "   Licence: ${pair_table_${library}_licence}\n"
      "   Linked in from:\n")
    set(sources "")
    set(copyright "")
    foreach(name IN LISTS files_of_${library})
      execute_process(COMMAND ${pair_table_c_locale} ${CMAKE_CXX_COMPILER} ${flags}
        -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(WARNING "pair-table: ${CMAKE_CXX_COMPILER} finds no ${name}, which the "
          "notices' row ${row_key} lists")
        string(APPEND text "     ${name} (not found)\n")
        continue()
      endif()
      file(REAL_PATH "${path}" path)
      pair_table_debian_source("${path}" "${pair_table_${library}_source}" package source)
      string(APPEND text "     ${path}\n")
      if(package)
        string(APPEND text "       from ${package}\n")
        string(REGEX REPLACE " .*$" "" package_name "${package}")
        if(NOT copyright AND EXISTS "/usr/share/doc/${package_name}/copyright")
          set(copyright "/usr/share/doc/${package_name}/copyright")
        endif()
      elseif(PAIR_TABLE_DPKG_QUERY)
        message(WARNING "pair-table: no Debian package holds ${path}; "
          "THIRD-PARTY-NOTICES.txt names it without its source")
      endif()
      if(source)
        list(APPEND sources "${source}")
      endif()
    endforeach()

    list(REMOVE_DUPLICATES sources)
    foreach(source IN LISTS sources)
      string(REGEX MATCH "^[^=]+" source_name "${source}")
      string(REGEX REPLACE "^[^=]+=" "" version "${source}")
      string(REPLACE "+" "%2B" escaped_version "${version}")
      string(APPEND text "   Built from the Debian source package ${source_name} ${version}:\n"
        "     apt-get source ${source}\n"
        "     https://snapshot.debian.org/package/${source_name}/${escaped_version}/\n")
    endforeach()
    if(library STREQUAL "gcc")
      # The runtime exception asks for no terms to come along.
    elseif(copyright)
      file(READ "${copyright}" copyright_text)
      string(APPEND terms "\n\n==== ${pair_table_${library}_name}: "
        "${copyright} ====\n\n${copyright_text}")
    else()
      string(APPEND text "   Its Debian copyright file, with those terms, was not found where\n"
        "   this program was built.\n")
    endif()
  endforeach()

  if("gcc" IN_LIST libraries)
    string(APPEND text "\nThe GCC Runtime Library Exception\n"
      "   GCC's runtime libraries and start files are under the GNU GPL, version 3\n"
      "   or later, with the GCC Runtime Library Exception, version 3.1. The\n"
      "   exception lets a program that GCC compiled combine with them and be\n"
      "   conveyed under terms of its own choice: it asks for no notice, licence\n"
      "   text or source of theirs to come with the program. pair-table is\n"
      "   compiled by GCC, so they need no more than their entry above.\n")
  endif()
  if("glibc" IN_LIST libraries)
    # The LGPL's section 6: a user may change the library and link the
    # program with the changed one; pair-table's source is what they need.
    set(toolchain "")
    if(CMAKE_TOOLCHAIN_FILE)
      # CMake looks for a relative one in the build folder, then the source.
      file(REAL_PATH "${CMAKE_TOOLCHAIN_FILE}" toolchain BASE_DIRECTORY "${PROJECT_BINARY_DIR}")
      if(NOT EXISTS "${toolchain}")
        file(REAL_PATH "${CMAKE_TOOLCHAIN_FILE}" toolchain BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
      endif()
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${toolchain}")
      if(relative MATCHES "^\\.\\./")
        set(relative "<a toolchain file for ${triplet}>")
      endif()
      set(toolchain "          --toolchain ${relative} \\\n")
      if(PAIR_TABLE_CROSS_TRIPLET)
        string(APPEND toolchain
          "          -DPAIR_TABLE_CROSS_TRIPLET=${PAIR_TABLE_CROSS_TRIPLET} \\\n")
      endif()
    endif()
    set(source_dir "pair-table-${PROJECT_VERSION}")
    list(JOIN files_of_glibc " " glibc_files)
    string(APPEND text "\nRelinking pair-table with another C library\n"
      "   Under the LGPL you may run pair-table with a changed glibc, or another C\n"
      "   library, which for this static program means linking it anew. Its\n"
      "   source is ${source_dir}.tar.gz, released with this program; it\n"
      "   builds with CMake 3.25 or later and GCC:\n"
      "\n"
      "   1. Copy the C library's files that the program is linked with,\n"
      "\n"
      "        ${glibc_files}\n"
      "\n"
      "      into one folder, say /opt/libc/lib: from where glibc's \"make\n"
      "      install\" puts them, or from the libc6-dev package of a changed\n"
      "      Debian glibc (\"dpkg-deb -x\" unpacks it).\n"
      "   2. Build the program, linked statically, with that folder's files in\n"
      "      place of the toolchain's:\n"
      "\n"
      "        tar -xzf ${source_dir}.tar.gz\n"
      "        cmake -S ${source_dir} -B build \\\n${toolchain}"
      "          -DCMAKE_BUILD_TYPE=Release -DPAIR_TABLE_STATIC=ON -DBUILD_TESTING=OFF \\\n"
      "          -DPAIR_TABLE_LIBC_DIR=/opt/libc/lib\n"
      "        cmake --build build\n"
      "\n"
      "      build/pair-table is the program; build/pair-table.map, the linker's\n"
      "      map, names the files it was linked from.\n")
    # A cross compiler searches its own headers before a sysroot's.
    if(NOT CMAKE_CROSSCOMPILING)
      string(APPEND text
        "   3. Where that library's headers differ from these, compile against them\n"
        "      too: with the library in a sysroot (its headers and the Linux\n"
        "      kernel's in <sysroot>/usr/include, its static and shared libraries\n"
        "      and start files in <sysroot>/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}), add\n"
        "      -DCMAKE_SYSROOT=<sysroot> in step 2 and set PAIR_TABLE_LIBC_DIR to\n"
        "      that folder: the compiler searches its own folders before a\n"
        "      sysroot's.\n")
    endif()
    if(EXISTS /usr/share/common-licenses/LGPL-2.1)
      file(READ /usr/share/common-licenses/LGPL-2.1 lgpl)
      string(APPEND terms
        "\n\n==== The GNU Lesser General Public License, version 2.1 ====\n\n${lgpl}")
    else()
      message(WARNING "pair-table: /usr/share/common-licenses/LGPL-2.1 not found; "
        "THIRD-PARTY-NOTICES.txt lacks the LGPL's text")
    endif()
  endif()
  file(WRITE "${file}" "${text}${terms}")
endfunction()

function(pair_table_notices_test target)
  get_target_property(notices ${target} PAIR_TABLE_NOTICES)
  if(NOT notices)
    return()
  endif()
  get_target_property(row ${target} PAIR_TABLE_NOTICES_ROW)
  get_target_property(reviewed ${target} PAIR_TABLE_NOTICES_REVIEWED)
  get_target_property(binary_dir ${target} BINARY_DIR)
  add_test(NAME notices
    COMMAND ${CMAKE_COMMAND} "-DMAP=$<TARGET_FILE:${target}>.map" "-DNOTICES=${notices}"
      "-DROW=${row}" "-DREVIEWED=${reviewed}" "-DLINK_DIR=${binary_dir}"
      "-DOWN_OBJECTS=${binary_dir}/CMakeFiles/${target}.dir"
      "-DTABLE=${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
      -P "${PROJECT_SOURCE_DIR}/tests/check_notices.cmake")
endfunction()
