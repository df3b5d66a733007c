# Packages made by "cpack" in a build folder: a .deb and a .tar.gz on Linux,
# a .zip on Windows.

set(PAIR_TABLE_MAINTAINER "pair-table developers <pair-table@example.org>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "pair-table developers")
set(CPACK_PACKAGE_CONTACT "${PAIR_TABLE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "pair-table writes 31 lines to standard output, line k holding k and k + 3, "
  "flushing each line as it goes. It reads no input and ignores its arguments.")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A dynamically linked build depends on the C and C++ runtime packages;
# dpkg-shlibdeps (package dpkg-dev) works them out.
find_program(PAIR_TABLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PAIR_TABLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
