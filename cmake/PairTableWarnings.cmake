# pair_table_enable_warnings(<target>)
#
# High warning levels for one target; PAIR_TABLE_WARNINGS_AS_ERRORS (CI sets
# it) turns them into errors.

option(PAIR_TABLE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(pair_table_enable_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${PAIR_TABLE_WARNINGS_AS_ERRORS}>:/WX>)
    # MSVC deprecates std::strerror and other standard functions in favour of
    # its own _s variants, which other platforms lack.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wshadow
      $<$<BOOL:${PAIR_TABLE_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()
