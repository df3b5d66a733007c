// Failures made at the system-call level, where the program meets them: a
// write that strace makes fail or come up short, a close that a seccomp
// filter makes fail.

#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pair_table_test {
namespace {

// Where a system (a container, a build daemon) lets no process trace
// another, or install a seccomp filter, the cases that need it cannot run
// there. Each is tried once, on a program other than the one under test, so
// that no fault of the program can pass for a refusal.

// Why strace cannot trace here; none where it can.
const std::optional<std::string> &tracing_refused() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        const Outcome probe =
            run_tool({PAIR_TABLE_STRACE, "-o", "/dev/null", "-qq", "--", PAIR_TABLE_STRACE, "-V"});
        if (probe.status == exit_status(0)) {
            return std::nullopt;
        }
        return "strace cannot trace a program here (" + probe.status + "): " + probe.err;
    }();
    return reason;
}

// fail-close --check's status where the system refuses its filter.
constexpr int filter_refused_status = 77;

// Why no seccomp filter can fail a close here; none where one can.
const std::optional<std::string> &filters_refused() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        const Outcome probe = run_tool({PAIR_TABLE_FAIL_CLOSE, "--check"});
        if (probe.status == exit_status(0)) {
            return std::nullopt;
        }
        if (probe.status == exit_status(filter_refused_status)) {
            return "this system refuses seccomp filters: " + probe.err;
        }
        // The helper itself is broken: that must fail, not skip.
        throw std::runtime_error("fail-close --check: " + probe.status + ": " + probe.err);
    }();
    return reason;
}

// What of the table reaches stdout: its first bytes, less some within them
// that never went out.
struct Reaching {
    std::size_t table_bytes;
    std::size_t lost_at = 0;
    std::size_t lost = 0;
};

struct FaultCase {
    const char *name;
    const char *write_fault; // strace's inject= for writes; nullptr: none
    int close_error;         // how stdout's close fails; 0: it succeeds
    Reaching out;
    std::string status;
    // The one write to stderr, "" for none; none where stderr fails too.
    std::optional<std::string> message;
    int stderr_stream = captured_writes;
};

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, StdoutHoldsExactlyWhatWentOutAndStderrAtMostOneLineInOneWrite) {
    const FaultCase &row = GetParam();
    if (row.write_fault != nullptr && tracing_refused()) {
        GTEST_SKIP() << *tracing_refused();
    }
    if (row.close_error != 0 && filters_refused()) {
        GTEST_SKIP() << *filters_refused();
    }
    Launch launch;
    if (row.write_fault != nullptr) {
        launch.wrapper = {PAIR_TABLE_STRACE,
                          "-o",
                          "/dev/null",
                          "-qq",
                          "-e",
                          "trace=write",
                          "-e",
                          std::string("inject=write:") + row.write_fault};
        constexpr const char *traced_environment = PAIR_TABLE_TRACED_ENVIRONMENT;
        if (*traced_environment != '\0') {
            launch.wrapper.insert(launch.wrapper.end(), {"-E", traced_environment});
        }
        launch.wrapper.emplace_back("--");
    }
    if (row.close_error != 0) {
        launch.wrapper.insert(launch.wrapper.end(),
                              {PAIR_TABLE_FAIL_CLOSE, "1", std::to_string(row.close_error)});
    }
    launch.stderr_fd = row.stderr_stream;
    const Outcome outcome = run(launch);

    std::string expected_out = golden().substr(0, row.out.table_bytes);
    expected_out.erase(row.out.lost_at, row.out.lost);
    EXPECT_EQ(outcome.out, expected_out);
    EXPECT_EQ(outcome.status, row.status);
    if (row.message) {
        EXPECT_EQ(outcome.err_writes, row.message->empty()
                                          ? std::vector<std::string>{}
                                          : std::vector<std::string>{*row.message});
    }
}

// The rows whose tools this build has; configuring names those left out.
std::vector<FaultCase> runnable(std::vector<FaultCase> cases) {
    const bool have_strace = *PAIR_TABLE_STRACE != '\0';
    const bool have_fail_close = *PAIR_TABLE_FAIL_CLOSE != '\0';
    cases.erase(std::remove_if(cases.begin(), cases.end(),
                               [&](const FaultCase &row) {
                                   return (row.write_fault != nullptr && !have_strace) ||
                                          (row.close_error != 0 && !have_fail_close);
                               }),
                cases.end());
    return cases;
}

constexpr const char *io_error = "pair-table: write error: Input/output error\n";

// Lines 1 to 2, 4 and 30 of the table, and the whole of it.
constexpr Reaching two_lines{8};
constexpr Reaching four_lines{16};
constexpr Reaching thirty_lines{165};
constexpr Reaching whole_table{171};

std::vector<FaultCase> failure_cases() {
    const std::string failed = exit_status(1);
    return runnable({
        {"FifthWrite", "error=EIO:when=5", 0, four_lines, failed, io_error},
        {"LastWrite", "error=EIO:when=31", 0, thirty_lines, failed, io_error},
        {"Close", nullptr, EIO, whole_table, failed, io_error},
        // The first failure is the one named.
        {"WriteThenClose", "error=EIO:when=3", ENOSPC, two_lines, failed, io_error},
        // Nothing more reaches stdout after the failure, and a stderr whose
        // reader has gone must not end the run by SIGPIPE.
        {"FifthWriteWithStderrReaderGone", "error=EIO:when=5", 0, four_lines, failed, std::nullopt,
         gone_reader},
    });
}

INSTANTIATE_TEST_SUITE_P(FailedWriteOrClose, Fault, testing::ValuesIn(failure_cases()),
                         case_name<FaultCase>);

// The program is told that the first two bytes of line 3 ("3 ") went out,
// though nothing did: it must go on from there, so stdout misses exactly
// those two (169 bytes), and nothing has failed.
constexpr Reaching two_bytes_of_line_three_skipped{171, 8, 2};

std::vector<FaultCase> short_write_cases() {
    return runnable({
        {"ThirdWriteTakesTwoBytes", "retval=2:when=3", 0, two_bytes_of_line_three_skipped,
         exit_status(0), ""},
    });
}

INSTANTIATE_TEST_SUITE_P(ShortWriteIsResumed, Fault, testing::ValuesIn(short_write_cases()),
                         case_name<FaultCase>);

} // namespace
} // namespace pair_table_test
