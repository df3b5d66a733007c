# Installs the build into a new scratch prefix, as "cmake --install" does
# for a user under umask 077, and checks what it put there: every folder it
# made open to all (mode 0755), exactly EXPECTED (paths under the
# prefix, joined by "|"), no licence file among them (a distribution
# installs licences its own way), every one of them listed in the
# install_manifest.txt that the README's removal reads; and the component
# "licence" alone installs LICENSE. The build's own manifests are left as
# they were.
#
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -DCONFIG=<config>
#         -DEXPECTED=<path>|... -DLICENCE=<path> -P check_install.cmake

# A DESTDIR of the caller's would put the install elsewhere.
unset(ENV{DESTDIR})
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/untranslated.cmake")

function(install_into prefix)
  file(REMOVE_RECURSE "${prefix}")
  set(config "")
  if(CONFIG)
    set(config --config "${CONFIG}")
  endif()
  # Under a strict umask, which must not close the folders that the install
  # makes to other users.
  set(strict_umask "")
  if(CMAKE_HOST_UNIX)
    set(strict_umask sh -c "umask 077 && exec \"$@\"" sh)
  endif()
  # CMake writes the paths it installs as UTF-8.
  execute_process(COMMAND ${strict_umask} "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
    ${config} ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status ENCODING UTF-8)
  if(NOT status STREQUAL "0")
    put_back_manifests()
    message(FATAL_ERROR "cmake --install ${BUILD} ${ARGN} failed (${status}):\n${out}")
  endif()
  # What it put there, from the tree itself, as an archive of it lists its
  # members: a pattern made of the folder's path would read its brackets.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${prefix}.tar" .
    WORKING_DIRECTORY "${prefix}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${prefix}.tar"
    OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${prefix}.tar")
  string(REPLACE "\n" ";" listing "${listing}")
  set(files "")
  foreach(member IN LISTS listing)
    string(REGEX REPLACE "^\\./" "" member "${member}")
    if(NOT member STREQUAL "" AND NOT IS_DIRECTORY "${prefix}/${member}")
      list(APPEND files "${member}")
    endif()
  endforeach()
  list(SORT files)
  set(installed "${files}" PARENT_SCOPE)
  if(CMAKE_HOST_UNIX)
    execute_process(COMMAND find "${prefix}" -type d ! -perm 0755
      OUTPUT_VARIABLE closed RESULT_VARIABLE status)
    if(NOT status STREQUAL "0" OR NOT closed STREQUAL "")
      put_back_manifests()
      message(FATAL_ERROR "under umask 077, cmake --install ${ARGN} made folders whose mode is "
        "not 0755 (${status}):\n${closed}")
    endif()
  endif()
endfunction()

function(same what got wanted)
  if(NOT got STREQUAL wanted)
    list(JOIN got "\n  " got)
    list(JOIN wanted "\n  " wanted)
    put_back_manifests()
    message(FATAL_ERROR "${what}:\n  ${got}\nexpected:\n  ${wanted}")
  endif()
endfunction()

# The build's own manifests are a user's record of their install, which
# the README's removal reads: they are put back as they were.
set(manifests install_manifest.txt install_manifest_licence.txt)
foreach(manifest IN LISTS manifests)
  if(EXISTS "${BUILD}/${manifest}")
    file(READ "${BUILD}/${manifest}" saved_${manifest})
  endif()
endforeach()
macro(put_back_manifests)
  foreach(manifest IN LISTS manifests)
    if(DEFINED saved_${manifest})
      file(WRITE "${BUILD}/${manifest}" "${saved_${manifest}}")
    else()
      file(REMOVE "${BUILD}/${manifest}")
    endif()
  endforeach()
endmacro()

string(REPLACE "|" ";" EXPECTED "${EXPECTED}")
list(SORT EXPECTED)
install_into("${PREFIX}/plain")
same("cmake --install put into the prefix" "${installed}" "${EXPECTED}")
foreach(file IN LISTS installed)
  if(file MATCHES "(^|/)(LICEN[CS]E|COPYING)[^/]*$")
    put_back_manifests()
    message(FATAL_ERROR "a plain install puts a licence file in place: ${file}")
  endif()
endforeach()

# What the README's removal (xargs rm < install_manifest.txt) removes.
file(STRINGS "${BUILD}/install_manifest.txt" manifest ENCODING UTF-8)
set(listed "")
foreach(path IN LISTS manifest)
  file(RELATIVE_PATH path "${PREFIX}/plain" "${path}")
  list(APPEND listed "${path}")
endforeach()
list(SORT listed)
same("install_manifest.txt lists" "${listed}" "${installed}")

install_into("${PREFIX}/licence" --component licence)
same("the component licence installs" "${installed}" "${LICENCE}")
put_back_manifests()
list(JOIN listed "\n  " listed)
message(STATUS "cmake --install installs, and install_manifest.txt lists:\n  ${listed}")
