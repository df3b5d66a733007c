# Makes, from the list of release targets in cmake/targets.txt, the files
# that follow from it: CMakePresets.json whole (workflow presets cannot
# inherit, so each target's are written out here), and the tables of targets
# in README.md and CONTRIBUTING.md, between their "targets" markers. Run it
# after changing the list, and commit what it writes:
#
#   cmake -P scripts/generate-targets.cmake
#
# With -DCHECK=ON it writes nothing and fails if any of the files is not as
# it would make it (the dev preset's test targets.in-sync).

cmake_minimum_required(VERSION 3.25)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

file(STRINGS "${root}/cmake/targets.txt" lines ENCODING UTF-8)
set(targets "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  string(REPLACE "|" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 8)
    message(FATAL_ERROR "cmake/targets.txt: not 8 fields: ${line}")
  endif()
  set(names preset archive build qemu linkage machine note packages)
  foreach(name IN LISTS names)
    list(POP_FRONT fields value)
    string(STRIP "${value}" value)
    list(LENGTH targets index)
    set(target_${index}_${name} "${value}")
  endforeach()
  list(APPEND targets ${index})
endforeach()

# JSON objects of the form {"name": ..., ...}, indented as they nest.
function(json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(configure "")
set(build "")
set(test "")
set(workflow "")
# A configure preset, and its build, test and workflow presets.
function(add_preset name display inherits toolchain variables)
  json_string(qname "${name}")
  json_string(qdisplay "${display}")
  set(text "    {\n      \"name\": ${qname},\n      \"inherits\": \"${inherits}\",\n")
  string(APPEND text "      \"displayName\": ${qdisplay}")
  if(toolchain)
    string(APPEND text ",\n      \"toolchainFile\": \"\${sourceDir}/cmake/${toolchain}\"")
  endif()
  if(variables)
    string(APPEND text ",\n      \"cacheVariables\": {\n")
    set(entries "")
    while(variables)
      list(POP_FRONT variables key value)
      json_string(qvalue "${value}")
      if(entries)
        string(APPEND entries ",\n")
      endif()
      string(APPEND entries "        \"${key}\": ${qvalue}")
    endwhile()
    string(APPEND text "${entries}\n      }")
  endif()
  string(APPEND text "\n    }")
  # JSON's brackets would split CMake lists, so these are plain strings.
  set(steps "")
  foreach(type configure build test)
    if(steps)
      string(APPEND steps ",\n")
    endif()
    string(APPEND steps "        {\n          \"type\": \"${type}\",\n          \"name\": ${qname}\n        }")
  endforeach()
  set(separator "")
  if(configure)
    set(separator ",\n")
  endif()
  set(configure "${configure}${separator}${text}" PARENT_SCOPE)
  set(build "${build}${separator}    {\n      \"name\": ${qname},\n      \"configurePreset\": ${qname}\n    }"
    PARENT_SCOPE)
  set(test "${test}${separator}    {\n      \"name\": ${qname},\n      \"inherits\": \"common\",\n      \"configurePreset\": ${qname}\n    }"
    PARENT_SCOPE)
  set(workflow "${workflow}${separator}    {\n      \"name\": ${qname},\n      \"steps\": [\n${steps}\n      ]\n    }"
    PARENT_SCOPE)
endfunction()

add_preset(dev "Development: Debug, warnings as errors, clang-tidy, cppcheck, generated files in sync"
  base "" "CMAKE_BUILD_TYPE;Debug;CMAKE_EXPORT_COMPILE_COMMANDS;ON;CMAKE_CXX_CLANG_TIDY;clang-tidy;PAIR_TABLE_DEVELOPER_CHECKS;ON")
add_preset(sanitize "Clang with AddressSanitizer and UndefinedBehaviorSanitizer"
  base "" "CMAKE_BUILD_TYPE;Debug;CMAKE_CXX_COMPILER;clang++;PAIR_TABLE_SANITIZE;ON")
foreach(index IN LISTS targets)
  set(build_kind "${target_${index}_build}")
  set(variables "PAIR_TABLE_PACKAGE;${target_${index}_archive};PAIR_TABLE_EXPECTED_LINKAGE;${target_${index}_linkage}")
  set(toolchain "")
  if(build_kind STREQUAL "mingw")
    set(toolchain mingw-w64-x86_64.cmake)
    set(how "cross-built, tested under Wine")
  elseif(NOT build_kind STREQUAL "native")
    set(toolchain linux-cross.cmake)
    list(APPEND variables PAIR_TABLE_CROSS_TRIPLET "${build_kind}" PAIR_TABLE_CROSS_QEMU
      "${target_${index}_qemu}")
    set(how "cross-built, tested under qemu-user")
  else()
    set(how "built and tested here")
  endif()
  add_preset("${target_${index}_preset}"
    "Release for ${target_${index}_machine}: ${target_${index}_linkage}, ${how}"
    release "${toolchain}" "${variables}")
endforeach()
add_preset(deb "Debian package: dynamically linked Release build under /usr"
  base "" "CMAKE_BUILD_TYPE;Release;PAIR_TABLE_PACKAGE;deb")

string(CONCAT presets
  "{\n"
  "  \"version\": 6,\n"
  "  \"cmakeMinimumRequired\": {\n    \"major\": 3,\n    \"minor\": 25,\n    \"patch\": 0\n  },\n"
  "  \"configurePresets\": [\n"
  "    {\n      \"name\": \"base\",\n      \"hidden\": true,\n"
  "      \"binaryDir\": \"\${sourceDir}/out/\${presetName}\",\n"
  "      \"cacheVariables\": {\n        \"PAIR_TABLE_WARNINGS_AS_ERRORS\": \"ON\"\n      }\n    },\n"
  "    {\n      \"name\": \"release\",\n      \"hidden\": true,\n      \"inherits\": \"base\",\n"
  "      \"cacheVariables\": {\n        \"CMAKE_BUILD_TYPE\": \"Release\",\n"
  "        \"PAIR_TABLE_STATIC\": \"ON\"\n      }\n    },\n"
  "${configure}\n  ],\n"
  "  \"buildPresets\": [\n${build}\n  ],\n"
  "  \"testPresets\": [\n"
  "    {\n      \"name\": \"common\",\n      \"hidden\": true,\n"
  "      \"output\": {\n        \"outputOnFailure\": true\n      },\n"
  "      \"execution\": {\n        \"noTestsAction\": \"error\"\n      }\n    },\n"
  "${test}\n  ],\n"
  "  \"workflowPresets\": [\n${workflow}\n  ]\n"
  "}\n")

# The tables of the documents.
set(readme "| file | what it holds |\n| --- | --- |\n")
set(contributing "| preset | what it is | needs (Debian packages) |\n| --- | --- | --- |\n")
string(APPEND contributing
  "| `dev` | Debug, warnings as errors, clang-tidy with every compile, cppcheck, a build without strace, the generated files in sync | `cmake g++ clang-tidy cppcheck strace groff-base` |\n"
  "| `sanitize` | clang with AddressSanitizer and UndefinedBehaviorSanitizer | `clang libclang-rt-dev strace` |\n")
foreach(index IN LISTS targets)
  set(archive "${target_${index}_archive}")
  set(machine "${target_${index}_machine}")
  set(linkage "${target_${index}_linkage}")
  set(note "")
  if(NOT target_${index}_note STREQUAL "-")
    set(note ". ${target_${index}_note}")
  endif()
  if(target_${index}_build STREQUAL "mingw")
    string(APPEND readme "| `pair-table-<version>-${archive}.zip` | `pair-table.exe` for ${machine}, which needs only Windows' own DLLs${note} |\n")
    set(how "the `.exe` and its `.zip`, cross-built, tested under Wine")
  else()
    string(APPEND readme "| `pair-table-<version>-${archive}.tar.gz` | a ${linkage} program for ${machine}, and its manual page `pair-table.1`${note} |\n")
    if(target_${index}_build STREQUAL "native")
      set(how "the ${linkage} program and its `.tar.gz`")
    else()
      set(how "the ${linkage} program and its `.tar.gz`, cross-built (`${target_${index}_build}`), tested under `qemu-${target_${index}_qemu}`")
    endif()
  endif()
  string(APPEND contributing "| `${target_${index}_preset}` | ${machine}: ${how} | `${target_${index}_packages}` |\n")
endforeach()
string(APPEND readme
  "| `pair-table_<version>_amd64.deb` | the Debian package, dynamically linked: `/usr/bin/pair-table` and `man pair-table` |\n"
  "| `pair-table-<version>.tar.gz` | the source |\n")
string(APPEND contributing
  "| `deb` | the dynamically linked Debian package | `g++ dpkg-dev lintian devscripts strace` |\n")

# A document with the text between its markers replaced.
function(with_table out file table)
  file(READ "${root}/${file}" text)
  set(begin "<!-- targets: made by scripts/generate-targets.cmake -->\n")
  set(end "<!-- targets: end -->\n")
  string(FIND "${text}" "${begin}" first)
  string(FIND "${text}" "${end}" last)
  if(first EQUAL -1 OR last EQUAL -1 OR last LESS first)
    message(FATAL_ERROR "${file} lacks the markers ${begin} and ${end}")
  endif()
  string(LENGTH "${begin}" length)
  math(EXPR after_begin "${first} + ${length}")
  string(SUBSTRING "${text}" 0 ${after_begin} head)
  string(SUBSTRING "${text}" ${last} -1 tail)
  set(${out} "${head}${table}${tail}" PARENT_SCOPE)
endfunction()

with_table(readme_text README.md "${readme}")
with_table(contributing_text CONTRIBUTING.md "${contributing}")
set(outputs CMakePresets.json presets README.md readme_text CONTRIBUTING.md contributing_text)
set(stale "")
while(outputs)
  list(POP_FRONT outputs file variable)
  file(READ "${root}/${file}" current)
  if(NOT current STREQUAL "${${variable}}")
    list(APPEND stale "${file}")
    if(NOT CHECK)
      file(WRITE "${root}/${file}" "${${variable}}")
      message(STATUS "wrote ${file}")
    endif()
  endif()
endwhile()
if(CHECK AND stale)
  list(JOIN stale ", " stale)
  message(FATAL_ERROR "${stale} not as cmake/targets.txt makes them: "
    "run cmake -P scripts/generate-targets.cmake and commit what it writes")
endif()
