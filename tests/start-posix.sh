#!/usr/bin/env bash
# Starts a command as a row of tests/cases.cmake starts the program on a
# POSIX host: its standard streams, signal dispositions and file-size limit
# set up as the row's fields say, under strace where the row asks, and
# then the command itself in this process's place. tests/run_case.cmake
# runs it for each such row, and prints it, whole, for a row that fails.
#
#   PAIR_TABLE_ROW=<folder> [PAIR_TABLE_<FIELD>=<value>...] start-posix.sh <command> [<argument>...]
#
# The row's folder gets the streams' files, stdout and stderr, strace's log,
# strace.log, and the FIFO a pipe needs. The set-up, in the words of the
# row's fields (the usual case where a variable is unset):
#
#   PAIR_TABLE_STDIN    null | closed | empty | file (PAIR_TABLE_UNREAD's text)
#                       | pipe (that text, in a pipe whose writer stays) | tty
#   PAIR_TABLE_STDOUT   file | pipe (as given: the caller reads it) | null
#                       | full | closed | gone | full-nonblocking | tty
#   PAIR_TABLE_STDERR   file | full | closed | gone | filled=N
#   PAIR_TABLE_SIGNALS  ignore=NAME and block=NAME, separated by spaces
#   PAIR_TABLE_LIMIT    fsize=BYTES
#   PAIR_TABLE_FAULT    write:<strace inject> and close:<strace inject>,
#                       separated by spaces: on the calls on the row's own
#                       files, and strace logs the writes and closes
#   PAIR_TABLE_TRACE    on: strace logs every write and read
#
# and the tools' paths, where they are not the PATH's: PAIR_TABLE_STRACE,
# PAIR_TABLE_SCRIPT, PAIR_TABLE_PRLIMIT, PAIR_TABLE_ENV, PAIR_TABLE_CAT,
# PAIR_TABLE_DD and PAIR_TABLE_MKFIFO.
set -eu
row=${PAIR_TABLE_ROW:?the row\'s folder, PAIR_TABLE_ROW, is not set}
stdin=${PAIR_TABLE_STDIN:-null} stdout=${PAIR_TABLE_STDOUT:-file} stderr=${PAIR_TABLE_STDERR:-file}
strace=${PAIR_TABLE_STRACE:-strace} script=${PAIR_TABLE_SCRIPT:-script}
prlimit=${PAIR_TABLE_PRLIMIT:-prlimit} env=${PAIR_TABLE_ENV:-env} cat=${PAIR_TABLE_CAT:-cat}
dd=${PAIR_TABLE_DD:-dd} mkfifo=${PAIR_TABLE_MKFIFO:-mkfifo}

# stdin: text that a program that read it would show.
case $stdin in
null | tty) exec </dev/null ;;
closed) exec 0<&- ;;
empty) : >"$row/empty" && exec <"$row/empty" ;;
file) exec <"$PAIR_TABLE_UNREAD" ;;
# The writer stays, so that a read would get the text, never its end.
pipe) "$mkfifo" "$row/fifo" && exec 5<>"$row/fifo" && "$cat" "$PAIR_TABLE_UNREAD" >&5 &&
  exec 0<&5 5<&- ;;
esac
case $stdout in
file | tty) exec >"$row/stdout" ;;
null) exec >/dev/null ;;
full) exec >/dev/full ;;
closed) exec 1>&- ;;
# A pipe whose reader has gone before the program starts: a FIFO, which
# the reading end, opened first, lets stdout open, and which it then
# leaves.
gone) "$mkfifo" "$row/gone-stdout" && exec 3<>"$row/gone-stdout" 1>"$row/gone-stdout" 3<&- ;;
# The pipe's open file is made non-blocking, which the program then
# shares, and filled: dd stops where a write would block.
full-nonblocking) "$mkfifo" "$row/fifo" && exec 1<>"$row/fifo" &&
  { "$dd" if=/dev/zero oflag=nonblock bs=4096 count=1024 2>/dev/null || true; } ;;
esac
case $stderr in
file) exec 2>"$row/stderr" ;;
full) exec 2>/dev/full ;;
closed) exec 2>&- ;;
gone) "$mkfifo" "$row/gone-stderr" && exec 4<>"$row/gone-stderr" 2>"$row/gone-stderr" 4<&- ;;
# A file already that many bytes long, appended to.
filled=*) printf -v filler '%*s' "${stderr#filled=}" '' && printf '%s' "${filler// /#}" >"$row/stderr" &&
  exec 2>>"$row/stderr" ;;
esac

command=("$@")
# Ignored and blocked signals stay so across exec.
if [[ -n ${PAIR_TABLE_SIGNALS-} ]]; then
  options=()
  for signal in $PAIR_TABLE_SIGNALS; do
    options+=("--${signal%%=*}-signal=${signal#*=}")
  done
  command=("$env" "${options[@]}" -- "${command[@]}")
fi
if [[ -n ${PAIR_TABLE_LIMIT-} ]]; then
  command=("$prlimit" "--${PAIR_TABLE_LIMIT}" "${command[@]}")
fi
# strace makes the faults on the row's own files alone, and logs each write
# and read, or each write and close, by the file it reaches.
writes=write,writev,pwrite64,pwritev
if [[ -n ${PAIR_TABLE_FAULT-} ]]; then
  trace=("$strace" -f -qq -y -s 4096 -o "$row/strace.log" -e signal=none -P "$row/stdout")
  [[ $stderr != file ]] || trace+=(-P "$row/stderr")
  trace+=(-e "trace=$writes,close")
  for fault in $PAIR_TABLE_FAULT; do
    calls=${fault%%:*}
    [[ $calls != write ]] || calls=$writes
    trace+=(-e "inject=$calls:${fault#*:}")
  done
  command=("${trace[@]}" -- "${command[@]}")
elif [[ ${PAIR_TABLE_TRACE-} == on ]]; then
  command=("$strace" -f -qq -y -s 4096 -o "$row/strace.log" -e signal=none
    -e "trace=$writes,read,readv,pread64,preadv" -- "${command[@]}")
fi
# A terminal for stdin and stdout: script runs the command on a new one.
if [[ $stdin == tty ]]; then
  quoted=
  for word in "${command[@]}"; do
    quoted+=" '${word//\'/\'\\\'\'}'"
  done
  command=("$script" -q -e -f -c "exec$quoted" /dev/null)
  export SHELL=/bin/sh
fi
unset "${!PAIR_TABLE_@}"
exec "${command[@]}"
