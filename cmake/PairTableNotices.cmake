# pair_table_notices(<target> <variable>)
#   Where other projects' code is linked into <target> (a static Linux
#   build, any MinGW-w64 build), writes THIRD-PARTY-NOTICES.txt in the build
#   folder and sets <variable> to it; elsewhere (a dynamically linked build,
#   MSVC) sets <variable> empty. The notices are the reviewed text of the
#   toolchain's family in cmake/notices/, which names for each library the
#   files whose code may be linked in and, in its "From:", the Debian
#   package this build takes them from and the source package that built it;
#   "Where the source is" names the system they come from, the build
#   machine's, as its os-release names it; after it, the libraries' terms.
#   Where the linker writes a map, the target's link writes one, <target
#   file>.map.
#
# pair_table_notices_test(<target>)
#   Adds the test "notices" (tests/check_notices.cmake): the link took code
#   from no file that the notices do not name, each file's library says
#   where it comes from as dpkg records it, the system named is the build
#   machine's, and whatever musl's folder holds was taken from there. For
#   tests/, whose pair_table_skipped_test() it uses where there is no map.

include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

# Sets <out> to where <file>, as the compiler finds it, comes from: its
# Debian package and version, and the source package that built it with its
# version. That is the entry of the package's Built-Using that matches
# <source_regex> where it has a Built-Using (a cross toolchain's packages are
# built from another package's source), else its own source. Appends the
# package's copyright file to <terms_var> when <copyright> is on.
function(pair_table_notices_from out terms_var library file source_regex copyright)
  set(musl_option "")
  if(pair_table_musl_lib)
    set(musl_option "-B${pair_table_musl_lib}/")
  endif()
  pair_table_file_name(path ${file} ${musl_option})
  get_filename_component(dir "${path}" DIRECTORY)
  set(package "")
  set(copyright_file "")
  if(NOT path)
    set(from "not found by ${CMAKE_CXX_COMPILER}")
  elseif(NOT PAIR_TABLE_DPKG_QUERY)
    set(from "${dir} (no dpkg-query here to name its package)")
  else()
    set(from "${dir}, in no Debian package")
    execute_process(COMMAND ${pair_table_c_locale} "${PAIR_TABLE_DPKG_QUERY}" --search "${path}"
      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
    # A package of several architectures is asked for by its qualified name.
    if(status STREQUAL "0" AND owner MATCHES "^([^:, ]+(:[a-z0-9]+)?): ")
      set(package "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(package)
    execute_process(COMMAND ${pair_table_c_locale} "${PAIR_TABLE_DPKG_QUERY}" --show
      "--showformat=\${Version}|\${source:Package}|\${source:Version}|\${Built-Using}" "${package}"
      OUTPUT_VARIABLE fields ERROR_QUIET)
    string(REPLACE "|" ";" fields "${fields}")
    list(GET fields 0 version)
    list(GET fields 1 source)
    list(GET fields 2 source_version)
    list(GET fields 3 built_using)
    if(built_using)
      set(source "")
      set(source_version "")
      string(REPLACE "," ";" built_using "${built_using}")
      foreach(entry IN LISTS built_using)
        if(entry MATCHES "^ *([^ ]+) \\(= ([^)]+)\\) *$")
          # The next MATCHES sets CMAKE_MATCH_<n> anew.
          set(name "${CMAKE_MATCH_1}")
          set(name_version "${CMAKE_MATCH_2}")
          if(name MATCHES "${source_regex}")
            set(source "${name}")
            set(source_version "${name_version}")
            break()
          endif()
        endif()
      endforeach()
      if(NOT source)
        message(WARNING "pair-table: ${path} is in the Debian package ${package}, whose "
          "Built-Using names no source matching ${source_regex}; review cmake/notices/")
      endif()
    endif()
    # Named without its architecture, which dpkg gives only where several
    # are installed, so that the notices are the same on every machine.
    string(REGEX REPLACE ":.*" "" name "${package}")
    set(from "${name} ${version}, source package ${source} ${source_version}")
    set(copyright_file "/usr/share/doc/${name}/copyright")
  endif()
  if(copyright_file)
    if(copyright AND EXISTS "${copyright_file}")
      file(READ "${copyright_file}" copyright_text)
      string(APPEND ${terms_var} "\n\n==== ${library}: ${copyright_file} ====\n\n${copyright_text}")
    elseif(copyright)
      message(WARNING "pair-table: ${copyright_file} not found; THIRD-PARTY-NOTICES.txt lacks it")
    endif()
  elseif(copyright)
    string(APPEND ${terms_var} "\n\n==== ${library}: its copyright file was not found "
      "where this program was built ====\n")
  endif()
  set(${out} "${from}" PARENT_SCOPE)
  set(${terms_var} "${${terms_var}}" PARENT_SCOPE)
endfunction()

function(pair_table_notices target out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(linkage ${target} PAIR_TABLE_LINKAGE)
  if(MSVC)
    return()
  elseif(WIN32)
    set(family windows-mingw-w64)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT linkage STREQUAL "dynamic")
    set(family linux-musl)
  else()
    return()
  endif()
  find_program(PAIR_TABLE_DPKG_QUERY dpkg-query)
  set(reviewed "${PROJECT_SOURCE_DIR}/cmake/notices/${family}.txt.in")
  set(terms "")
  if(family STREQUAL "linux-musl")
    pair_table_notices_from(musl_from terms musl libc.a "^musl$" ON)
    pair_table_notices_from(gcc_from terms GCC libgcc.a "^gcc-[0-9]+$" OFF)
  else()
    pair_table_notices_from(mingw_from terms MinGW-w64 libmingwex.a "^mingw-w64$" ON)
    pair_table_notices_from(gcc_from terms GCC libgcc.a "^gcc-[0-9]+$" OFF)
  endif()

  # The system whose packages these are: this machine's.
  set(system "an unnamed system (no os-release)")
  foreach(release /etc/os-release /usr/lib/os-release)
    if(EXISTS "${release}")
      file(STRINGS "${release}" pretty REGEX "^PRETTY_NAME=" LIMIT_COUNT 1 ENCODING UTF-8)
      string(REGEX REPLACE "^PRETTY_NAME=\"?([^\"]*)\"?$" "\\1" system "${pretty}")
      break()
    endif()
  endforeach()

  set(file "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${reviewed})
  list(GET reviewed 0 reviewed)
  file(READ "${reviewed}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${file}" "${text}${terms}")
  set(${out} "${file}" PARENT_SCOPE)
  set_target_properties(${target} PROPERTIES PAIR_TABLE_NOTICES "${file}")

  # The map names every file the link took code from, in the linker's
  # words, which the test reads in English; it does not change the program.
  set(CMAKE_REQUIRED_LINK_OPTIONS "LINKER:-Map=probe.map")
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" PAIR_TABLE_LINKER_WRITES_MAP)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(PAIR_TABLE_LINKER_WRITES_MAP)
    # Named from the folder the link runs in, where its path has no comma
    # for LINKER: to split it at.
    pair_table_link_dir(link_dir ${target})
    set_target_properties(${target} PROPERTIES PAIR_TABLE_LINK_DIR "${link_dir}")
    target_link_options(${target} PRIVATE
      "LINKER:-Map=$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>.map,$<TARGET_PROPERTY:PAIR_TABLE_LINK_DIR>>")
    get_target_property(launcher ${target} CXX_LINKER_LAUNCHER)
    if(NOT launcher)
      set(launcher "")
    endif()
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER ${pair_table_c_locale} ${launcher})
    set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "$<TARGET_FILE:${target}>.map")
    set_target_properties(${target} PROPERTIES PAIR_TABLE_MAP "$<TARGET_FILE:${target}>.map")
  endif()
endfunction()

function(pair_table_notices_test target)
  get_target_property(notices ${target} PAIR_TABLE_NOTICES)
  if(NOT notices)
    return()
  endif()
  get_target_property(map ${target} PAIR_TABLE_MAP)
  if(NOT map)
    pair_table_skipped_test(notices
      "the linker takes no -Map, so what the link took code from cannot be read")
  else()
    get_target_property(binary_dir ${target} BINARY_DIR)
    add_test(NAME notices
      COMMAND ${CMAKE_COMMAND} "-DMAP=${map}" "-DNOTICES=${notices}"
        "-DLINK_DIR=${binary_dir}" "-DOWN_OBJECTS=${binary_dir}/CMakeFiles/${target}.dir"
        "-DLIBC_DIR=${pair_table_musl_lib}" "-DDPKG_QUERY=${PAIR_TABLE_DPKG_QUERY}"
        -P "${PROJECT_SOURCE_DIR}/tests/check_notices.cmake")
  endif()
endfunction()
