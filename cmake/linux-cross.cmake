# Cross build for another Linux machine with one of Debian's cross compilers,
# named by its GNU triplet:
#   cmake -S . -B build-arm64 --toolchain cmake/linux-cross.cmake \
#     -DPAIR_TABLE_CROSS_TRIPLET=aarch64-linux-gnu
# ctest then runs the program under qemu-user (Debian: qemu-user), as
# qemu-<PAIR_TABLE_CROSS_QEMU>, by default the triplet's first word (give
# i386 for i686, ppc64le for powerpc64le); without it, the test command
# fails and says so.

if(NOT PAIR_TABLE_CROSS_TRIPLET)
  message(FATAL_ERROR "cmake/linux-cross.cmake needs -DPAIR_TABLE_CROSS_TRIPLET=<triplet>, "
    "such as aarch64-linux-gnu")
endif()
if(NOT PAIR_TABLE_CROSS_QEMU)
  string(REGEX REPLACE "-.*" "" PAIR_TABLE_CROSS_QEMU "${PAIR_TABLE_CROSS_TRIPLET}")
endif()
# try_compile reads this file again, in projects of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAIR_TABLE_CROSS_TRIPLET PAIR_TABLE_CROSS_QEMU)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${PAIR_TABLE_CROSS_TRIPLET}")

set(CMAKE_C_COMPILER ${PAIR_TABLE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PAIR_TABLE_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${PAIR_TABLE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PAIR_TABLE_QEMU NAMES qemu-${PAIR_TABLE_CROSS_QEMU} qemu-${PAIR_TABLE_CROSS_QEMU}-static
  NO_CMAKE_FIND_ROOT_PATH)
if(PAIR_TABLE_QEMU)
  # A dynamically linked build finds its loader and libraries here.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PAIR_TABLE_QEMU} -L /usr/${PAIR_TABLE_CROSS_TRIPLET})
endif()
