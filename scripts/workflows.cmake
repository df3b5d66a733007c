# Lists the configure presets of CMakePresets.json that carry the vendor
# field "pair-table", each of which has a workflow preset of its name: one
# line each, the preset's name and then the Debian packages its workflow
# needs. With -DRELEASE=ON, only the release's (those marked "release":
# true), in the file's order. scripts/release and .ci/run read the targets
# from here, so CMakePresets.json is the one list of them.
#
#   cmake [-DRELEASE=ON] -P scripts/workflows.cmake

cmake_minimum_required(VERSION 3.25...4.3)
file(READ "${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json" presets)
string(JSON count LENGTH "${presets}" configurePresets)
set(listed 0)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${presets}" configurePresets ${index} name)
  string(JSON ours ERROR_VARIABLE absent GET "${presets}" configurePresets ${index} vendor pair-table)
  if(absent)
    continue()
  endif()
  string(JSON release ERROR_VARIABLE absent GET "${ours}" release)
  if(absent)
    set(release OFF)
  endif()
  if(RELEASE AND NOT release)
    continue()
  endif()
  set(line "${name}")
  string(JSON packages ERROR_VARIABLE absent LENGTH "${ours}" packages)
  if(absent OR packages EQUAL 0)
    message(FATAL_ERROR "CMakePresets.json: the preset ${name} names no packages")
  endif()
  math(EXPR last_package "${packages} - 1")
  foreach(package RANGE ${last_package})
    string(JSON package GET "${ours}" packages ${package})
    string(APPEND line " ${package}")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${line}")
  math(EXPR listed "${listed} + 1")
endforeach()
if(listed EQUAL 0)
  message(FATAL_ERROR "CMakePresets.json has no configure preset with the vendor field pair-table")
endif()
