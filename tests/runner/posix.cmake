# How a row's program is started where no Win32 stream is asked for: the
# streams, arguments, environment, signals and limit set up by the host's
# tools, natively or with the emulator (qemu-user, Wine) in front of it.

# posix_obstacle(<out>): why the row cannot be set up here, if it cannot.
function(posix_obstacle out)
  set(${out} "" PARENT_SCOPE)
  # The allocator is built with the tests, not with the program alone.
  if(PRELOAD STREQUAL "failing-malloc" AND NOT EXISTS "${FAILING_MALLOC}")
    set(${out} "the failing allocator ${FAILING_MALLOC} is not built: build all, or the target failing-malloc" PARENT_SCOPE)
    return()
  endif()
  if(STDIN STREQUAL "tty")
    set(ENV{SHELL} /bin/sh)
    execute_process(COMMAND "${SCRIPT}" -q -e -c true /dev/null INPUT_FILE /dev/null
      OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
      set(${out} "script cannot open a pseudo-terminal here (${status}): ${err}" PARENT_SCOPE)
      return()
    endif()
  endif()
  # A descriptor the row closes must be closed as the program starts; a
  # library preloaded into every process (as LD_PRELOAD does) may open a
  # file first, which then takes it. A program of the system's, started the
  # same way, tells.
  if(NOT (LINKAGE STREQUAL "dynamic" OR EMULATOR))
    return()
  endif()
  set(fd 0)
  foreach(stream STDIN STDOUT STDERR)
    if(${stream} STREQUAL "closed")
      execute_process(COMMAND "${BASH}" -c "exec ${fd}<&-\nexec \"$0\" -e /proc/self/fd/${fd}"
        "${TEST}" RESULT_VARIABLE status)
      if(status STREQUAL "0")
        string(CONCAT why "descriptor ${fd} is open in a program started with it closed: "
          "something preloaded into every process (LD_PRELOAD is '$ENV{LD_PRELOAD}') takes it "
          "before main")
        set(${out} "${why}" PARENT_SCOPE)
        return()
      endif()
    endif()
    math(EXPR fd "${fd} + 1")
  endforeach()
endfunction()

# start_posix(): runs the program as the row says, and sets what came of it:
#   status          the exit status, or the signal that ended the run
#   got_out         what reached stdout (hexadecimal), where it is read back
#   got_err         what stderr holds (hexadecimal), where it is a file
#   trace_log       strace's log, where the row is traced
#   trace_stdin, trace_stdout, trace_stderr
#                   the regular expressions that tell each stream's calls
#                   in the log, or nothing where they cannot be told
function(start_posix)
  set(out_file "${scratch}/stdout")
  set(err_file "${scratch}/stderr")
  set(log_file "${scratch}/strace.log")

  # The program is named from its own folder, where it runs, so that no
  # tool takes a "=" in its path for a variable.
  get_filename_component(program_dir "${PROGRAM}" DIRECTORY)
  get_filename_component(program "${PROGRAM}" NAME)
  set(program "./${program}")

  set(arguments "${ARGS}")
  # Arguments too many or too long to write out: COUNTxLENGTH.
  if(ARGS_OF MATCHES "^([0-9]+)x([0-9]+)$")
    string(REPEAT "y" ${CMAKE_MATCH_2} word)
    foreach(index RANGE 1 ${CMAKE_MATCH_1})
      list(APPEND arguments "${word}")
    endforeach()
  endif()

  # The program's environment.
  set(variables "${ENV}")
  set(command "")
  if("-" IN_LIST variables)
    set(command "${ENV_PROGRAM}" -i)
    list(REMOVE_ITEM variables "-")
  endif()
  if(PRELOAD STREQUAL "failing-malloc")
    # Named from where the program runs: the loader splits its list at
    # spaces, and qemu's -E at commas.
    file(RELATIVE_PATH library "${program_dir}" "${FAILING_MALLOC}")
    list(APPEND variables "LD_PRELOAD=./${library}")
  endif()
  set(emulator "${EMULATOR}")
  list(POP_FRONT emulator emulator_program)
  get_filename_component(emulator_name "${emulator_program}" NAME)
  if(variables AND emulator_name MATCHES "^qemu-")
    # qemu-user hands its own environment on to the program, but acts on
    # some of it itself; -E gives the program alone a variable.
    foreach(variable IN LISTS variables)
      list(PREPEND emulator -E "${variable}")
    endforeach()
  elseif(variables AND PLATFORM STREQUAL "windows")
    # Wine hands its own environment on to the program.
    export_variables(${variables})
  elseif(variables AND EMULATOR)
    fail("the emulator ${EMULATOR} cannot give the program an environment of its own")
  elseif(variables)
    if(NOT command)
      set(command "${ENV_PROGRAM}")
    endif()
    list(APPEND command ${variables})
  endif()
  list(APPEND command ${emulator_program} ${emulator} "${program}" ${arguments})

  if(LIMIT MATCHES "^fsize=([0-9]+)$")
    list(PREPEND command "${PRLIMIT}" "--fsize=${CMAKE_MATCH_1}")
  endif()
  # Ignored and blocked signals stay so across exec.
  if(SIGNALS)
    set(options "")
    foreach(signal IN LISTS SIGNALS)
      string(REGEX MATCH "^(ignore|block)=([A-Z]+)$" signal "${signal}")
      list(APPEND options "--${CMAKE_MATCH_1}-signal=${CMAKE_MATCH_2}")
    endforeach()
    list(PREPEND command "${ENV_PROGRAM}" ${options})
  endif()
  set(row_files "${out_file}")
  if(STDERR STREQUAL "file")
    list(APPEND row_files "${err_file}")
  endif()
  trace_command(tracer "${log_file}" ${row_files})
  list(PREPEND command ${tracer})

  # A terminal for stdin and stdout: script runs the command on a new one.
  if(STDIN STREQUAL "tty")
    set(quoted "")
    foreach(word IN LISTS command)
      string(REPLACE "'" "'\\''" word "${word}")
      string(APPEND quoted " '${word}'")
    endforeach()
    set(ENV{SHELL} /bin/sh)
    set(command "${SCRIPT}" -q -e -f -c "exec${quoted}" /dev/null)
  endif()

  # Descriptors that execute_process cannot set up come from a shell that
  # then becomes the command: closed ones, pipes whose reader has gone or
  # that nothing reads, a file already filled.
  set(shell "")
  set(input_file "${null_device}")
  if(STDIN STREQUAL "closed")
    string(APPEND shell "exec 0<&-\n")
  elseif(STDIN STREQUAL "empty")
    file(WRITE "${scratch}/empty" "")
    set(input_file "${scratch}/empty")
  elseif(STDIN STREQUAL "file")
    set(input_file "${UNREAD}")
  elseif(STDIN STREQUAL "pipe")
    # A pipe with text in it and a writer that stays: a read would get the
    # text, never the end of it.
    string(APPEND shell "\"$PAIR_TABLE_MKFIFO\" \"$PAIR_TABLE_FIFO\" && exec 5<>\"$PAIR_TABLE_FIFO\" && "
      "\"$PAIR_TABLE_CAT\" \"$PAIR_TABLE_UNREAD\" >&5 && exec 0<&5 5<&-\n")
  endif()
  set(output_file "${out_file}")
  if(STDOUT STREQUAL "closed")
    string(APPEND shell "exec 1>&-\n")
  elseif(STDOUT STREQUAL "gone")
    string(APPEND shell "exec 3> >(exec true)\nwait $!\nexec 1>&3 3>&-\n")
  elseif(STDOUT STREQUAL "null")
    set(output_file "${null_device}")
  elseif(STDOUT STREQUAL "full")
    set(output_file /dev/full)
  elseif(STDOUT STREQUAL "full-nonblocking")
    # dd makes the pipe's open file non-blocking, which the program then
    # shares, and fills it.
    string(APPEND shell "\"$PAIR_TABLE_MKFIFO\" \"$PAIR_TABLE_FIFO\" && exec 1<>\"$PAIR_TABLE_FIFO\"\n"
      "\"$PAIR_TABLE_DD\" if=/dev/zero oflag=nonblock bs=4096 count=1024 2>/dev/null\n")
  endif()
  set(error_file "${err_file}")
  if(STDERR STREQUAL "closed")
    string(APPEND shell "exec 2>&-\n")
  elseif(STDERR STREQUAL "gone")
    string(APPEND shell "exec 4> >(exec true)\nwait $!\nexec 2>&4 4>&-\n")
  elseif(STDERR STREQUAL "full")
    set(error_file /dev/full)
  elseif(STDERR MATCHES "^filled=([0-9]+)$")
    string(REPEAT "#" ${CMAKE_MATCH_1} filler)
    file(WRITE "${err_file}" "${filler}")
    string(APPEND shell "exec 2>>\"$PAIR_TABLE_STDERR\"\n")
    set(error_file /dev/null)
  endif()
  if(shell)
    foreach(name MKFIFO CAT DD)
      set(ENV{PAIR_TABLE_${name}} "${${name}}")
    endforeach()
    set(ENV{PAIR_TABLE_FIFO} "${scratch}/fifo")
    set(ENV{PAIR_TABLE_UNREAD} "${UNREAD}")
    set(ENV{PAIR_TABLE_STDERR} "${err_file}")
    set(command "${BASH}" -c "${shell}exec \"$@\"" bash ${command})
  endif()

  list(JOIN command " " shown_command)
  message(STATUS "${shown_command}")
  if(STDOUT STREQUAL "pipe")
    # The reader at the pipe's end keeps every byte.
    execute_process(COMMAND ${command} COMMAND "${CAT}" WORKING_DIRECTORY "${program_dir}"
      INPUT_FILE "${input_file}" OUTPUT_FILE "${out_file}" ERROR_FILE "${error_file}"
      RESULTS_VARIABLE statuses)
    list(GET statuses 0 run_status)
  else()
    execute_process(COMMAND ${command} WORKING_DIRECTORY "${program_dir}"
      INPUT_FILE "${input_file}" OUTPUT_FILE "${output_file}" ERROR_FILE "${error_file}"
      RESULT_VARIABLE run_status)
  endif()

  set(status "${run_status}" PARENT_SCOPE)
  set(run_command "${shown_command}" PARENT_SCOPE)
  if(STDOUT MATCHES "^(file|pipe|tty)$")
    file(READ "${out_file}" out HEX)
    set(got_out "${out}" PARENT_SCOPE)
  endif()
  if(STDERR MATCHES "^(file|filled=.*)$")
    file(READ "${err_file}" err HEX)
    set(got_err "${err}" PARENT_SCOPE)
  endif()
  # Wine gives the program's streams descriptors of its own, and itself
  # reads from each standard handle as it starts, so that only the row's
  # files are told apart there.
  set(trace_log "${log_file}" PARENT_SCOPE)
  if(PLATFORM STREQUAL "windows")
    set(trace_stdin "" PARENT_SCOPE)
    set(trace_stdout "[0-9]+<[^>]*/rows/${NAME}/stdout>" PARENT_SCOPE)
    set(trace_stderr "[0-9]+<[^>]*/rows/${NAME}/stderr>" PARENT_SCOPE)
  else()
    # Each stream by its descriptor and the file the row gave it.
    set(stdin_file "rows/${NAME}/fifo")
    if(STDIN STREQUAL "empty")
      set(stdin_file "rows/${NAME}/empty")
    elseif(STDIN STREQUAL "file")
      get_filename_component(stdin_file "${UNREAD}" NAME)
    endif()
    set(stdout_file "rows/${NAME}/stdout")
    if(STDOUT STREQUAL "full-nonblocking")
      set(stdout_file "rows/${NAME}/fifo")
    endif()
    trace_stream(stdin 0 "${STDIN}" "${stdin_file}")
    trace_stream(stdout 1 "${STDOUT}" "${stdout_file}")
    trace_stream(stderr 2 "${STDERR}" "rows/${NAME}/stderr")
    set(trace_stdin "${stdin}" PARENT_SCOPE)
    set(trace_stdout "${stdout}" PARENT_SCOPE)
    set(trace_stderr "${stderr}" PARENT_SCOPE)
  endif()
endfunction()
