// What a run does when its standard output cannot take the table.

#include "child_process.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace pair_table_test {
namespace {

TEST(WriteError, FullDeviceFailsWithOneLineOnStderr) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Fd full = open_path("/dev/full", O_WRONLY);
    Launch launch;
    launch.stdout_fd = full.get();
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.err, "pair-table: write error: No space left on device\n");
    EXPECT_EQ(outcome.status, "exit 1");
}

TEST(WriteError, ClosedStdoutFailsWithOneLineOnStderr) {
    Launch launch;
    launch.stdout_fd = closed_stream;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.err, "pair-table: write error: Bad file descriptor\n");
    EXPECT_EQ(outcome.status, "exit 1");
}

// The reader is gone before the first line is written, so which write meets
// the broken pipe is never a matter of timing.
Outcome run_into_gone_reader(bool ignore_sigpipe) {
    Pipe pipe = make_pipe();
    pipe.read_end.reset();
    Launch launch;
    launch.stdout_fd = pipe.write_end.get();
    launch.ignore_sigpipe = ignore_sigpipe;
    return run(launch);
}

TEST(WriteError, GoneReaderEndsTheRunQuietlyBySigpipe) {
    const Outcome outcome = run_into_gone_reader(false);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, "signal " + std::to_string(SIGPIPE));
}

TEST(WriteError, GoneReaderWithSigpipeIgnoredIsAWriteError) {
    const Outcome outcome = run_into_gone_reader(true);
    EXPECT_EQ(outcome.err, "pair-table: write error: Broken pipe\n");
    EXPECT_EQ(outcome.status, "exit 1");
}

} // namespace
} // namespace pair_table_test
