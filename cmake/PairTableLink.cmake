# pair_table_link(<target>)
#
# Links <target> as the program is shipped: hardened as Debian's
# dpkg-buildflags would build it and, with PAIR_TABLE_STATIC on, with its
# runtime built in, so that the one file runs on a machine where nothing has
# been installed (on Windows, without libstdc++-6.dll and the MinGW DLLs).
#
#   Linux    -fstack-protector-strong, -fstack-clash-protection,
#            -D_FORTIFY_SOURCE=2 (optimised builds), -z relro -z now, PIE;
#            a static build is static-pie where the toolchain can link one,
#            else plainly static, and configuring says so
#   Windows  -fstack-protector-strong; the linker's defaults keep
#            DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT
#
# Where the toolchain lacks the static libraries, configuring says so and the
# target links as usual, needing only the shared libraries it calls into.
# The target's properties PAIR_TABLE_LINKED_STATICALLY and
# PAIR_TABLE_POSITION_INDEPENDENT tell what came of it.

include(CheckCXXSourceCompiles)
include(CheckPIESupported)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  check_pie_supported()
endif()

option(PAIR_TABLE_STATIC "Link executables statically, runtime included, where possible" ON)

set(pair_table_probe "#include <cstdio>\nint main() { return std::puts(\"1\") < 0; }")

function(pair_table_link target)
  set(linked_statically FALSE)
  set(position_independent FALSE)
  if(MSVC)
    # /DYNAMICBASE, /HIGHENTROPYVA, /NXCOMPAT and /GS are MSVC's defaults.
    if(PAIR_TABLE_STATIC)
      set_property(TARGET ${target} PROPERTY
        MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
      set(linked_statically TRUE)
    endif()
    set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKED_STATICALLY ${linked_statically})
    return()
  endif()

  # MinGW-w64 links its guard, libssp, only when linking is told too.
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  target_link_options(${target} PRIVATE -fstack-protector-strong)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_compile_options(${target} PRIVATE -fstack-clash-protection
      # Only an optimised build can check buffer sizes; a Debug build would
      # warn that it cannot.
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endif()

  if(PAIR_TABLE_STATIC)
    set(static_flag -static)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
      set(CMAKE_REQUIRED_FLAGS -fPIE)
      set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
      check_cxx_source_compiles("${pair_table_probe}" PAIR_TABLE_CAN_LINK_STATIC_PIE)
      if(PAIR_TABLE_CAN_LINK_STATIC_PIE)
        set(static_flag -static-pie)
      else()
        message(STATUS "pair-table: the toolchain cannot link static-pie (no rcrt1.o?); "
          "${target} is linked plainly static, at fixed addresses")
      endif()
      unset(CMAKE_REQUIRED_FLAGS)
    endif()
    if(NOT static_flag STREQUAL "-static-pie")
      set(CMAKE_REQUIRED_LINK_OPTIONS -static)
      check_cxx_source_compiles("${pair_table_probe}" PAIR_TABLE_CAN_LINK_STATIC)
      if(NOT PAIR_TABLE_CAN_LINK_STATIC)
        set(static_flag "")
        message(WARNING "pair-table: the toolchain cannot link statically "
          "(static libraries missing?); linking ${target} dynamically.")
      endif()
    endif()
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(static_flag)
      # Not through POSITION_INDEPENDENT_CODE: CMake's -pie or -no-pie
      # would undo -static-pie.
      if(static_flag STREQUAL "-static-pie")
        target_compile_options(${target} PRIVATE -fPIE)
        set(position_independent TRUE)
      endif()
      target_link_options(${target} PRIVATE ${static_flag})
      set(linked_statically TRUE)
    endif()
  endif()

  if(NOT linked_statically AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    set(position_independent TRUE)
    # The C++ driver links libstdc++ and libm whether or not they are used.
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
  set_target_properties(${target} PROPERTIES
    PAIR_TABLE_LINKED_STATICALLY ${linked_statically}
    PAIR_TABLE_POSITION_INDEPENDENT ${position_independent})
endfunction()
