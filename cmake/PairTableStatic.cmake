# pair_table_link_statically(<target>)
#
# With PAIR_TABLE_STATIC on, links <target> with its C++ runtime built in, so
# that the one file runs without libstdc++ (or, on Windows, without
# libstdc++-6.dll and the MinGW DLLs) on the user's machine. Where the
# toolchain lacks the static libraries, it says so and links as usual.

option(PAIR_TABLE_STATIC "Link executables statically, C++ runtime included, where possible" ON)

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
      check_cxx_source_compiles(
        "#include <iostream>\nint main() { std::cout << 1 << std::endl; }"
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
  set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKED_STATICALLY ${linked_statically})
endfunction()
