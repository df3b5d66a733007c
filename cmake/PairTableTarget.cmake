# What every target of the project gets, and how the shipped program links.
#
# pair_table_target(<target>)
#   C++17 (C11 for C sources) at least, without compiler extensions
#   (/permissive- with MSVC): a minimum, so that a caller's
#   CMAKE_CXX_STANDARD or -std= of a later level wins. High warning levels
#   and, on request, the sanitizers.
#   Nothing more: hardening, PIE, path mapping and warnings as errors are
#   flags of the caller's, which the hidden presets in CMakePresets.json
#   choose for the releases and a distribution chooses for its package.
#   Executables on Linux are linked --as-needed, since the C++ driver names
#   libstdc++ and libm whether or not they are used.
#
# pair_table_link_static(<target>)
#   Links <target> as PAIR_TABLE_LINKAGE says, which configuring has
#   checked the toolchain can link (it stops, saying why, where it cannot),
#   and sets the target's property PAIR_TABLE_LINKAGE to it. For the
#   shipped program and what must run beside it (the Windows test driver);
#   test helpers stay dynamic. A static Linux program is compiled against
#   musl's headers and linked with musl, Debian's musl-dev for the target
#   (where Debian has none, scripts/install-musl-dev builds it): static
#   glibc owes its source to whoever gets the program, and costs a static
#   program most of its start-up. The program needs no C++ runtime library,
#   only libstdc++'s headers, which are made for glibc; the shim in
#   cmake/musl/ gives them the one macro of glibc's they ask for. What a
#   link takes beyond that, the notices test finds.
#
#   PAIR_TABLE_LINKAGE   dynamic, the default on POSIX systems, where a
#                        distribution links against the system's libraries;
#                        static, the runtime linked in at fixed addresses,
#                        the default (and a must with MinGW-w64) on Windows;
#                        or static-pie, on Linux; static on Linux is musl
#   PAIR_TABLE_STATIC    the older spelling: ON sets PAIR_TABLE_LINKAGE to
#                        static where it was dynamic, OFF to dynamic
#   PAIR_TABLE_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
#                        (GCC, Clang)

include_guard(GLOBAL)
include(CheckPIESupported)

set(pair_table_linux FALSE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(pair_table_linux TRUE)
endif()

set(pair_table_linkage_default dynamic)
if(WIN32)
  set(pair_table_linkage_default static)
endif()
set(PAIR_TABLE_LINKAGE ${pair_table_linkage_default} CACHE STRING
  "How the program links: dynamic, static or static-pie (Linux)")
set_property(CACHE PAIR_TABLE_LINKAGE PROPERTY STRINGS dynamic static static-pie)
if(DEFINED PAIR_TABLE_STATIC)
  if(NOT PAIR_TABLE_STATIC)
    set_property(CACHE PAIR_TABLE_LINKAGE PROPERTY VALUE dynamic)
  elseif(PAIR_TABLE_LINKAGE STREQUAL "dynamic")
    set_property(CACHE PAIR_TABLE_LINKAGE PROPERTY VALUE static)
  endif()
  unset(PAIR_TABLE_STATIC CACHE)
  unset(PAIR_TABLE_STATIC)
endif()
option(PAIR_TABLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NOT PAIR_TABLE_LINKAGE MATCHES "^(dynamic|static|static-pie)$")
  message(FATAL_ERROR "pair-table: PAIR_TABLE_LINKAGE is dynamic, static or static-pie, "
    "not '${PAIR_TABLE_LINKAGE}'")
elseif(PAIR_TABLE_LINKAGE STREQUAL "static-pie" AND (NOT pair_table_linux OR MSVC))
  message(FATAL_ERROR "pair-table: static-pie is a Linux linkage; this build is for "
    "${CMAKE_SYSTEM_NAME}: choose static or dynamic")
elseif(WIN32 AND NOT MSVC AND PAIR_TABLE_LINKAGE STREQUAL "dynamic")
  message(FATAL_ERROR "pair-table: a MinGW-w64 build links statically (PAIR_TABLE_LINKAGE=static): "
    "linked dynamically, the program would need the toolchain's libssp-0.dll beside it where "
    "the stack protector is on, and the tests' driver libstdc++-6.dll and libgcc_s_seh-1.dll, "
    "which neither the package nor the tests provide")
endif()

# CMake adds -pie or -no-pie only once it knows that the linker takes them:
# for a caller (or preset) who sets CMAKE_POSITION_INDEPENDENT_CODE.
if(DEFINED CMAKE_POSITION_INDEPENDENT_CODE)
  check_pie_supported()
endif()

function(pair_table_target target)
  get_target_property(type ${target} TYPE)
  target_compile_features(${target} PRIVATE cxx_std_17)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if("C" IN_LIST languages)
    target_compile_features(${target} PRIVATE c_std_11)
  endif()
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF C_EXTENSIONS OFF
    PAIR_TABLE_LINKAGE dynamic)
  # The Windows SDK's windows.h makes min and max macros, which would take
  # std::min and the C++ library's own uses of the names.
  if(WIN32)
    target_compile_definitions(${target} PRIVATE NOMINMAX)
  endif()
  if(MSVC)
    # Without extensions there too: Visual C++ keeps its own (binding a
    # temporary to a non-const reference, say) unless told /permissive-,
    # which new Visual Studio projects are.
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    # MSVC deprecates std::strerror and other standard functions in favour of
    # its own _s variants, which other platforms lack.
    target_compile_definitions(${target} PRIVATE _CRT_SECURE_NO_WARNINGS)
    return()
  endif()

  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
  if(PAIR_TABLE_SANITIZE)
    set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(${target} PRIVATE ${sanitize})
    target_link_options(${target} PRIVATE ${sanitize})
  endif()
  if(pair_table_linux AND type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE LINKER:--as-needed)
  endif()
endfunction()

# A tool whose words are read runs untranslated (glibc 2.36's LANGUAGE
# translates under C.UTF-8 too), and paths in its output stay whole; "--"
# ends the variables, so that a tool's path with a "=" is not one.
set(pair_table_c_locale "${CMAKE_COMMAND}" -E env --unset=LANGUAGE LC_ALL=C.UTF-8 --)

# The compiler as the caller named it: CMake keeps the words after the
# first of a CXX such as "ccache g++" apart, in CMAKE_CXX_COMPILER_ARG1.
separate_arguments(pair_table_cxx UNIX_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
list(PREPEND pair_table_cxx "${CMAKE_CXX_COMPILER}")

# Sets <out> to the real path of the file that the compiler, with the
# caller's flags and <options>, takes for <file>, or to "" where it has none.
function(pair_table_file_name out file)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${pair_table_cxx} ${flags} ${ARGN} -print-file-name=${file}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
    file(REAL_PATH "${path}" path)
  else()
    set(path "")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A static Linux program is musl's: its headers, in place of the C
# library's, and its libc.a and start files, first in the compiler's search,
# for the static links alone, since CMake's own checks link with the
# system's C library. musl applies no read-only relocations to a static
# program (only its dynamic loader does), so the link makes no GNU_RELRO
# header that would claim them.
set(pair_table_static_compile "")
set(pair_table_static_c_compile "")
set(pair_table_static_options "")
set(pair_table_musl_lib "")
if(PAIR_TABLE_LINKAGE STREQUAL "static-pie")
  # Not every GCC links -static-pie without a loader (Debian 12's for ARM
  # and RISC-V make a dynamic program of it): the linker is told too.
  set(pair_table_static_options -static-pie LINKER:-Bstatic,--no-dynamic-linker)
  set(pair_table_static_compile -fPIE)
elseif(PAIR_TABLE_LINKAGE STREQUAL "static")
  set(pair_table_static_options -static)
endif()
set(pair_table_static_c_compile ${pair_table_static_compile})
if(pair_table_linux AND NOT MSVC AND NOT PAIR_TABLE_LINKAGE STREQUAL "dynamic")
  block(SCOPE_FOR VARIABLES PROPAGATE pair_table_static_compile pair_table_static_c_compile
      pair_table_static_options pair_table_musl_lib)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
    # The target as Debian names its folders (x86_64-linux-gnu): GCC says
    # so for the multilib its flags choose (-m32: i386-linux-gnu); Clang,
    # which no longer answers that from version 16 on, names its target
    # triple, flags included, with a vendor and the CPU's own name.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set(question -print-multiarch)
    else()
      set(question -dumpmachine)
    endif()
    execute_process(COMMAND ${pair_table_cxx} ${flags} ${question}
      OUTPUT_VARIABLE target OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^([^-]+)-[^-]+-(linux-.*)$" "\\1-\\2" multiarch "${target}")
    string(REGEX REPLACE "^i[3-6]86-" "i386-" multiarch "${multiarch}")
    string(REGEX REPLACE "^arm[^-]*-" "arm-" multiarch "${multiarch}")
    if(NOT multiarch MATCHES "^[a-z0-9_]+-linux-gnu")
      message(FATAL_ERROR "pair-table: a static Linux program links musl, but "
        "${CMAKE_CXX_COMPILER} names no Debian target (${question} said '${target}')")
    endif()
    string(REPLACE "-gnu" "-musl" musl "${multiarch}")
    if(EXISTS "/usr/lib/${musl}/libc.a" AND EXISTS "/usr/include/${musl}/stdio.h")
      set(pair_table_musl_lib "/usr/lib/${musl}")
      set(include "/usr/include/${musl}")
    else()
      string(REGEX REPLACE "-.*" "" machine "${multiarch}")
      set(architectures x86_64=amd64 aarch64=arm64 arm=armhf i386=i386 riscv64=riscv64
        s390x=s390x powerpc64le=ppc64el)
      list(FILTER architectures INCLUDE REGEX "^${machine}=")
      set(architecture "<architecture>")
      if(architectures)
        string(REGEX REPLACE "^.*=" "" architecture "${architectures}")
      endif()
      message(FATAL_ERROR "pair-table: a static Linux program links musl, which is not "
        "installed for ${musl}: install Debian's musl-dev:${architecture} "
        "(dpkg --add-architecture ${architecture} first, for another machine's), or, as root, "
        "scripts/install-musl-dev ${architecture}, which builds it from Debian's source package "
        "where the Debian release has none; or configure with -DPAIR_TABLE_LINKAGE=dynamic")
    endif()

    # The compiler's own folders that hold no C library's headers: the C++
    # library's, then its own (stddef.h, the intrinsics), around musl's.
    execute_process(COMMAND ${pair_table_c_locale} ${pair_table_cxx} ${flags} -x c++ -E -v -
      INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE said)
    string(REGEX MATCH "search starts here:\n(.*)\nEnd of search list" said "${said}")
    string(REGEX REPLACE "\n +" ";" dirs "${CMAKE_MATCH_1}")
    set(cxx_dirs "")
    foreach(dir IN LISTS dirs)
      string(STRIP "${dir}" dir)
      if(dir MATCHES "/c\\+\\+/v1$")
        message(FATAL_ERROR "pair-table: a static Linux program links musl, and libc++ "
          "(${dir}) is built for glibc, as Debian's libc++.a is: link it dynamically, or "
          "with libstdc++'s headers")
      elseif(dir MATCHES "/c\\+\\+/")
        file(REAL_PATH "${dir}" dir)
        list(APPEND cxx_dirs "-isystem${dir}")
      endif()
    endforeach()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      execute_process(COMMAND ${pair_table_cxx} ${flags} -print-resource-dir
        OUTPUT_VARIABLE own OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      set(own "${own}/include")
    else()
      pair_table_file_name(own include)
    endif()
    if(NOT cxx_dirs OR NOT IS_DIRECTORY "${own}")
      message(FATAL_ERROR "pair-table: ${CMAKE_CXX_COMPILER} shows neither its C++ library's "
        "headers nor its own, which a musl build puts around musl's")
    endif()
    file(REAL_PATH "${own}" own)
    set(shim "${CMAKE_CURRENT_LIST_DIR}/musl")
    list(APPEND pair_table_static_compile -nostdinc ${cxx_dirs} "-isystem${shim}"
      "-isystem${include}" "-isystem${own}")
    list(APPEND pair_table_static_c_compile -nostdinc "-isystem${include}" "-isystem${own}")

    # The start files are musl's, or the program starts as glibc's would:
    # -B puts musl's folder first, but GCC looks in a multilib's own folders
    # (-m32: /usr/lib32) before it.
    set(start_files crt1.o crti.o crtn.o)
    if(PAIR_TABLE_LINKAGE STREQUAL "static-pie")
      set(start_files rcrt1.o crti.o crtn.o)
    endif()
    foreach(file IN LISTS start_files)
      pair_table_file_name(found ${file} "-B${pair_table_musl_lib}/")
      file(REAL_PATH "${pair_table_musl_lib}/${file}" wanted)
      if(NOT found STREQUAL wanted)
        message(FATAL_ERROR "pair-table: a static Linux program starts with musl's ${wanted}, "
          "but ${CMAKE_CXX_COMPILER} with these flags takes '${found}' before it, as GCC does "
          "for a multilib such as -m32: build for that machine with its cross compiler "
          "(cmake/linux-cross.cmake, as the release presets do), or link it dynamically")
      endif()
    endforeach()
    # -B for the start files; -L too, for clang, whose -B finds no library.
    list(APPEND pair_table_static_options "-B${pair_table_musl_lib}/" "-L${pair_table_musl_lib}"
      LINKER:-z,norelro)
  endblock()
endif()

# The release's hardening asks for a program whose addresses are random,
# which on Linux a static one at fixed addresses is not.
if(pair_table_linux AND PAIR_TABLE_HARDENED AND PAIR_TABLE_LINKAGE STREQUAL "static")
  message(FATAL_ERROR "pair-table: PAIR_TABLE_HARDENED promises the release's hardening, whose "
    "programs are position-independent, and PAIR_TABLE_LINKAGE static links one at fixed "
    "addresses: choose static-pie, or leave PAIR_TABLE_HARDENED off")
endif()

function(pair_table_link_static target)
  if(PAIR_TABLE_LINKAGE STREQUAL "dynamic")
    return()
  elseif(MSVC)
    set_property(TARGET ${target} PROPERTY
      MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
  else()
    # CMake's own -pie or -no-pie, which POSITION_INDEPENDENT_CODE would
    # add, would undo -static-pie or contradict -static.
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${pair_table_static_compile}>"
      "$<$<COMPILE_LANGUAGE:C>:${pair_table_static_c_compile}>")
    target_link_options(${target} PRIVATE ${pair_table_static_options})
  endif()
  set_property(TARGET ${target} PROPERTY PAIR_TABLE_LINKAGE ${PAIR_TABLE_LINKAGE})
endfunction()

# pair_table_link_dir(<out> <target>): the folder that <target>'s link runs
# in, Ninja's top build folder or make's of the target, from which the
# linker is told the paths of its own files (the map, a script): below it a
# path holds none of the letters of the folders above, which a link option
# does not keep in every CMake (3.25 escapes a "$" in one twice).
function(pair_table_link_dir out target)
  if(CMAKE_GENERATOR MATCHES "^Ninja")
    set(${out} "${CMAKE_BINARY_DIR}" PARENT_SCOPE)
  else()
    get_target_property(dir ${target} BINARY_DIR)
    set(${out} "${dir}" PARENT_SCOPE)
  endif()
endfunction()

# pair_table_program(<target>): the shipped program, as every target is
# made and as PAIR_TABLE_LINKAGE links it. It raises and catches no
# exceptions: without their tables it needs no C++ runtime, with clang too.
function(pair_table_program target)
  pair_table_target(${target})
  pair_table_link_static(${target})
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE -fno-exceptions)
  endif()
endfunction()

# A static link is tried before anything is built, as the program's will be
# made: the program's own source, built by pair_table_program() in a project
# of its own (cmake/link-probe/) with the caller's compiler, flags, build
# type, link-time optimisation and position-independence. A toolchain or
# flags that cannot link it stop configuring with the linker's words.
if(pair_table_static_options AND NOT MSVC AND NOT PAIR_TABLE_PROBING)
  block()
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    set(config "${CMAKE_BUILD_TYPE}")
    if(multi_config)
      # The configuration the README builds.
      set(config Release)
      if(CMAKE_TRY_COMPILE_CONFIGURATION)
        set(config "${CMAKE_TRY_COMPILE_CONFIGURATION}")
      endif()
      set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
    endif()
    string(TOUPPER "${config}" config)
    set(settings "")
    foreach(name CMAKE_BUILD_TYPE CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_${config}
        CMAKE_EXE_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS_${config}
        CMAKE_INTERPROCEDURAL_OPTIMIZATION CMAKE_INTERPROCEDURAL_OPTIMIZATION_${config}
        CMAKE_POSITION_INDEPENDENT_CODE CMAKE_CXX_STANDARD CMAKE_CXX_EXTENSIONS CMAKE_LINKER_TYPE
        PAIR_TABLE_LINKAGE PAIR_TABLE_SANITIZE)
      if(DEFINED ${name})
        list(APPEND settings "-D${name}=${${name}}")
      endif()
    endforeach()
    try_compile(linked PROJECT pair-table-link-probe
      SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/link-probe"
      BINARY_DIR "${CMAKE_BINARY_DIR}/CMakeFiles/pair-table-link-probe"
      CMAKE_FLAGS ${settings} OUTPUT_VARIABLE output NO_CACHE)
    if(NOT linked)
      # The linker's first complaint, and what it took code from that musl
      # cannot serve: a library of the toolchain's that is built for glibc.
      set(said "")
      string(REPLACE "\n" ";" lines "${output}")
      foreach(line IN LISTS lines)
        if(line MATCHES "(undefined reference|error|cannot|unknown|unrecognized|not supported)")
          string(STRIP "${line}" said)
          break()
        endif()
      endforeach()
      string(REGEX MATCHALL "[^ /():]+\\.a\\([^ ()]+\\)" members "${output}")
      list(TRANSFORM members REPLACE "\\(.*$" "")
      list(REMOVE_DUPLICATES members)
      list(FILTER members EXCLUDE REGEX "^lib(c|gcc|gcc_eh)\\.a$")
      set(why "Choose a linkage that this toolchain links.")
      if(members)
        list(JOIN members ", " why)
        string(PREPEND why "It takes code from ")
        string(APPEND why ", which the toolchain builds for glibc, and a static program links "
          "musl: drop what asks for it (")
        if(members MATCHES "libstdc\\+\\+")
          string(APPEND why "the C++ library's own checks, _GLIBCXX_ASSERTIONS or "
            "_GLIBCXX_DEBUG; ")
        endif()
        if(members MATCHES "lib(a|hwa|l|t|ub)san")
          string(APPEND why "a sanitizer that needs its runtime; ")
        endif()
        string(APPEND why "or link dynamically, -DPAIR_TABLE_LINKAGE=dynamic).")
      endif()
      message(FATAL_ERROR "pair-table: PAIR_TABLE_LINKAGE is ${PAIR_TABLE_LINKAGE}, but "
        "${CMAKE_CXX_COMPILER} cannot link the program so with these flags: ${said}\n${why}")
    endif()
  endblock()
endif()

