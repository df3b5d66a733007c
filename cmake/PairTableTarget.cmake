# What every target of the project gets, and how the shipped program links.
#
# pair_table_target(<target>)
#   C++17 (C11 for C sources) without compiler extensions, high warning
#   levels and, on request, the sanitizers. Nothing more: hardening, PIE,
#   path mapping and warnings as errors are flags of the caller's, which the
#   hidden presets in CMakePresets.json choose for the releases and a
#   distribution chooses for its package. Executables on Linux are linked
#   --as-needed, since the C++ driver names libstdc++ and libm whether or not
#   they are used.
#
# pair_table_link_static(<target>)
#   With PAIR_TABLE_STATIC on, links <target>'s runtime in, so that the one
#   file runs where nothing has been installed. On Linux a target whose
#   POSITION_INDEPENDENT_CODE is on (CMAKE_POSITION_INDEPENDENT_CODE, as the
#   release presets set it) is linked static-pie where the toolchain can
#   link that, else plainly static at fixed addresses, and configuring says
#   why; any other target is linked plainly static. Where it cannot link
#   statically at all, configuring stops. For the shipped program and what
#   must run beside it (the Windows test driver), not for test helpers.
#
# Either way the target's property PAIR_TABLE_LINKAGE says what it got:
# static-pie, static or dynamic.
#
#   PAIR_TABLE_STATIC    off on POSIX systems, where a distribution links
#                        against the system's libraries; on on Windows,
#                        where a MinGW-w64 program would otherwise need the
#                        toolchain's DLLs
#   PAIR_TABLE_LIBC_DIR  a folder holding another libc.a and its start
#                        files, which a static Linux build links instead of
#                        the toolchain's
#   PAIR_TABLE_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
#                        (GCC, Clang)

include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

set(pair_table_linux FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(pair_table_linux TRUE)
endif()

set(pair_table_static_default OFF)
if(WIN32)
  set(pair_table_static_default ON)
endif()
option(PAIR_TABLE_STATIC "Link the program statically, its runtime included"
  ${pair_table_static_default})
set(PAIR_TABLE_LIBC_DIR "" CACHE PATH
  "A folder whose libc.a and start files a static Linux build links instead of the toolchain's")
option(PAIR_TABLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(WIN32 AND NOT MSVC AND NOT PAIR_TABLE_STATIC)
  message(FATAL_ERROR "pair-table: a MinGW-w64 build links statically (PAIR_TABLE_STATIC=ON): "
    "linked dynamically, the program would need the toolchain's own DLLs (libssp-0.dll, "
    "libstdc++-6.dll and others) beside it, which neither its package nor its tests provide")
endif()

# A C library given for the static link must be one: a folder without it
# would leave the toolchain's to be linked without a word.
if(PAIR_TABLE_LIBC_DIR)
  if(NOT pair_table_linux OR MSVC OR NOT PAIR_TABLE_STATIC)
    message(FATAL_ERROR "pair-table: PAIR_TABLE_LIBC_DIR is for a static Linux build "
      "(PAIR_TABLE_STATIC=ON), which this is not")
  endif()
  if(NOT IS_DIRECTORY "${PAIR_TABLE_LIBC_DIR}" OR NOT EXISTS "${PAIR_TABLE_LIBC_DIR}/libc.a"
     OR NOT (EXISTS "${PAIR_TABLE_LIBC_DIR}/crt1.o" OR EXISTS "${PAIR_TABLE_LIBC_DIR}/rcrt1.o"))
    message(FATAL_ERROR "pair-table: PAIR_TABLE_LIBC_DIR (${PAIR_TABLE_LIBC_DIR}) must be a "
      "folder holding the C library's libc.a and its start files (crt1.o, or rcrt1.o for "
      "static-pie, with crti.o and crtn.o where the C library has them)")
  endif()
endif()

# CMake adds -pie or -no-pie only once it knows that the linker takes them:
# for a caller (or preset) who sets CMAKE_POSITION_INDEPENDENT_CODE.
if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  check_pie_supported()
endif()

function(pair_table_target target)
  get_target_property(type ${target} TYPE)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    PAIR_TABLE_LINKAGE dynamic)
  # The Windows SDK's windows.h makes min and max macros, which would take
  # std::min and the C++ library's own uses of the names.
  if(WIN32)
    target_compile_definitions(${target} PRIVATE NOMINMAX)
  endif()
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    # MSVC deprecates std::strerror and other standard functions in favour of
    # its own _s variants, which other platforms lack.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    return()
  endif()

  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
  if(PAIR_TABLE_SANITIZE)
    set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} PRIVATE ${sanitize})
    target_link_options(${target} PRIVATE ${sanitize})
  endif()
  if(pair_table_linux AND type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
endfunction()

# A program that calls the C library, as the shipped one does, for the
# probes of what the toolchain can link.
set(pair_table_probe "#include <cstdio>\nint main() { return std::puts(\"1\") < 0; }\n")

# Whether the toolchain, with the caller's flags, links a static-pie program;
# if not, sets <reason> to why, in words that hold: a missing start file, or
# what the linker said (gold, for one, has rcrt1.o to hand but cannot link
# static-pie).
function(pair_table_can_link_static_pie out reason_out libc_option)
  string(MD5 key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_EXE_LINKER_FLAGS};${libc_option}")
  if(NOT DEFINED PAIR_TABLE_STATIC_PIE_${key})
    set(dir "${CMAKE_BINARY_DIR}/CMakeFiles/pair-table-static-pie")
    file(WRITE "${dir}/probe.cpp" "${pair_table_probe}")
    try_compile(linked "${dir}/build" SOURCES "${dir}/probe.cpp"
      COMPILE_DEFINITIONS -fPIE
      LINK_OPTIONS -static-pie ${libc_option}
      OUTPUT_VARIABLE output)
    set(reason "")
    if(NOT linked)
      separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C
        "${CMAKE_CXX_COMPILER}" ${flags} ${libc_option} -print-file-name=rcrt1.o
        OUTPUT_VARIABLE rcrt1 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT IS_ABSOLUTE "${rcrt1}" OR NOT EXISTS "${rcrt1}")
        set(reason "the C library has no rcrt1.o, the start file that static-pie needs")
      else()
        set(said "")
        string(REPLACE "\n" ";" lines "${output}")
        foreach(line IN LISTS lines)
          if(line MATCHES "(error|unknown|unrecognized|not supported|cannot)")
            string(STRIP "${line}" said)
            break()
          endif()
        endforeach()
        set(reason "rcrt1.o is there, but the link with -static-pie failed: ${said}")
      endif()
    endif()
    set(PAIR_TABLE_STATIC_PIE_${key} "${linked}" CACHE INTERNAL "")
    set(PAIR_TABLE_STATIC_PIE_REASON_${key} "${reason}" CACHE INTERNAL "")
  endif()
  set(${out} "${PAIR_TABLE_STATIC_PIE_${key}}" PARENT_SCOPE)
  set(${reason_out} "${PAIR_TABLE_STATIC_PIE_REASON_${key}}" PARENT_SCOPE)
endfunction()

function(pair_table_link_static target)
  if(NOT PAIR_TABLE_STATIC)
    return()
  endif()
  if(MSVC)
    set_property(TARGET ${target} PROPERTY
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKAGE static)
    return()
  endif()

  # Another C library is put first in the compiler's search for start files
  # and libraries (-B) for the static links alone: CMake's own checks link
  # dynamically, against the toolchain's.
  set(libc_option "")
  if(PAIR_TABLE_LIBC_DIR)
    set(libc_option "-B${PAIR_TABLE_LIBC_DIR}/")
  endif()

  set(linkage static)
  get_target_property(pie ${target} POSITION_INDEPENDENT_CODE)
  if(pair_table_linux AND pie)
    pair_table_can_link_static_pie(can reason "${libc_option}")
    if(can)
      set(linkage static-pie)
    else()
      message(STATUS "pair-table: ${target} is linked plainly static, at fixed addresses, "
        "not static-pie: ${reason}")
    endif()
  endif()

  if(linkage STREQUAL "static")
    string(MD5 key "${libc_option}")
    set(CMAKE_REQUIRED_LINK_OPTIONS -static ${libc_option})
    check_cxx_source_compiles("${pair_table_probe}" PAIR_TABLE_CAN_LINK_STATIC_${key})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(NOT PAIR_TABLE_CAN_LINK_STATIC_${key})
      message(FATAL_ERROR "pair-table: PAIR_TABLE_STATIC is on, but ${CMAKE_CXX_COMPILER} "
        "cannot link a static program: its static C and C++ libraries (libc.a, libstdc++.a) "
        "are missing. Install them (Debian: libc6-dev, libstdc++-12-dev), or configure with "
        "-DPAIR_TABLE_STATIC=OFF to link dynamically.")
    endif()
  endif()

  # CMake's own -pie or -no-pie, which POSITION_INDEPENDENT_CODE would add,
  # would undo -static-pie or contradict -static.
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
  if(linkage STREQUAL "static-pie")
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE -static-pie)
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
  target_link_options(${target} PRIVATE ${libc_option})
  set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKAGE ${linkage})
endfunction()
