// What a run does when its standard output cannot take the table.

#include "child_process.hpp"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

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

TEST(WriteError, MessageGoesOutInOneWrite) {
    // Each read of a packet-mode pipe returns one write, so a message
    // written in pieces, which another writer to the same stderr could split,
    // shows up as several reads.
    std::optional<Pipe> pipe = make_packet_pipe();
    if (!pipe || ::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no packet-mode pipes or no /dev/full here";
    }
    const Fd full = open_path("/dev/full", O_WRONLY);
    Launch launch;
    launch.stdout_fd = full.get();
    launch.stderr_fd = pipe->write_end.get();
    const pid_t pid = spawn(launch);
    pipe->write_end.reset();

    const std::vector<std::string> writes = read_each(pipe->read_end.get());
    EXPECT_EQ(wait_for(pid), "exit 1");
    EXPECT_EQ(writes,
              std::vector<std::string>{"pair-table: write error: No space left on device\n"});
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

TEST(WriteError, ReaderGoneMidRunWithSigpipeIgnoredIsAWriteError) {
    // A packet-mode pipe holds at most 16 lines, so the child is still
    // writing when the reader, having read one line, goes away.
    std::optional<Pipe> pipe = make_packet_pipe();
    if (!pipe) {
        GTEST_SKIP() << "no packet-mode pipes here";
    }
    Launch launch;
    launch.ignore_sigpipe = true;
    Fd err = temp_file();
    launch.stderr_fd = err.get();
    const pid_t pid = spawn_writing_to(*pipe, launch);

    std::array<char, read_size> buffer{};
    const ssize_t n = ::read(pipe->read_end.get(), buffer.data(), buffer.size());
    pipe->read_end.reset();
    EXPECT_EQ(std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0), "1 4\n");
    EXPECT_EQ(wait_for(pid), "exit 1");
    EXPECT_EQ(rewind_and_read(err.get()), "pair-table: write error: Broken pipe\n");
}

} // namespace
} // namespace pair_table_test
