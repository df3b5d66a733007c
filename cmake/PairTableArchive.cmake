# Makes the package of a build folder, as its test package.make does:
# installs the build, stripped, into a staging folder and packs that with
# GNU tar and gzip, zip or dpkg-deb, its members in name order, owned by
# root (a zip names none), dated SOURCE_DATE_EPOCH and with modes 0644 and
# 0755, whatever the file system and the umask, so that the same commit
# makes the same bytes anywhere and with any CMake. CPack does not: its
# archives list members in the file system's order with the staging
# folder's modes, and its .deb counts directories' sizes into
# Installed-Size and writes its control file differently from one CMake
# version to the next.
#
#   cmake -DBUILD=<build folder> -DCONFIG=<config> -DPACKAGE=<file>
#         -DEPOCH=<seconds> [-DTOP=<folder>] [-DCONTROL=<control.in>]
#         -P PairTableArchive.cmake
#
# A .tar.gz or .zip holds one folder, TOP; a .deb's control file is made
# from CONTROL, with its Installed-Size and Depends filled in here.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/untranslated.cmake")
# A DESTDIR of the caller's would stage elsewhere.
unset(ENV{DESTDIR})

set(stage "${BUILD}/package-stage")
set(root "${stage}/${TOP}")
set(prefix "${root}")
if(PACKAGE MATCHES "\\.deb$")
  set(root "${stage}/root")
  set(prefix "${root}/usr")
endif()
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${root}")
# The tools' temporary files (dpkg-deb's) stay in the build folder, beside
# what is packed.
set(tmp "${stage}/tmp")
file(MAKE_DIRECTORY "${tmp}")
# What the install stages is what its manifest lists; the manifest, a
# user's record of their own install, is put back as it was.
set(manifest "${BUILD}/install_manifest.txt")
if(EXISTS "${manifest}")
  file(READ "${manifest}" saved_manifest)
endif()
# strip writes a PE file's header date afresh: the time it runs, unless
# SOURCE_DATE_EPOCH says otherwise.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${EPOCH} --
  "${CMAKE_COMMAND}" --install "${BUILD}" --config "${CONFIG}" --prefix "${prefix}" --strip
  RESULT_VARIABLE status)
set(staged "")
if(status STREQUAL "0")
  file(STRINGS "${manifest}" staged ENCODING UTF-8)
endif()
if(DEFINED saved_manifest)
  file(WRITE "${manifest}" "${saved_manifest}")
else()
  file(REMOVE "${manifest}")
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "cmake --install ${BUILD} failed (${status})")
endif()

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
macro(tool variable)
  find_program(${variable} NAMES ${ARGN} REQUIRED)
endmacro()

# The staged files, below the package's root, in name order, and every
# folder above them (a path of its own, "x/"), below the root.
set(files "")
set(folders "")
foreach(path IN LISTS staged)
  file(RELATIVE_PATH file "${root}" "${path}")
  list(APPEND files "${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  while(folder)
    list(APPEND folders "${folder}/")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
set(entries ${files} ${folders})
list(SORT files)
list(SORT entries)

# Readable by all, written by the owner alone, executable where it was.
set(normal_modes "u+rwX,go+rX,go-w")
tool(chmod chmod)
tool(touch touch)
run("${chmod}" -R "${normal_modes}" "${root}")

if(PACKAGE MATCHES "\\.deb$")
  # dpkg-gencontrol's rule: a file counts its size in KiB, rounded up; any
  # other entry, a folder included, 1 KiB, the root and DEBIAN too.
  set(installed_size 2)
  foreach(entry IN LISTS entries)
    set(bytes 1)
    if(NOT entry MATCHES "/$")
      file(SIZE "${root}/${entry}" bytes)
    endif()
    math(EXPR installed_size "${installed_size} + (${bytes} + 1023) / 1024")
  endforeach()
  # dpkg-shlibdeps reads a debian/control, which may be empty, and knows a
  # package's files by the DEBIAN folder above them.
  tool(shlibdeps dpkg-shlibdeps)
  file(WRITE "${stage}/debian/control" "")
  file(MAKE_DIRECTORY "${root}/DEBIAN")
  execute_process(
    COMMAND "${shlibdeps}" -O
      root/usr/bin/pair-table
    WORKING_DIRECTORY "${stage}" OUTPUT_VARIABLE depends COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*)\n?$" "\\1" depends "${depends}")
  file(READ "${CONTROL}" control)
  string(CONFIGURE "${control}" control @ONLY)
  set(md5sums "")
  foreach(file IN LISTS files)
    file(MD5 "${root}/${file}" md5)
    string(APPEND md5sums "${md5}  ${file}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/control" "${control}")
  file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
  run("${chmod}" -R "${normal_modes}" "${root}/DEBIAN")
  set(dated "${root}" "${root}/DEBIAN" "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums")
  foreach(entry IN LISTS entries)
    list(APPEND dated "${root}/${entry}")
  endforeach()
  run("${touch}" -h -d @${EPOCH} ${dated})
  tool(dpkg_deb dpkg-deb)
  run("${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${EPOCH} "TMPDIR=${tmp}" --
    "${dpkg_deb}" --root-owner-group -Zxz --build "${root}" "${PACKAGE}")
elseif(PACKAGE MATCHES "\\.zip$")
  list(TRANSFORM files PREPEND "${TOP}/")
  run("${touch}" -d @${EPOCH} ${files})
  # zip stores local times; -X leaves out owners and extra times.
  tool(zip zip)
  run("${CMAKE_COMMAND}" -E env TZ=UTC -- "${zip}" -X -q -9 "${TOP}.zip" ${files})
  file(RENAME "${stage}/${TOP}.zip" "${PACKAGE}")
else()
  tool(tar gtar tar)
  tool(gzip gzip)
  run("${tar}" --create --file "${TOP}.tar" --format=gnu --sort=name --owner=0 --group=0
    --numeric-owner --mtime=@${EPOCH} "--mode=${normal_modes}" "${TOP}")
  run("${gzip}" -9nf "${TOP}.tar")
  file(RENAME "${stage}/${TOP}.tar.gz" "${PACKAGE}")
endif()
message(STATUS "pair-table: made ${PACKAGE}")
