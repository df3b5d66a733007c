// What a run does when its standard output, or its standard error too,
// cannot take what it writes.

#include "child_process.hpp"

#include <csignal>
#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace pair_table_test {
namespace {

struct WriteErrorCase {
    const char *name;
    int stdout_stream;
    int stderr_stream;
    std::string status;
    // The one write the run makes to stderr, "" for none; none where stderr
    // fails too, so that nothing of it can be seen.
    std::optional<std::string> message;
    // The bytes of the table that reach stdout, an unbroken start of it;
    // none where stdout keeps nothing to read back.
    std::optional<std::size_t> out_bytes = {};
    // As the child starts (Launch).
    std::vector<int> ignored_signals = {};
    std::optional<rlim_t> file_size_limit = {};
};

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, EndsWithItsStatusAndAtMostOneLineOnStderrInOneWrite) {
    const WriteErrorCase &row = GetParam();
    if ((row.stdout_stream == full_device || row.stderr_stream == full_device) &&
        ::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full here";
    }
    Launch launch;
    launch.stdout_fd = row.stdout_stream;
    launch.stderr_fd = row.stderr_stream;
    launch.ignored_signals = row.ignored_signals;
    launch.file_size_limit = row.file_size_limit;
    const Outcome outcome = run(launch);

    EXPECT_EQ(outcome.status, row.status);
    if (row.out_bytes) {
        EXPECT_EQ(outcome.out, golden().substr(0, *row.out_bytes));
    }
    if (row.message) {
        // A message written in pieces, which another writer to the same
        // stderr could split, shows up as several writes.
        EXPECT_EQ(outcome.err_writes, row.message->empty()
                                          ? std::vector<std::string>{}
                                          : std::vector<std::string>{*row.message});
    }
}

constexpr const char *no_space = "pair-table: write error: No space left on device\n";
constexpr const char *bad_descriptor = "pair-table: write error: Bad file descriptor\n";
constexpr const char *broken_pipe = "pair-table: write error: Broken pipe\n";
constexpr const char *too_large = "pair-table: write error: File too large\n";

// The first line, which the leaving reader takes.
constexpr std::size_t first_line = 4;
// Line 20 starts at byte 99: the kernel writes what fits below the limit
// and fails the rest of the line.
constexpr rlim_t size_limit = 100;

std::vector<WriteErrorCase> stdout_cases() {
    const std::string failed = exit_status(1);
    const std::string by_sigpipe = killed_by(SIGPIPE);
    const std::vector<int> sigpipe_ignored{SIGPIPE};
    // A reader gone before the first line is written, or one that leaves
    // after it while the child still has more lines than the pipe holds:
    // either way, which write meets the broken pipe is never a matter of
    // timing.
    std::vector<WriteErrorCase> cases{
        {"FullDevice", full_device, captured_writes, failed, no_space},
        {"Closed", closed_stream, captured_writes, failed, bad_descriptor},
        {"GoneReader", gone_reader, captured_writes, by_sigpipe, ""},
        {"GoneReaderSigpipeIgnored", gone_reader, captured_writes, failed, broken_pipe,
         std::nullopt, sigpipe_ignored},
        {"ReaderGoneMidRun", reader_leaving, captured_writes, by_sigpipe, "", first_line},
        {"ReaderGoneMidRunSigpipeIgnored", reader_leaving, captured_writes, failed, broken_pipe,
         first_line, sigpipe_ignored},
    };
#ifdef __linux__
    const std::vector<int> sigxfsz_ignored{SIGXFSZ};
    cases.push_back({"FileSizeLimitMidLineSigxfszIgnored", captured_stream, captured_writes, failed,
                     too_large, size_limit, sigxfsz_ignored, size_limit});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Stdout, WriteError, testing::ValuesIn(stdout_cases()),
                         case_name<WriteErrorCase>);

// Where stderr fails as well, the status alone tells; a stderr whose reader
// has gone must not end the run by SIGPIPE either.
std::vector<WriteErrorCase> stdout_and_stderr_cases() {
    const std::string failed = exit_status(1);
    std::vector<WriteErrorCase> cases{
        {"BothFull", full_device, full_device, failed, std::nullopt},
        {"FullAndClosed", full_device, closed_stream, failed, std::nullopt},
        {"FullAndGoneReader", full_device, gone_reader, failed, std::nullopt},
    };
#ifdef __linux__
    const std::vector<int> sigxfsz_ignored{SIGXFSZ};
    cases.push_back({"FileSizeLimitAndGoneReader", captured_stream, gone_reader, failed,
                     std::nullopt, size_limit, sigxfsz_ignored, size_limit});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(StdoutAndStderr, WriteError, testing::ValuesIn(stdout_and_stderr_cases()),
                         case_name<WriteErrorCase>);

} // namespace
} // namespace pair_table_test
