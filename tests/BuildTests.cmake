# The checks of how the program is built, linked and packaged: what it
# loads, its hardening, fortify, the notices, the manual page, the dev
# preset's checks of the sources and, in a build that makes one, the
# package. Included from tests/CMakeLists.txt, which has set up the golden
# files and the Wine fixture.

# What the program loads: a static build must run where nothing has been
# installed (on Windows it may import only the system's own DLLs, elsewhere
# no shared library at all); linked as usual on Linux, it needs the C library
# and the loader alone (and, where the target's unwinder lives there,
# libgcc_s), which is all a distribution's package of it may depend on. A
# build that does not optimise also calls into libstdc++.
if(MSVC)
  message(STATUS "pair-table: with MSVC the linkage and hardening checks, which read the "
    "headers with binutils, are left out")
elseif(NOT CMAKE_OBJDUMP)
  message(STATUS "pair-table: objdump not found (Debian: binutils); the linkage check is left out")
elseif(sanitized)
  # Registered all the same, so that every build lists the same tests.
  add_test(NAME linkage.${pair_table_linkage} COMMAND ${CMAKE_COMMAND} -E echo
    "pair-table-skip: a sanitized program loads the sanitizers' runtimes")
  set_tests_properties(linkage.${pair_table_linkage} PROPERTIES
    SKIP_REGULAR_EXPRESSION "pair-table-skip: ")
elseif(pair_table_linkage STREQUAL "dynamic" AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(STATUS "pair-table: what a dynamic program loads on ${CMAKE_SYSTEM_NAME} is that "
    "system's to judge; the linkage check is left out")
else()
  set(allowed "")
  if(WIN32)
    set(allowed "-DALLOWED=^(KERNEL32|ADVAPI32|msvcrt|ucrtbase|api-ms-win-.*)\\.dll$")
  elseif(pair_table_linkage STREQUAL "dynamic")
    set(unoptimised "|libstdc\\+\\+\\.so\\.6|libm\\.so\\.6")
    if(pair_table_multi_config)
      string(REPLACE ";" "," optimised "${pair_table_optimised_configs}")
      set(debug_libraries "$<$<NOT:$<CONFIG:${optimised}>>:${unoptimised}>")
    elseif(pair_table_optimised_configs)
      set(debug_libraries "")
    else()
      set(debug_libraries "${unoptimised}")
    endif()
    # libc++ keeps std::to_chars's digits in the library itself.
    set(cxx_library "")
    if("${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-stdlib=libc\\+\\+")
      set(cxx_library "|libc\\+\\+(abi)?\\.so\\.1")
    endif()
    set(allowed "-DALLOWED=^(libc\\.so\\.[0-9]+|ld[-.a-z0-9_]*\\.so\\.[0-9.]+|libgcc_s\\.so\\.1${cxx_library}${debug_libraries})$")
  endif()
  add_test(NAME linkage.${pair_table_linkage}
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:pair-table>" "-DOBJDUMP=${CMAKE_OBJDUMP}"
      ${allowed} -P "${CMAKE_CURRENT_SOURCE_DIR}/check_linkage.cmake")
endif()

# The program is linked hardened, as far as its linkage allows, as its
# headers show. A release build must have the linkage its entry in
# cmake/targets.txt promises.
set(expected_linkage "${pair_table_linkage}")
if(PAIR_TABLE_EXPECTED_LINKAGE)
  set(expected_linkage "${PAIR_TABLE_EXPECTED_LINKAGE}")
endif()
if(WIN32 AND NOT MSVC AND CMAKE_OBJDUMP)
  add_test(NAME hardening
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:pair-table>" -DFORMAT=PE
      "-DOBJDUMP=${CMAKE_OBJDUMP}" -P "${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.cmake")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_READELF)
  add_test(NAME hardening
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:pair-table>" -DFORMAT=ELF
      "-DREADELF=${CMAKE_READELF}" "-DLINKAGE=${expected_linkage}"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.cmake")
elseif(NOT MSVC)
  message(STATUS "pair-table: no readelf or objdump for ${CMAKE_SYSTEM_NAME} (Debian: binutils); "
    "the hardening check is left out")
endif()

# An optimised build is fortified: a program built as every target is
# compiles only where it is.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MSVC)
  add_executable(fortified EXCLUDE_FROM_ALL fortified.cpp)
  pair_table_target(fortified)
  add_test(NAME hardening.fortify
    COMMAND ${CMAKE_COMMAND} --build "${PROJECT_BINARY_DIR}" --target fortified --config $<CONFIG>)
endif()

# THIRD-PARTY-NOTICES.txt lists exactly what the link map shows linked in.
pair_table_notices_test(pair-table)

# The manual page is clean for groff, warnings included.
if(NOT WIN32)
  find_program(PAIR_TABLE_GROFF groff)
  if(PAIR_TABLE_GROFF)
    add_test(NAME manual
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
        "${PAIR_TABLE_GROFF}" -man -ww -z "${pair_table_manual}")
    set_tests_properties(manual PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  else()
    message(STATUS "pair-table: groff not found (Debian: groff-base); the manual page's check is left out")
  endif()
endif()

# The checks on the project itself that the dev preset runs.
option(PAIR_TABLE_DEVELOPER_CHECKS
  "Also test the sources with cppcheck, a build without strace, and the generated files" OFF)
set(PAIR_TABLE_EXPECTED_LINKAGE "" CACHE STRING
  "The linkage the release presets promise (static-pie or static); empty for whatever the build gets")
if(PAIR_TABLE_DEVELOPER_CHECKS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME targets.in-sync
    COMMAND ${CMAKE_COMMAND} -DCHECK=ON -P "${PROJECT_SOURCE_DIR}/scripts/generate-targets.cmake")
  find_program(PAIR_TABLE_CPPCHECK cppcheck)
  if(PAIR_TABLE_CPPCHECK)
    add_test(NAME cppcheck
      COMMAND "${PAIR_TABLE_CPPCHECK}" --std=c++17 --language=c++ --library=googletest
        --library=windows --enable=warning,style,performance,portability
        --suppress=unusedStructMember --inline-suppr --error-exitcode=1 --quiet
        "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  else()
    message(WARNING "pair-table: cppcheck not found (Debian: cppcheck); its check is left out")
  endif()
endif()

if(PAIR_TABLE_PACKAGE)
  include(PackageTests.cmake)
endif()

