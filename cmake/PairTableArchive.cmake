# Run by cpack right after it has made a .tar.gz or .zip: makes the archive
# again from the same staging folder, with its members in name order, owned
# by root, dated SOURCE_DATE_EPOCH and with normal modes, so that the same
# commit makes the same bytes anywhere. cpack's own archive lists members in
# the file system's directory order and carries the staging folder's owner.
#
# Needs GNU tar and gzip, and zip for a .zip; without them cpack's archive
# stays as it is.

find_program(PAIR_TABLE_TAR NAMES gtar tar)
find_program(PAIR_TABLE_GZIP gzip)
find_program(PAIR_TABLE_ZIP zip)
find_program(PAIR_TABLE_TOUCH touch)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
get_filename_component(stage "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${stage}" RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${ARGN}: ${status}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$" AND PAIR_TABLE_TAR AND PAIR_TABLE_GZIP)
    run("${PAIR_TABLE_TAR}" --create --file "${top}.tar" --format=gnu --sort=name
      --owner=0 --group=0 --numeric-owner --mtime=@${epoch} "--mode=u+rwX,go+rX,go-w" "${top}")
    run("${PAIR_TABLE_GZIP}" -9nf "${top}.tar")
    file(RENAME "${stage}/${top}.tar.gz" "${package}")
  elseif(package MATCHES "\\.zip$" AND PAIR_TABLE_ZIP AND PAIR_TABLE_TOUCH)
    file(GLOB_RECURSE members RELATIVE "${stage}" "${stage}/${top}/*")
    list(SORT members)
    run("${PAIR_TABLE_TOUCH}" -d @${epoch} ${members})
    file(REMOVE "${package}")
    # zip stores local times; -X leaves out owners and extra times.
    run("${CMAKE_COMMAND}" -E env TZ=UTC "${PAIR_TABLE_ZIP}" -X -q -9 "${package}" ${members})
  else()
    message(STATUS "pair-table: ${package} left as cpack made it")
  endif()
endforeach()
