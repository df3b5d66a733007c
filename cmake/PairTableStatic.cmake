# pair_table_link_statically(<target>)
#
# With PAIR_TABLE_STATIC on, links <target> with its runtime built in, so
# that the one file runs on a machine where nothing has been installed (on
# Windows, without libstdc++-6.dll and the MinGW DLLs). Where the toolchain
# lacks the static libraries, it says so and links as usual. Linked as usual,
# the target needs only the shared libraries it calls into.

option(PAIR_TABLE_STATIC "Link executables statically, runtime included, where possible" ON)

function(pair_table_link_statically target)
  set(linked_statically FALSE)
  if(PAIR_TABLE_STATIC)
    if(MSVC)
      set_property(TARGET ${target} PROPERTY
        MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
      set(linked_statically TRUE)
    else()
      include(CheckCXXSourceCompiles)
      set(CMAKE_REQUIRED_LINK_OPTIONS -static)
      check_cxx_source_compiles("#include <cstdio>\nint main() { return std::puts(\"1\") < 0; }"
        PAIR_TABLE_CAN_LINK_STATIC)
      if(PAIR_TABLE_CAN_LINK_STATIC)
        target_link_options(${target} PRIVATE -static)
        set(linked_statically TRUE)
      else()
        message(WARNING "pair-table: the toolchain cannot link statically "
          "(static libraries missing?); linking ${target} dynamically.")
      endif()
    endif()
  endif()
  if(NOT linked_statically AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
    # The C++ driver links libstdc++ and libm whether or not they are used.
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
  set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKED_STATICALLY ${linked_statically})
endfunction()
