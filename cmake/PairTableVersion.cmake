# The version that the tree's packages and documents name, from
# CHANGELOG.md: the version VERSION (the project's) where its section
# [Unreleased] holds no entries, else a snapshot that names its commit,
# VERSION+git.<commit's date>.<commit>, which dpkg sorts after VERSION and
# before any later one, so that it cannot pass for the release. Included by
# CMakeLists.txt after project(); scripts/release runs it to learn the
# version before it builds anything, which it prints:
#
#   cmake -DSOURCE=<sources> -DVERSION=<project version> -P cmake/PairTableVersion.cmake
#
# The commit is git's, or in a source archive the one git archive wrote
# into cmake/source-commit; a tree that has neither names no commit, and a
# snapshot of it is VERSION+unreleased. Sets:
#
#   PAIR_TABLE_VERSION        the version
#   PAIR_TABLE_SNAPSHOT       ON where [Unreleased] holds entries
#   PAIR_TABLE_RELEASE_DATE   YYYY-MM-DD: VERSION's entry's date, or a
#                             snapshot's commit's (where it has none, the
#                             newest entry's)
#   pair_table_commit_epoch   the commit's time, or empty
#   pair_table_git_missing    ON in a git checkout where git was not found
#   pair_table_entries        how many entries CHANGELOG.md has, [Unreleased]
#                             with entries as the first; for each, numbered
#                             from 0, pair_table_entry_<n>_version, _date
#                             (empty for [Unreleased]) and _items (its
#                             items, a "- " each, continued on lines that
#                             start with two spaces, as written)

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25...4.3)
  set(pair_table_source "${SOURCE}")
  set(pair_table_numeric "${VERSION}")
else()
  set(pair_table_source "${PROJECT_SOURCE_DIR}")
  set(pair_table_numeric "${PROJECT_VERSION}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${pair_table_source}/CHANGELOG.md")
endif()

file(STRINGS "${pair_table_source}/CHANGELOG.md" pair_table_lines ENCODING UTF-8)
set(pair_table_entries 0)
set(pair_table_entry -1)
foreach(line IN LISTS pair_table_lines)
  if(line MATCHES "^## \\[(Unreleased|[0-9]+\\.[0-9]+\\.[0-9]+)\\]( - ([0-9]+-[0-9]+-[0-9]+))?$")
    # An [Unreleased] that holds nothing is no entry: the next takes its place.
    if(NOT (pair_table_entry EQUAL 0 AND pair_table_entry_0_version STREQUAL "Unreleased"
            AND pair_table_entry_0_items STREQUAL ""))
      set(pair_table_entry ${pair_table_entries})
      math(EXPR pair_table_entries "${pair_table_entries} + 1")
    endif()
    set(pair_table_entry_${pair_table_entry}_version "${CMAKE_MATCH_1}")
    set(pair_table_entry_${pair_table_entry}_date "${CMAKE_MATCH_3}")
    set(pair_table_entry_${pair_table_entry}_items "")
  elseif(line MATCHES "^## ")
    message(FATAL_ERROR "pair-table: CHANGELOG.md: a version's heading is \"## [<version>] - "
      "<YYYY-MM-DD>\" or \"## [Unreleased]\", not \"${line}\"")
  elseif(pair_table_entry GREATER_EQUAL 0 AND line MATCHES "^(- |  )")
    string(APPEND pair_table_entry_${pair_table_entry}_items "${line}\n")
  endif()
endforeach()
set(PAIR_TABLE_SNAPSHOT OFF)
set(pair_table_newest 0)
if(pair_table_entries GREATER 0 AND pair_table_entry_0_version STREQUAL "Unreleased"
   AND NOT pair_table_entry_0_items STREQUAL "")
  set(PAIR_TABLE_SNAPSHOT ON)
  set(pair_table_newest 1)
endif()
if(pair_table_entries LESS_EQUAL pair_table_newest
   OR NOT pair_table_entry_${pair_table_newest}_version STREQUAL pair_table_numeric
   OR pair_table_entry_${pair_table_newest}_items STREQUAL "")
  message(FATAL_ERROR "pair-table: the newest version in CHANGELOG.md is not ${pair_table_numeric}, "
    "the project's: give it an entry \"## [${pair_table_numeric}] - <YYYY-MM-DD>\" with its changes")
endif()

# The commit: its time and its name.
set(pair_table_commit_epoch "")
set(pair_table_commit "")
set(pair_table_git_missing OFF)
set(pair_table_said "")
if(EXISTS "${pair_table_source}/.git")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 "--format=%ct %H"
      WORKING_DIRECTORY "${pair_table_source}"
      OUTPUT_VARIABLE pair_table_said OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  else()
    set(pair_table_git_missing ON)
  endif()
endif()
if(NOT pair_table_said MATCHES "^[0-9]+ [0-9a-f]+$")
  file(READ "${pair_table_source}/cmake/source-commit" pair_table_said)
  string(STRIP "${pair_table_said}" pair_table_said)
endif()
if(pair_table_said MATCHES "^([0-9]+) ([0-9a-f]+)$")
  set(pair_table_commit_epoch "${CMAKE_MATCH_1}")
  string(SUBSTRING "${CMAKE_MATCH_2}" 0 12 pair_table_commit)
endif()

# string(TIMESTAMP) formats SOURCE_DATE_EPOCH, where it is set.
set(pair_table_caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(PAIR_TABLE_VERSION "${pair_table_numeric}")
set(PAIR_TABLE_RELEASE_DATE "${pair_table_entry_${pair_table_newest}_date}")
if(PAIR_TABLE_SNAPSHOT AND pair_table_commit)
  set(ENV{SOURCE_DATE_EPOCH} "${pair_table_commit_epoch}")
  string(TIMESTAMP PAIR_TABLE_RELEASE_DATE "%Y-%m-%d" UTC)
  string(TIMESTAMP pair_table_day "%Y%m%d" UTC)
  set(PAIR_TABLE_VERSION "${pair_table_numeric}+git.${pair_table_day}.${pair_table_commit}")
elseif(PAIR_TABLE_SNAPSHOT)
  set(PAIR_TABLE_VERSION "${pair_table_numeric}+unreleased")
endif()
set(pair_table_entry_0_version "${PAIR_TABLE_VERSION}")
set(ENV{SOURCE_DATE_EPOCH} "${pair_table_caller_epoch}")
if(pair_table_caller_epoch STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${PAIR_TABLE_VERSION}")
endif()
