# pair_table_target(<target>)
#
# What every target of the project gets: C++17 without compiler extensions,
# high warning levels, source paths kept out of the binaries and, on
# request, the sanitizers.
#
#   PAIR_TABLE_WARNINGS_AS_ERRORS  turns warnings into errors (CI sets it)
#   PAIR_TABLE_SANITIZE            builds with AddressSanitizer and
#                                  UndefinedBehaviorSanitizer (GCC, Clang)

option(PAIR_TABLE_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(PAIR_TABLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

function(pair_table_target target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${PAIR_TABLE_WARNINGS_AS_ERRORS}>:/WX>)
    # MSVC deprecates std::strerror and other standard functions in favour of
    # its own _s variants, which other platforms lack.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    return()
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wshadow
    $<$<BOOL:${PAIR_TABLE_WARNINGS_AS_ERRORS}>:-Werror>
    # Two checkouts in different folders build the same bytes.
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
  if(PAIR_TABLE_SANITIZE)
    set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} PRIVATE ${sanitize})
    target_link_options(${target} PRIVATE ${sanitize})
  endif()
  if(WIN32)
    # PE headers carry a link time unless told not to.
    target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp)
  endif()
endfunction()
