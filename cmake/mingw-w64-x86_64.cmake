# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads):
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
# ctest then runs the .exe under Wine (Debian: wine64); without it, the test
# command fails and says so.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(pair_table_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${pair_table_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pair_table_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${pair_table_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${pair_table_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package keeps its loader and server off PATH.
find_program(PAIR_TABLE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(PAIR_TABLE_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
# The tests share one wineserver, so they need both.
if(PAIR_TABLE_WINE AND PAIR_TABLE_WINESERVER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAIR_TABLE_WINE})
endif()
