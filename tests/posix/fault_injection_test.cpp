// Failures made at the system-call level, where the program meets them: a
// write that strace makes fail, a close that a seccomp filter makes fail.

#include "child_process.hpp"

#include <cerrno>
#include <cstddef>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

namespace pair_table_test {
namespace {

struct FaultCase {
    const char *name;
    int failing_write; // 0: no write fails
    int close_error;   // 0: the close succeeds
    std::size_t lines; // how many whole lines reach stdout
    const char *cause; // named on stderr
};

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, KeepsAnUnbrokenStartAndNamesTheFirstFailureInOneWrite) {
    const FaultCase &fault = GetParam();
    Launch launch;
    if (fault.failing_write != 0) {
        launch.wrapper = {PAIR_TABLE_STRACE,
                          "-o",
                          "/dev/null",
                          "-qq",
                          "-e",
                          "trace=write",
                          "-e",
                          "inject=write:error=EIO:when=" + std::to_string(fault.failing_write)};
        constexpr const char *traced_environment = PAIR_TABLE_TRACED_ENVIRONMENT;
        if (*traced_environment != '\0') {
            launch.wrapper.insert(launch.wrapper.end(), {"-E", traced_environment});
        }
        launch.wrapper.emplace_back("--");
    }
    if (fault.close_error != 0) {
        launch.wrapper.insert(launch.wrapper.end(),
                              {PAIR_TABLE_FAIL_CLOSE, "1", std::to_string(fault.close_error)});
    }
    launch.stderr_fd = captured_writes;
    const Outcome outcome = run(launch);

    const std::vector<std::string> &lines = golden_lines();
    EXPECT_EQ(outcome.out, std::accumulate(lines.begin(),
                                           lines.begin() + static_cast<std::ptrdiff_t>(fault.lines),
                                           std::string()));
    EXPECT_EQ(
        outcome.err_writes,
        std::vector<std::string>{std::string("pair-table: write error: ") + fault.cause + "\n"});
    EXPECT_EQ(outcome.status, "exit 1");
}

INSTANTIATE_TEST_SUITE_P(WriteAndClose, Fault,
                         testing::Values(FaultCase{"FifthWrite", 5, 0, 4, "Input/output error"},
                                         FaultCase{"LastWrite", 31, 0, 30, "Input/output error"},
                                         FaultCase{"Close", 0, EIO, 31, "Input/output error"},
                                         FaultCase{"WriteThenClose", 3, ENOSPC, 2,
                                                   "Input/output error"}),
                         case_name<FaultCase>);

} // namespace
} // namespace pair_table_test
