# Every run of the program that the tests make, one row a run; run_case.cmake
# carries each out. A row gives only what differs from the usual case: the
# program started on any target, with no arguments, stdin NUL (/dev/null),
# stdout and stderr files, exiting with 0 after the whole table, and
# nothing on stderr. A row's fields, the usual value first:
#
#   ON             any | posix | windows | wine (Windows under Wine alone)
#   STDIN          null | closed | empty | file (text that is not the table)
#                  | pipe (with text in it and a writer that stays) | tty
#   STDOUT         file | pipe | null (a character device) | full | closed
#                  | gone (a pipe whose reader has gone) | tty
#                  | full-nonblocking (a non-blocking pipe, full, unread)
#                  | win32:<kind> (the Windows driver sets it up)
#   STDERR         file | full | closed | gone | win32:<kind>
#                  | filled=N (a file already N bytes long, appended to)
#   ARGS, ARGS_OF  the arguments; ARGS_OF COUNTxLENGTH makes COUNT of them
#   ENV            variables for the program, or - for none at all
#   SIGNALS        ignore=NAME, block=NAME, as the program starts
#   LIMIT          fsize=BYTES
#   FAULT          write:<strace inject> or close:<strace inject>, any
#                  number, on the calls on stdout's and stderr's files
#   PRELOAD        failing-malloc: an allocator that always fails
#   LANGUAGE       non-english: the user's UI language must not be English
#   VERSION        the version resource the .exe must carry: its file
#                  version (four numbers) and its product's
#   EXPECT_STATUS  0 | the exit status | the signal that ends the run
#   EXPECT_OUT     table | first=N (bytes) | missing=AT+LEN | none (unread)
#   EXPECT_ERR     the one line stderr gets (as far as a file-size limit
#                  leaves room for it); without it, nothing
#   EXPECT_WRITES  lines: under strace, each line of the table one write of
#                  its own; message: stderr gets one write at most (the
#                  whole line, where EXPECT_ERR gives it, even where the
#                  file has room for less)
#   EXPECT_READS   none: under strace, no read of stdin at all
#
# Windows kinds (tests/windows_stdout_test.cpp): reader-gone, reader-leaves
# (takes the first write and leaves), disconnected, nul, unconnected-socket,
# invalid-handle, no-handle, pipe. A row with one has stdin NUL, and its
# stderr file is a pipe that the driver reads write by write.

set(error "pair-table: write error")
# EIO's words are the C library's own: a static Linux program's is musl.
set(eio "Input/output error")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT pair_table_linkage STREQUAL "dynamic")
  set(eio "I/O error")
endif()

# The table, whatever the program is started with; stdin holds other text,
# which a program that copied it would show. (A Windows pipe is the
# driver's: see win-version.)
pair_table_case(file              STDIN file)
pair_table_case(pipe              ON posix STDIN file STDOUT pipe)
pair_table_case(terminal          ON posix STDIN tty  STDOUT tty EXPECT_READS none)
pair_table_case(args-help         STDIN file ARGS --help --version -h /? -)
pair_table_case(args-options      STDIN file ARGS -- -n 5 10 -3 0x24D)
pair_table_case(args-spaces       STDIN file ARGS "a b" " " "\"quoted\"")
pair_table_case(args-many         STDIN file ARGS_OF 1000x1)
pair_table_case(args-long         ON posix STDIN file STDOUT pipe ARGS_OF 1x100000)
pair_table_case(env-empty         ON posix STDIN file STDOUT pipe ENV -)
pair_table_case(env-unusual       STDIN file ENV POSIXLY_CORRECT=1 TZ=Pacific/Kiritimati COLUMNS=3 LC_ALL=fr_FR.UTF-8 LANG=de_DE.UTF-8 LANGUAGE=fr:de)

# Standard input is never read, whatever it is.
pair_table_case(stdin-closed      ON posix STDIN closed EXPECT_READS none)
pair_table_case(stdin-empty       ON posix STDIN empty  EXPECT_READS none)
pair_table_case(stdin-file        ON posix STDIN file   EXPECT_READS none)
pair_table_case(stdin-pipe        ON posix STDIN pipe   EXPECT_READS none)

# Each line leaves in one write of its own, also where the C library could
# not allocate a buffer.
pair_table_case(writes-pipe       ON posix STDOUT pipe EXPECT_WRITES lines)
pair_table_case(writes-device     ON posix STDOUT null EXPECT_OUT none EXPECT_WRITES lines)
pair_table_case(writes-no-memory  ON posix STDOUT pipe EXPECT_WRITES lines PRELOAD failing-malloc)
pair_table_case(writes-nul        ON wine  STDOUT win32:nul EXPECT_OUT none EXPECT_WRITES lines)

# A failed write: what reached stdout is an unbroken start of the table,
# and stderr gets one line, in one write.
pair_table_case(full-device       ON posix STDOUT full   EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: No space left on device" EXPECT_WRITES message)
pair_table_case(closed            ON posix STDOUT closed EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Bad file descriptor")
pair_table_case(write-5-fails     ON posix EXPECT_STATUS 1 EXPECT_OUT first=16  EXPECT_ERR "${error}: ${eio}" FAULT write:error=EIO:when=5)
pair_table_case(write-31-fails    ON posix EXPECT_STATUS 1 EXPECT_OUT first=165 EXPECT_ERR "${error}: ${eio}" FAULT write:error=EIO:when=31)
pair_table_case(close-fails       ON posix EXPECT_STATUS 1 EXPECT_ERR "${error}: ${eio}" FAULT close:error=EIO)
# The first failure is the one told, not the close's after it.
pair_table_case(write-5-and-close-fail ON posix EXPECT_STATUS 1 EXPECT_OUT first=16 EXPECT_ERR "${error}: ${eio}" FAULT write:error=EIO:when=5 close:error=ENOSPC)
# The program is told that two bytes of line 3 ("3 ") went out, though none
# did: it goes on from there, so stdout lacks just those two.
pair_table_case(short-write       ON posix EXPECT_OUT missing=8+2 FAULT write:retval=2:when=3)
# A file-size limit met mid-line: the kernel writes what fits below it.
pair_table_case(size-limit        ON posix EXPECT_STATUS SIGXFSZ EXPECT_OUT first=100 LIMIT fsize=100)
pair_table_case(size-limit-ignored ON posix EXPECT_STATUS 1 EXPECT_OUT first=100 EXPECT_ERR "${error}: File too large" LIMIT fsize=100 SIGNALS ignore=XFSZ EXPECT_WRITES message)
pair_table_case(size-limit-blocked ON posix EXPECT_STATUS 1 EXPECT_OUT first=100 EXPECT_ERR "${error}: File too large" LIMIT fsize=100 SIGNALS block=XFSZ EXPECT_WRITES message)
# A stdout that would block is a write error like any other.
pair_table_case(nonblocking-full  ON posix STDOUT full-nonblocking EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Resource temporarily unavailable")

# A reader that has gone: SIGPIPE ends the run, unless it is ignored or
# blocked, when the broken pipe is a write error like any other.
pair_table_case(gone-reader       ON posix STDOUT gone EXPECT_STATUS SIGPIPE EXPECT_OUT none)
pair_table_case(gone-reader-ignored ON posix STDOUT gone EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Broken pipe" SIGNALS ignore=PIPE)
pair_table_case(gone-reader-blocked ON posix STDOUT gone EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Broken pipe" SIGNALS block=PIPE)

# Where stderr fails too, the status alone tells; a stderr whose reader has
# gone does not end the run by SIGPIPE either, nor does a failing stderr
# take a second write.
pair_table_case(both-full         ON posix STDOUT full STDERR full   EXPECT_STATUS 1 EXPECT_OUT none EXPECT_WRITES message)
pair_table_case(full-stderr-closed ON posix STDOUT full STDERR closed EXPECT_STATUS 1 EXPECT_OUT none EXPECT_WRITES message)
pair_table_case(full-stderr-gone  ON posix STDOUT full STDERR gone   EXPECT_STATUS 1 EXPECT_OUT none EXPECT_WRITES message)
pair_table_case(write-5-fails-stderr-gone ON posix STDERR gone EXPECT_STATUS 1 EXPECT_OUT first=16 FAULT write:error=EIO:when=5)
pair_table_case(size-limit-stderr-gone ON posix STDERR gone EXPECT_STATUS 1 EXPECT_OUT first=100 LIMIT fsize=100 SIGNALS ignore=XFSZ)
# A stderr at a file-size limit ends nothing by SIGXFSZ either; one with
# room for part of the line gets that part, and no second write.
pair_table_case(full-stderr-over-limit ON posix STDOUT full STDERR filled=1000 EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: No space left on device" LIMIT fsize=500 EXPECT_WRITES message)
pair_table_case(full-stderr-cut   ON posix STDOUT full STDERR filled=490 EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: No space left on device" LIMIT fsize=500 SIGNALS ignore=XFSZ EXPECT_WRITES message)

# Windows: pipes whose reader goes end the run with 141, as SIGPIPE would.
pair_table_case(win-reader-gone   ON windows STDOUT win32:reader-gone   EXPECT_STATUS 141 EXPECT_OUT none)
pair_table_case(win-reader-leaves ON windows STDOUT win32:reader-leaves EXPECT_STATUS 141 EXPECT_OUT first=5)
pair_table_case(win-disconnected  ON windows STDOUT win32:disconnected  EXPECT_STATUS 141 EXPECT_OUT none)
pair_table_case(win-nul           ON windows STDOUT win32:nul           EXPECT_OUT none)
pair_table_case(win-invalid-handle ON windows STDOUT win32:invalid-handle EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Bad file descriptor")
pair_table_case(win-no-handle     ON windows STDOUT win32:no-handle     EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Bad file descriptor")
pair_table_case(win-invalid-both  ON windows STDOUT win32:invalid-handle STDERR win32:invalid-handle EXPECT_STATUS 1 EXPECT_OUT none)
pair_table_case(win-version       ON windows STDOUT win32:pipe VERSION "${pair_table_version_dotted} ${PAIR_TABLE_VERSION}")
# The system's text names the error, in English under a German UI too (Wine
# takes the locale for the user's language); Wine's socket says
# ERROR_NETNAME_DELETED, which the C runtime files under EINVAL.
pair_table_case(win-socket        ON wine STDOUT win32:unconnected-socket EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Network name deleted")
pair_table_case(win-socket-german ON wine STDOUT win32:unconnected-socket EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: Network name deleted" LANGUAGE non-english ENV LC_ALL=de_DE.UTF-8)
# A failure stderr cannot report changes nothing, not even after a gone
# reader's status.
pair_table_case(win-full          ON wine STDOUT full EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: No space left on device")
pair_table_case(win-full-stderr-full ON wine STDOUT full STDERR full EXPECT_STATUS 1 EXPECT_OUT none)
pair_table_case(win-full-stderr-invalid ON wine STDOUT full STDERR win32:invalid-handle EXPECT_STATUS 1 EXPECT_OUT none)
pair_table_case(win-full-stderr-gone ON wine STDOUT full STDERR win32:reader-gone EXPECT_STATUS 1 EXPECT_OUT none)
# The line goes to a character device in one write too.
pair_table_case(win-full-stderr-nul ON wine STDOUT full STDERR win32:nul EXPECT_STATUS 1 EXPECT_OUT none EXPECT_ERR "${error}: No space left on device" EXPECT_WRITES message)
# Wine has no text for ERROR_NO_SUCH_DEVICE, which its file writes give for
# ENXIO; and a size limit cuts a write short with no cause to tell.
pair_table_case(win-no-text       ON wine EXPECT_STATUS 1 EXPECT_OUT first=0 EXPECT_ERR "${error}: Windows error 433" FAULT write:error=ENXIO:when=1)
pair_table_case(win-size-limit    ON wine EXPECT_STATUS 1 EXPECT_OUT first=100 EXPECT_ERR "${error}" LIMIT fsize=100 SIGNALS ignore=XFSZ)
