# What every target of the project gets, and how the shipped program links.
#
# pair_table_target(<target>)
#   C++17 (C11 for C sources) at least, without compiler extensions
#   (/permissive- with MSVC): a minimum, so that a caller's
#   CMAKE_CXX_STANDARD or -std= of a later level wins. High warning levels
#   and, on request, the sanitizers.
#   Nothing more: hardening, PIE, path mapping and warnings as errors are
#   flags of the caller's, which the hidden presets in CMakePresets.json
#   choose for the releases and a distribution chooses for its package.
#   Executables on Linux are linked --as-needed, since the C++ driver names
#   libstdc++ and libm whether or not they are used.
#
# pair_table_link_static(<target>)
#   Links <target> as PAIR_TABLE_LINKAGE says, which configuring has
#   checked the toolchain can link (it stops, saying why, where it cannot),
#   and sets the target's property PAIR_TABLE_LINKAGE to it. For the
#   shipped program and what must run beside it (the Windows test driver);
#   test helpers stay dynamic.
#
#   PAIR_TABLE_LINKAGE   dynamic, the default on POSIX systems, where a
#                        distribution links against the system's libraries;
#                        static, the runtime linked in at fixed addresses,
#                        the default (and a must with MinGW-w64) on Windows;
#                        or static-pie, on Linux
#   PAIR_TABLE_STATIC    the older spelling: ON sets PAIR_TABLE_LINKAGE to
#                        static where it was dynamic, OFF to dynamic
#   PAIR_TABLE_LIBC_DIR  a folder holding another libc.a and its start
#                        files, which a static Linux build links instead of
#                        the toolchain's
#   PAIR_TABLE_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
#                        (GCC, Clang)

include_guard(GLOBAL)
include(CheckPIESupported)

set(pair_table_linux FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(pair_table_linux TRUE)
endif()

set(pair_table_linkage_default dynamic)
if(WIN32)
  set(pair_table_linkage_default static)
endif()
set(PAIR_TABLE_LINKAGE ${pair_table_linkage_default} CACHE STRING
  "How the program links: dynamic, static or static-pie (Linux)")
set_property(CACHE PAIR_TABLE_LINKAGE PROPERTY STRINGS dynamic static static-pie)
if(DEFINED PAIR_TABLE_STATIC)
  if(NOT PAIR_TABLE_STATIC)
    set_property(CACHE PAIR_TABLE_LINKAGE PROPERTY VALUE dynamic)
  elseif(PAIR_TABLE_LINKAGE STREQUAL "dynamic")
    set_property(CACHE PAIR_TABLE_LINKAGE PROPERTY VALUE static)
  endif()
  unset(PAIR_TABLE_STATIC CACHE)
  unset(PAIR_TABLE_STATIC)
endif()
set(PAIR_TABLE_LIBC_DIR "" CACHE PATH
  "A folder whose libc.a and start files a static Linux build links instead of the toolchain's")
option(PAIR_TABLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NOT PAIR_TABLE_LINKAGE MATCHES "^(dynamic|static|static-pie)$")
  message(FATAL_ERROR "pair-table: PAIR_TABLE_LINKAGE is dynamic, static or static-pie, "
    "not '${PAIR_TABLE_LINKAGE}'")
elseif(PAIR_TABLE_LINKAGE STREQUAL "static-pie" AND (NOT pair_table_linux OR MSVC))
  message(FATAL_ERROR "pair-table: static-pie is a Linux linkage; this build is for "
    "${CMAKE_SYSTEM_NAME}: choose static or dynamic")
elseif(WIN32 AND NOT MSVC AND PAIR_TABLE_LINKAGE STREQUAL "dynamic")
  message(FATAL_ERROR "pair-table: a MinGW-w64 build links statically (PAIR_TABLE_LINKAGE=static): "
    "linked dynamically, the program would need the toolchain's libssp-0.dll beside it where "
    "the stack protector is on, and the tests' driver libstdc++-6.dll and libgcc_s_seh-1.dll, "
    "which neither the package nor the tests provide")
elseif(PAIR_TABLE_LIBC_DIR AND (NOT pair_table_linux OR MSVC OR PAIR_TABLE_LINKAGE STREQUAL "dynamic"))
  message(FATAL_ERROR "pair-table: PAIR_TABLE_LIBC_DIR is for a static Linux build "
    "(PAIR_TABLE_LINKAGE=static or static-pie), which this is not")
endif()

# CMake adds -pie or -no-pie only once it knows that the linker takes them:
# for a caller (or preset) who sets CMAKE_POSITION_INDEPENDENT_CODE.
if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  check_pie_supported()
endif()

function(pair_table_target target)
  get_target_property(type ${target} TYPE)
  target_compile_features(${target} PRIVATE cxx_std_17)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if("C" IN_LIST languages)
    target_compile_features(${target} PRIVATE c_std_11)
  endif()
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF C_EXTENSIONS OFF
    PAIR_TABLE_LINKAGE dynamic)
  # The Windows SDK's windows.h makes min and max macros, which would take
  # std::min and the C++ library's own uses of the names.
  if(WIN32)
    target_compile_definitions(${target} PRIVATE NOMINMAX)
  endif()
  if(MSVC)
    # Without extensions there too: Visual C++ keeps its own (binding a
    # temporary to a non-const reference, say) unless told /permissive-,
    # which new Visual Studio projects are.
    target_compile_options(${target} PRIVATE /W4 /permissive-)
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

# Sets <out> to the real path of the file that the compiler, with the
# caller's flags and <options>, takes for <file>, or to "" where it has none.
function(pair_table_file_name out file)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${flags} ${ARGN} -print-file-name=${file}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    file(REAL_PATH "${path}" path)
  else()
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The options of a static link: another C library, where one is given, is
# put first in the compiler's search for start files and libraries (-B), for
# the static links alone, since CMake's own checks link dynamically.
set(pair_table_static_options "")
if(PAIR_TABLE_LINKAGE STREQUAL "static-pie")
  set(pair_table_static_options -static-pie)
elseif(PAIR_TABLE_LINKAGE STREQUAL "static")
  set(pair_table_static_options -static)
endif()
if(PAIR_TABLE_LIBC_DIR)
  list(APPEND pair_table_static_options "-B${PAIR_TABLE_LIBC_DIR}/")
endif()

# The C library's start files that the static link takes must be there, and
# with PAIR_TABLE_LIBC_DIR come from it, else two C libraries would be mixed
# without a word. crti.o and crtn.o count where the toolchain's C library
# has them (RISC-V's come with GCC).
if(pair_table_linux AND NOT MSVC AND NOT PAIR_TABLE_LINKAGE STREQUAL "dynamic")
  block()
    set(entry crt1.o)
    if(PAIR_TABLE_LINKAGE STREQUAL "static-pie")
      set(entry rcrt1.o)
    endif()
    set(start ${entry})
    pair_table_file_name(libc libc.a)
    get_filename_component(libc_home "${libc}" DIRECTORY)
    foreach(file crti.o crtn.o)
      pair_table_file_name(path ${file})
      get_filename_component(home "${path}" DIRECTORY)
      if(libc AND home STREQUAL libc_home)
        list(APPEND start ${file})
      endif()
    endforeach()
    if(PAIR_TABLE_LIBC_DIR)
      set(missing "")
      foreach(file libc.a ${start})
        if(NOT EXISTS "${PAIR_TABLE_LIBC_DIR}/${file}")
          list(APPEND missing ${file})
        endif()
      endforeach()
      if(missing)
        list(JOIN missing ", " missing)
        message(FATAL_ERROR "pair-table: PAIR_TABLE_LIBC_DIR (${PAIR_TABLE_LIBC_DIR}) lacks "
          "${missing}, which a ${PAIR_TABLE_LINKAGE} link takes from the C library: the "
          "toolchain's would be linked in its place")
      endif()
    else()
      pair_table_file_name(path ${entry})
      if(NOT path)
        message(FATAL_ERROR "pair-table: PAIR_TABLE_LINKAGE is ${PAIR_TABLE_LINKAGE}, but the "
          "C library of ${CMAKE_CXX_COMPILER} has no ${entry}, the start file it needs")
      endif()
    endif()
  endblock()
endif()

# The toolchain links such a program with the caller's flags, or configuring
# stops with what the linker said (gold, for one, has rcrt1.o to hand but
# cannot link static-pie).
if(pair_table_static_options AND NOT MSVC)
  block()
    set(dir "${CMAKE_BINARY_DIR}/CMakeFiles/pair-table-linkage")
    file(WRITE "${dir}/probe.cpp" "#include <cstdio>\nint main() { return std::puts(\"1\") < 0; }\n")
    set(compile "")
    if(PAIR_TABLE_LINKAGE STREQUAL "static-pie")
      set(compile -fPIE)
    endif()
    try_compile(linked "${dir}/build" SOURCES "${dir}/probe.cpp" COMPILE_DEFINITIONS ${compile}
      LINK_OPTIONS ${pair_table_static_options} OUTPUT_VARIABLE output NO_CACHE)
    if(NOT linked)
      set(said "")
      string(REPLACE "\n" ";" lines "${output}")
      foreach(line IN LISTS lines)
        if(line MATCHES "(error|unknown|unrecognized|not supported|cannot)")
          string(STRIP "${line}" said)
          break()
        endif()
      endforeach()
      message(FATAL_ERROR "pair-table: PAIR_TABLE_LINKAGE is ${PAIR_TABLE_LINKAGE}, but "
        "${CMAKE_CXX_COMPILER} cannot link such a program with these flags: ${said}\n"
        "Choose a linkage that this toolchain links (a static one needs the static C and "
        "C++ libraries: Debian's libc6-dev and libstdc++-12-dev).")
    endif()
  endblock()
endif()

function(pair_table_link_static target)
  if(PAIR_TABLE_LINKAGE STREQUAL "dynamic")
    return()
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    # CMake's own -pie or -no-pie, which POSITION_INDEPENDENT_CODE would
    # add, would undo -static-pie or contradict -static.
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
    if(PAIR_TABLE_LINKAGE STREQUAL "static-pie")
      target_compile_options(${target} PRIVATE -fPIE)
    endif()
    target_link_options(${target} PRIVATE ${pair_table_static_options})
  endif()
  set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKAGE ${PAIR_TABLE_LINKAGE})
endfunction()
