# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# ctest then runs the program under qemu-user (Debian: qemu-user); without it,
# the test command fails and says so.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(pair_table_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${pair_table_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${pair_table_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${pair_table_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PAIR_TABLE_QEMU NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(PAIR_TABLE_QEMU)
  # A dynamically linked build finds its loader and libraries here.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAIR_TABLE_QEMU} -L /usr/${pair_table_triplet})
endif()
