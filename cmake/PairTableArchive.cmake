# Run by cpack right after it has made a package: makes it again from the
# same staging folder, with its members in name order, owned by root, dated
# SOURCE_DATE_EPOCH and with normal modes, so that the same commit makes the
# same bytes anywhere, whatever the file system and the umask; the .deb
# also says Multi-Arch: foreign. cpack's own archives list members in the
# file system's directory order and carry the staging folder's modes; its
# .deb counts directories' sizes into Installed-Size, which differ between
# file systems. No released CMake makes this unneeded: CMake 4.3 sets the
# owners to root, but member order, modes and Installed-Size remain.
#
# Needs GNU tar and gzip for a .tar.gz, zip for a .zip and dpkg-deb for a
# .deb; without them cpack's package stays as it is.

find_program(PAIR_TABLE_TAR NAMES gtar tar)
find_program(PAIR_TABLE_GZIP gzip)
find_program(PAIR_TABLE_ZIP zip)
find_program(PAIR_TABLE_TOUCH touch)
find_program(PAIR_TABLE_DPKG_DEB dpkg-deb)
find_program(PAIR_TABLE_CHMOD chmod)

# Readable by all, written by the owner alone, executable where it was,
# whatever the umask was when the staging folder was made.
set(normal_modes "u+rwX,go+rX,go-w")

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
get_filename_component(stage "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# dpkg-gencontrol's rule: a file counts its size in KiB, rounded up; any
# other entry, a directory included, 1 KiB. It counts the package's root and
# its DEBIAN folder too.
function(installed_size root out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
  set(size 2)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
      math(EXPR size "${size} + 1")
    else()
      file(SIZE "${entry}" bytes)
      math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  set(${out} ${size} PARENT_SCOPE)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$" AND PAIR_TABLE_TAR AND PAIR_TABLE_GZIP)
    run("${PAIR_TABLE_TAR}" --create --file "${top}.tar" --format=gnu --sort=name
      --owner=0 --group=0 --numeric-owner --mtime=@${epoch} "--mode=${normal_modes}" "${top}")
    run("${PAIR_TABLE_GZIP}" -9nf "${top}.tar")
    file(RENAME "${stage}/${top}.tar.gz" "${package}")
  elseif(package MATCHES "\\.zip$" AND PAIR_TABLE_ZIP AND PAIR_TABLE_TOUCH)
    file(GLOB_RECURSE members RELATIVE "${stage}" "${stage}/${top}/*")
    list(SORT members)
    run("${PAIR_TABLE_TOUCH}" -d @${epoch} ${members})
    file(REMOVE "${package}")
    # zip stores local times; -X leaves out owners and extra times.
    run("${CMAKE_COMMAND}" -E env TZ=UTC "${PAIR_TABLE_ZIP}" -X -q -9 "${package}" ${members})
  elseif(package MATCHES "\\.deb$" AND PAIR_TABLE_DPKG_DEB AND PAIR_TABLE_TOUCH AND PAIR_TABLE_CHMOD)
    set(root "${stage}/deb-root")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}")
    file(COPY "${CPACK_TEMPORARY_DIRECTORY}/usr" DESTINATION "${root}")
    installed_size("${root}" size)
    file(READ "${CPACK_TEMPORARY_DIRECTORY}/control" control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${size}" control "${control}")
    # A program that any architecture's packages may run, as a tool; CPack
    # knows no Multi-Arch field.
    if(NOT control MATCHES "(^|\n)Multi-Arch:")
      string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: foreign\n"
        control "${control}")
    endif()
    file(MAKE_DIRECTORY "${root}/DEBIAN")
    file(WRITE "${root}/DEBIAN/control" "${control}")
    file(COPY_FILE "${CPACK_TEMPORARY_DIRECTORY}/md5sums" "${root}/DEBIAN/md5sums")
    run("${PAIR_TABLE_CHMOD}" -R "${normal_modes}" "${root}")
    file(GLOB_RECURSE members LIST_DIRECTORIES true "${root}/*")
    run("${PAIR_TABLE_TOUCH}" -h -d @${epoch} "${root}" ${members})
    file(REMOVE "${package}")
    run("${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${epoch}
      "${PAIR_TABLE_DPKG_DEB}" --root-owner-group -Zxz --build "${root}" "${package}")
  else()
    message(STATUS "pair-table: ${package} left as cpack made it")
  endif()
endforeach()
