# The checks of how the program is built, linked and packaged: what it
# loads, its hardening, fortify, the notices, the manual page, the dev
# preset's checks of the sources and, in a build that makes one, the
# package. Included from tests/CMakeLists.txt, which has set up the golden
# files and the Wine fixture.

# Whether the build's flags promise the release's hardening (the hardening
# presets say so); the default build adds none of its own.
option(PAIR_TABLE_HARDENED
  "The build's flags promise the release's hardening, which the tests hardening and hardening.fortify check"
  OFF)

# What the program loads: a static build must run where nothing has been
# installed (on Windows it may import only the system's own DLLs, elsewhere
# no shared library at all); linked as usual on Linux, it needs the C library
# and the loader alone (and, where the target's unwinder lives there,
# libgcc_s), which is all a distribution's package of it may depend on.
if(MSVC)
  message(STATUS "pair-table: with MSVC the linkage check, which reads the imports with "
    "binutils, is left out")
elseif((WIN32 AND NOT CMAKE_OBJDUMP) OR (NOT WIN32 AND NOT CMAKE_READELF))
  message(STATUS "pair-table: objdump or readelf not found (Debian: binutils); the linkage "
    "check is left out")
elseif(sanitizer_loads)
  # Registered all the same, so that every build lists the same tests.
  pair_table_skipped_test(linkage.${pair_table_linkage}
    "a sanitized program loads what its sanitizers need")
elseif(pair_table_linkage STREQUAL "dynamic" AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(STATUS "pair-table: what a dynamic program loads on ${CMAKE_SYSTEM_NAME} is that "
    "system's to judge; the linkage check is left out")
else()
  set(allowed "")
  if(WIN32)
    set(allowed "-DALLOWED=^(KERNEL32|ADVAPI32|msvcrt|ucrtbase|api-ms-win-.*)\\.dll$")
  elseif(pair_table_linkage STREQUAL "dynamic")
    # The C++ library where the build's flags (tests/CMakeLists.txt's, CXX's
    # words too) take code from it: libc++ keeps std::to_chars's digits in
    # the library itself, and libstdc++'s checks, which a user asks for with
    # _GLIBCXX_ASSERTIONS or _GLIBCXX_DEBUG, report a failed one there (at
    # -O0, to_chars's check of its base stays in).
    set(cxx_library "")
    if(flags MATCHES "-stdlib=libc\\+\\+")
      set(cxx_library "|libc\\+\\+(abi)?\\.so\\.1")
    elseif(flags MATCHES "-D *_GLIBCXX_(ASSERTIONS|DEBUG)")
      set(cxx_library "|libstdc\\+\\+\\.so\\.6")
    endif()
    set(allowed "-DALLOWED=^(libc\\.so\\.[0-9]+|ld[-.a-z0-9_]*\\.so\\.[0-9.]+|libgcc_s\\.so\\.1${cxx_library})$")
  endif()
  set(reader "-DOBJDUMP=${CMAKE_OBJDUMP}")
  if(NOT WIN32)
    set(reader "-DREADELF=${CMAKE_READELF}")
  endif()
  add_test(NAME linkage.${pair_table_linkage}
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:pair-table>" "${reader}"
      ${allowed} -P "${CMAKE_CURRENT_SOURCE_DIR}/check_linkage.cmake")
endif()

# The program is hardened for its linkage, as its headers (readelf's or
# llvm-readelf's, whichever CMake found; a .exe's read from its bytes) and
# its code show, where the build promises it; else the test reports itself
# skipped. With MSVC the promise is harden-msvc's, Control Flow Guard
# included.
# AddressSanitizer, where it is built in, guards main's arrays instead of the
# stack protector.
set(asan OFF)
if(PAIR_TABLE_SANITIZE OR "address" IN_LIST sanitizers)
  set(asan ON)
endif()
if(WIN32)
  # objdump finds main, and the stack protector's calls in it, in a
  # MinGW-w64 program, which keeps its symbols; a Visual C++ one keeps none.
  set(objdump "")
  if(NOT MSVC)
    set(objdump "${CMAKE_OBJDUMP}")
    if(NOT CMAKE_OBJDUMP)
      message(STATUS "pair-table: objdump not found (Debian: binutils-mingw-w64-x86-64); the "
        "hardening check leaves main's stack protector out")
    endif()
  endif()
  add_test(NAME hardening
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:pair-table>" -DFORMAT=PE
      "-DOBJDUMP=${objdump}" "-DMSVC=${MSVC}" "-DHARDENED=${PAIR_TABLE_HARDENED}"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.cmake")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_READELF AND CMAKE_OBJDUMP)
  # The program runs under its emulator, whose words ctest must not split.
  string(REPLACE ";" "\\;" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  add_test(NAME hardening
    COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:pair-table>" -DFORMAT=ELF
      "-DREADELF=${CMAKE_READELF}" "-DOBJDUMP=${CMAKE_OBJDUMP}"
      "-DLINKAGE=${PAIR_TABLE_LINKAGE}" "-DHARDENED=${PAIR_TABLE_HARDENED}"
      "-DASAN=${asan}" "-DSTRACE=${PAIR_TABLE_STRACE}" "-DEMULATOR=${emulator}"
      "-DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/hardening"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_hardening.cmake")
else()
  message(STATUS "pair-table: readelf or objdump for ${CMAKE_SYSTEM_NAME} not found (Debian: binutils); "
    "the hardening check is left out")
endif()

# A hardened build that optimises is fortified: a program compiled as the
# program is compiles only where glibc's headers say they fortify it, and
# says so where the build does not optimise. musl has no fortified
# functions, so a static Linux program has none of it.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MSVC)
  if(NOT PAIR_TABLE_HARDENED)
    pair_table_skipped_test(hardening.fortify
      "this build promises no hardening of its own (PAIR_TABLE_HARDENED is off)")
  elseif(NOT pair_table_linkage STREQUAL "dynamic")
    pair_table_skipped_test(hardening.fortify
      "musl, which a static Linux program is linked with, has no fortified functions")
  else()
    add_executable(fortified EXCLUDE_FROM_ALL fortified.cpp)
    pair_table_target(fortified)
    add_test(NAME hardening.fortify
      COMMAND ${CMAKE_COMMAND} --build "${PROJECT_BINARY_DIR}" --target fortified --config $<CONFIG>)
  endif()
endif()

# The sources build where windows.h makes min and max macros, as the
# Windows SDK's does for Visual C++ unless the build defines NOMINMAX:
# compiled against a windows.h that behaves so.
if(WIN32 AND NOT MSVC)
  add_library(sdk-windows-h OBJECT EXCLUDE_FROM_ALL "${PROJECT_SOURCE_DIR}/src/main.cpp"
    windows_stdout_test.cpp)
  pair_table_target(sdk-windows-h)
  target_include_directories(sdk-windows-h SYSTEM BEFORE PRIVATE sdk-windows)
  target_compile_options(sdk-windows-h PRIVATE
    -include "${CMAKE_CURRENT_SOURCE_DIR}/sdk-windows/build-macros.h")
  add_test(NAME build.sdk-windows-h
    COMMAND ${CMAKE_COMMAND} --build "${PROJECT_BINARY_DIR}" --target sdk-windows-h --config $<CONFIG>)
endif()

# The link took code from no file that THIRD-PARTY-NOTICES.txt leaves out.
pair_table_notices_test(pair-table)

# The manual page is clean for groff, warnings included.
if(NOT WIN32)
  find_program(PAIR_TABLE_GROFF groff)
  if(PAIR_TABLE_GROFF)
    add_test(NAME manual
      COMMAND ${pair_table_c_locale} "${PAIR_TABLE_GROFF}" -man -ww -z "${pair_table_manual}")
    set_tests_properties(manual PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  else()
    message(STATUS "pair-table: groff not found (Debian: groff-base); the manual page's check is left out")
  endif()
endif()

# The checks on the project itself that the dev preset runs.
option(PAIR_TABLE_DEVELOPER_CHECKS
  "Also test the sources with cppcheck, clang-format and clang-tidy for Windows, and a build without strace"
  OFF)
if(PAIR_TABLE_DEVELOPER_CHECKS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(PAIR_TABLE_CPPCHECK cppcheck)
  find_program(PAIR_TABLE_CLANG_FORMAT clang-format)
  find_program(PAIR_TABLE_CLANG_TIDY clang-tidy)
  find_program(PAIR_TABLE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  # The project's C and C++ files, each of which .clang-format formats.
  set(sources src/main.cpp tests/failing_malloc.cpp tests/fortified.cpp
    tests/windows_stdout_test.cpp tests/sdk-windows/windows.h tests/sdk-windows/build-macros.h
    bench/floor.c bench/stdio.c cmake/musl/features.h)
  list(TRANSFORM sources PREPEND "${PROJECT_SOURCE_DIR}/")
  if(PAIR_TABLE_CPPCHECK)
    # cppcheck 2.11 and later stop following main's branches after a few
    # unless told to follow them all, and say so in a message that
    # --error-exitcode counts as a finding; 2.10 has no such option.
    set(cppcheck_level "")
    execute_process(COMMAND "${PAIR_TABLE_CPPCHECK}" --check-level=exhaustive --version
      RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
    if(refused EQUAL 0)
      set(cppcheck_level --check-level=exhaustive)
    endif()
    add_test(NAME cppcheck
      COMMAND "${PAIR_TABLE_CPPCHECK}" ${cppcheck_level} --std=c++17 --language=c++ --library=windows --enable=warning,style,performance,portability
        --suppress=unusedStructMember --inline-suppr --error-exitcode=1 --quiet
        "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  else()
    pair_table_skipped_test(cppcheck "cppcheck was not found (Debian: cppcheck)")
  endif()
  if(PAIR_TABLE_CLANG_FORMAT)
    add_test(NAME format COMMAND "${PAIR_TABLE_CLANG_FORMAT}" --dry-run --Werror ${sources})
  else()
    pair_table_skipped_test(format "clang-format was not found (Debian: clang-format)")
  endif()
  # The sources that only a Windows build compiles, checked as the build's
  # clang-tidy checks the rest: against MinGW-w64's headers, whose C++
  # library's folders its compiler names, with clang's own.
  set(mingw_includes "")
  if(PAIR_TABLE_MINGW_CXX)
    execute_process(COMMAND ${pair_table_c_locale} "${PAIR_TABLE_MINGW_CXX}" -x c++ -E -v -
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE said)
    string(REGEX MATCH "search starts here:\n(.*)\nEnd of search list" said "${said}")
    string(REGEX REPLACE "\n +" ";" dirs "${CMAKE_MATCH_1}")
    foreach(dir IN LISTS dirs)
      string(STRIP "${dir}" dir)
      if(dir MATCHES "/c\\+\\+")
        list(APPEND mingw_includes -isystem "${dir}")
      endif()
    endforeach()
  endif()
  if(NOT PAIR_TABLE_CLANG_TIDY)
    pair_table_skipped_test(clang-tidy.windows "clang-tidy was not found (Debian: clang-tidy)")
  elseif(NOT mingw_includes)
    pair_table_skipped_test(clang-tidy.windows
      "MinGW-w64's C++ headers were not found (Debian: g++-mingw-w64-x86-64-posix)")
  else()
    add_test(NAME clang-tidy.windows
      COMMAND "${PAIR_TABLE_CLANG_TIDY}" --quiet "${PROJECT_SOURCE_DIR}/src/main.cpp"
        "${PROJECT_SOURCE_DIR}/tests/windows_stdout_test.cpp" -- --target=x86_64-w64-mingw32
        -std=c++17 -DNOMINMAX -nostdinc++ ${mingw_includes})
  endif()
endif()

# What a plain "cmake --install" puts in place, and that the manifest it
# writes lists it all for removal.
if(PAIR_TABLE_PACKAGE)
  include(PackageTests.cmake)
elseif(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_MANDIR}"
       OR IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  message(STATUS "pair-table: an install folder is given as an absolute path; "
    "the install check, which installs into a scratch prefix, is left out")
else()
  set(installed "${CMAKE_INSTALL_BINDIR}/pair-table${CMAKE_EXECUTABLE_SUFFIX}"
    "${CMAKE_INSTALL_DOCDIR}/README.md" "${CMAKE_INSTALL_DOCDIR}/CHANGELOG.md")
  if(NOT WIN32)
    list(APPEND installed "${CMAKE_INSTALL_MANDIR}/man1/pair-table.1")
  endif()
  if(pair_table_notices)
    list(APPEND installed "${CMAKE_INSTALL_DOCDIR}/THIRD-PARTY-NOTICES.txt")
  endif()
  list(JOIN installed "|" installed)
  add_test(NAME install
    COMMAND ${CMAKE_COMMAND} "-DBUILD=${PROJECT_BINARY_DIR}"
      "-DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install" -DCONFIG=$<CONFIG>
      "-DEXPECTED=${installed}" "-DLICENCE=${CMAKE_INSTALL_DOCDIR}/LICENSE"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/check_install.cmake")
endif()

