# What every target of the project gets, and how the shipped program links.
#
# pair_table_target(<target>)
#   C++17 (C11 for C sources) without compiler extensions, high warning
#   levels, source paths kept out of the binaries, the sanitizers on
#   request, and hardening as Debian's dpkg-buildflags would build it, but
#   only where the caller's own flags do not already choose:
#     -fstack-protector-strong (GCC, Clang, MinGW-w64)
#     Linux: -fstack-clash-protection, -D_FORTIFY_SOURCE=2 where the build
#     is optimised and neither the compiler nor the caller defines it,
#     -z relro -z now, PIE
#     Windows: the linker's defaults keep DYNAMIC_BASE, HIGH_ENTROPY_VA and
#     NX_COMPAT; MSVC's defaults add /GS
#
# pair_table_link_static(<target>)
#   With PAIR_TABLE_STATIC on, links <target>'s runtime in, so that the one
#   file runs where nothing has been installed: static-pie on Linux where the
#   toolchain can link it, else plainly static at fixed addresses (and
#   configuring says so). Where it cannot link statically at all,
#   configuring stops. For the shipped program and what must run beside it
#   (the Windows test driver), not for test helpers.
#
# Either way the target's property PAIR_TABLE_LINKAGE says what it got:
# static-pie, static or dynamic.
#
#   PAIR_TABLE_STATIC              off on POSIX systems, where a distribution
#                                  links against the system's libraries; on
#                                  on Windows, where a MinGW-w64 program
#                                  would otherwise need the toolchain's DLLs
#   PAIR_TABLE_LIBC_DIR            a folder holding another libc.a and its
#                                  start files, which a static Linux build
#                                  links instead of the toolchain's
#   PAIR_TABLE_WARNINGS_AS_ERRORS  turns warnings into errors (the presets)
#   PAIR_TABLE_SANITIZE            AddressSanitizer and
#                                  UndefinedBehaviorSanitizer (GCC, Clang)

include_guard(GLOBAL)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

set(pair_table_static_default OFF)
if(WIN32)
  set(pair_table_static_default ON)
endif()
option(PAIR_TABLE_STATIC "Link the program statically, its runtime included"
  ${pair_table_static_default})
set(PAIR_TABLE_LIBC_DIR "" CACHE PATH
  "A folder whose libc.a and start files a static Linux build links instead of the toolchain's")
if(WIN32 AND NOT MSVC AND NOT PAIR_TABLE_STATIC)
  message(FATAL_ERROR "pair-table: a MinGW-w64 build links statically (PAIR_TABLE_STATIC=ON): "
    "linked dynamically, the program would need the toolchain's own DLLs (libssp-0.dll, "
    "libstdc++-6.dll and others) beside it, which neither its package nor its tests provide")
endif()
option(PAIR_TABLE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(PAIR_TABLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(pair_table_linux FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(pair_table_linux TRUE)
  check_pie_supported()
endif()

# The caller's compile and link flags for the build: a hardening flag that
# they already set, or unset, is theirs to keep.
get_property(pair_table_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(pair_table_configs "${CMAKE_BUILD_TYPE}")
if(pair_table_multi_config)
  set(pair_table_configs ${CMAKE_CONFIGURATION_TYPES})
endif()
set(pair_table_caller_flags "${CMAKE_CXX_FLAGS}")
set(pair_table_caller_link_flags "${CMAKE_EXE_LINKER_FLAGS}")
foreach(config IN LISTS pair_table_configs)
  string(TOUPPER "${config}" config)
  string(APPEND pair_table_caller_flags " ${CMAKE_CXX_FLAGS_${config}}")
  string(APPEND pair_table_caller_link_flags " ${CMAKE_EXE_LINKER_FLAGS_${config}}")
endforeach()

# Which configurations optimise, and which of those get _FORTIFY_SOURCE: it
# only checks buffers in an optimised build, and must not be redefined
# where the compiler (some distributions' GCC) or the caller already
# defines it. Each configuration (one with no name, where no build type is
# given) asks the compiler, with the caller's flags for it.
set(pair_table_optimised_configs "")
set(pair_table_fortify_configs "")
if(NOT MSVC)
  set(saved_configuration "${CMAKE_TRY_COMPILE_CONFIGURATION}")
  set(probe_configs "${pair_table_configs}")
  if(probe_configs STREQUAL "")
    set(probe_configs "<none>")
  endif()
  foreach(config IN LISTS probe_configs)
    if(config STREQUAL "<none>")
      # A configuration name with no flags of its own: CMAKE_CXX_FLAGS alone.
      set(CMAKE_TRY_COMPILE_CONFIGURATION PairTableNoBuildType)
      set(upper "")
    else()
      set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
      string(TOUPPER "${config}" upper)
    endif()
    set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    string(MD5 key "${CMAKE_CXX_COMPILER};${config};${flags}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("
#ifndef __OPTIMIZE__
#error not optimised
#endif
int main() { return 0; }" PAIR_TABLE_OPTIMISED_${key})
    check_cxx_source_compiles("
#ifdef _FORTIFY_SOURCE
#error defined
#endif
int main() { return 0; }" PAIR_TABLE_FORTIFY_UNDEFINED_${key})
    unset(CMAKE_REQUIRED_QUIET)
    if(PAIR_TABLE_OPTIMISED_${key})
      list(APPEND pair_table_optimised_configs "${config}")
      if(pair_table_linux AND PAIR_TABLE_FORTIFY_UNDEFINED_${key}
         AND NOT flags MATCHES "_FORTIFY_SOURCE")
        list(APPEND pair_table_fortify_configs "${config}")
      endif()
    endif()
  endforeach()
  set(CMAKE_TRY_COMPILE_CONFIGURATION "${saved_configuration}")
endif()

# GCC's start files and every object carry a .comment section naming the
# compiler, which no program needs; only the linker can drop all of them.
set(pair_table_no_comment "")
if(pair_table_linux AND NOT MSVC)
  set(CMAKE_REQUIRED_LINK_OPTIONS "LINKER:-T,${CMAKE_CURRENT_LIST_DIR}/no-comment.ld")
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("int main() { return 0; }" PAIR_TABLE_CAN_DISCARD_COMMENT)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_QUIET)
  if(PAIR_TABLE_CAN_DISCARD_COMMENT)
    set(pair_table_no_comment "LINKER:-T,${CMAKE_CURRENT_LIST_DIR}/no-comment.ld")
  endif()
endif()

function(pair_table_target target)
  get_target_property(type ${target} TYPE)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    PAIR_TABLE_LINKAGE dynamic)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${PAIR_TABLE_WARNINGS_AS_ERRORS}>:/WX>)
    # MSVC deprecates std::strerror and other standard functions in favour of
    # its own _s variants, which other platforms lack.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    return()
  endif()

  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    $<$<BOOL:${PAIR_TABLE_WARNINGS_AS_ERRORS}>:-Werror>)
  if(NOT pair_table_caller_flags MATCHES "-f(file|debug|macro)-prefix-map=")
    # Two checkouts in different folders build the same bytes.
    target_compile_options(${target} PRIVATE
      "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
  endif()
  if(PAIR_TABLE_SANITIZE)
    set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} PRIVATE ${sanitize})
    target_link_options(${target} PRIVATE ${sanitize})
  endif()

  # MinGW-w64 links its guard, libssp, only when linking is told too.
  if(NOT pair_table_caller_flags MATCHES "-f(no-)?stack-protector")
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_link_options(${target} PRIVATE -fstack-protector-strong)
  endif()
  if(WIN32)
    # PE headers carry a link time unless told not to.
    target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)
  endif()
  if(NOT pair_table_linux)
    return()
  endif()

  if(NOT pair_table_caller_flags MATCHES "-f(no-)?stack-clash-protection")
    target_compile_options(${target} PRIVATE -fstack-clash-protection)
  endif()
  if(pair_table_fortify_configs)
    if(pair_table_multi_config)
      string(REPLACE ";" "," configs "${pair_table_fortify_configs}")
      target_compile_definitions(${target} PRIVATE $<$<CONFIG:${configs}>:_FORTIFY_SOURCE=2>)
    else()
      target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    endif()
  endif()
  if(NOT pair_table_caller_link_flags MATCHES "relro")
    target_link_options(${target} PRIVATE LINKER:-z,relro)
  endif()
  if(NOT pair_table_caller_link_flags MATCHES "-z,? *(now|lazy)")
    target_link_options(${target} PRIVATE LINKER:-z,now)
  endif()
  if(NOT type STREQUAL "STATIC_LIBRARY")
    target_link_options(${target} PRIVATE ${pair_table_no_comment})
  endif()
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  if(type STREQUAL "EXECUTABLE")
    # The C++ driver links libstdc++ and libm whether or not they are used.
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
endfunction()

set(pair_table_probe "#include <cstdio>\nint main() { return std::puts(\"1\") < 0; }")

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
  set(libc_dir "")
  set(probe_suffix "")
  if(pair_table_linux AND PAIR_TABLE_LIBC_DIR)
    set(libc_dir "-B${PAIR_TABLE_LIBC_DIR}/")
    string(MD5 probe_suffix "${PAIR_TABLE_LIBC_DIR}")
    set(probe_suffix "_${probe_suffix}")
  endif()
  set(linkage "")
  if(pair_table_linux)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie ${libc_dir})
    check_cxx_source_compiles("${pair_table_probe}" PAIR_TABLE_CAN_LINK_STATIC_PIE${probe_suffix})
    unset(CMAKE_REQUIRED_FLAGS)
    if(PAIR_TABLE_CAN_LINK_STATIC_PIE${probe_suffix})
      set(linkage static-pie)
    endif()
  endif()
  if(NOT linkage)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static ${libc_dir})
    check_cxx_source_compiles("${pair_table_probe}" PAIR_TABLE_CAN_LINK_STATIC${probe_suffix})
    if(NOT PAIR_TABLE_CAN_LINK_STATIC${probe_suffix})
      message(FATAL_ERROR "pair-table: PAIR_TABLE_STATIC is on, but ${CMAKE_CXX_COMPILER} "
        "cannot link a static program: its static C and C++ libraries (libc.a, libstdc++.a) "
        "are missing. Install them (Debian: libc6-dev, libstdc++-12-dev), or configure with "
        "-DPAIR_TABLE_STATIC=OFF to link dynamically.")
    endif()
    set(linkage static)
    if(pair_table_linux)
      message(STATUS "pair-table: the toolchain cannot link static-pie (no rcrt1.o); "
        "${target} is linked plainly static, at fixed addresses")
    endif()
  endif()
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  target_link_options(${target} PRIVATE ${libc_dir})

  if(linkage STREQUAL "static-pie")
    # Not through POSITION_INDEPENDENT_CODE: CMake's -pie or -no-pie would
    # undo -static-pie.
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
    target_compile_options(${target} PRIVATE -fPIE)
    target_link_options(${target} PRIVATE -static-pie)
  else()
    if(pair_table_linux)
      set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE OFF)
    endif()
    target_link_options(${target} PRIVATE -static)
  endif()
  set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKAGE ${linkage})
endfunction()
