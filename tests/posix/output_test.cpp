// What a successful run writes, whatever it is started with.

#include "child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace pair_table_test {
namespace {

void expect_table(const Outcome &outcome) {
    EXPECT_EQ(outcome.out, golden());
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, "exit 0");
}

TEST(Output, MatchesTheGoldenTableWhenWrittenToAFile) { expect_table(run({})); }

TEST(Output, MatchesTheGoldenTableWhenWrittenToAPipe) {
    Pipe pipe = make_pipe();
    Launch launch;
    Fd err = temp_file();
    launch.stderr_fd = err.get();
    const pid_t pid = spawn_writing_to(pipe, launch);

    EXPECT_EQ(read_to_eof(pipe.read_end.get()), golden());
    EXPECT_EQ(wait_for(pid), "exit 0");
    EXPECT_EQ(rewind_and_read(err.get()), "");
}

TEST(Output, Is171BytesFrom1And4To31And34) {
    // Facts of the table that hold without the golden file, so that a
    // fixture spoilt by a newline conversion cannot hide a matching fault.
    const Outcome outcome = run({});
    EXPECT_EQ(outcome.out.size(), 171U);
    EXPECT_EQ(std::count(outcome.out.begin(), outcome.out.end(), '\n'), 31);
    EXPECT_EQ(outcome.out.substr(0, 8), "1 4\n2 5\n");
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 12), "30 33\n31 34\n");
}

// Arguments and environments that must change nothing.
struct InvocationCase {
    const char *name;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env; // none: the test's own
};

class Invocation : public testing::TestWithParam<InvocationCase> {};

TEST_P(Invocation, WritesTheSameTable) {
    Launch launch;
    launch.args = GetParam().args;
    launch.env = GetParam().env;
    expect_table(run(launch));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Invocation,
    testing::Values(InvocationCase{"Help", {"--help"}, {}},
                    InvocationCase{"Version", {"--version"}, {}}, InvocationCase{"Dash", {"-"}, {}},
                    InvocationCase{"DoubleDash", {"--", "-n", "5"}, {}},
                    InvocationCase{"Empty", {""}, {}},
                    InvocationCase{"Numbers", {"10", "-3", "0x24D"}, {}},
                    InvocationCase{"SpacesAndNewlines", {"a b", "c\nd", " "}, {}},
                    InvocationCase{"NotUtf8", {"\xff\xfe", "caf\xe9"}, {}},
                    InvocationCase{"Thousand", std::vector<std::string>(1000, "x"), {}},
                    InvocationCase{"VeryLong", {std::string(100000, 'y')}, {}}),
    case_name<InvocationCase>);

// Under an emulator these reach the program through the emulator's own
// option, not as the emulator's environment (child_process.cpp).
std::vector<InvocationCase> environment_cases() {
    if (!environments_reach_the_program()) {
        return {};
    }
    return {{"Emptied", {}, std::vector<std::string>{}},
            {"Unusual", {}, {{"POSIXLY_CORRECT=1", "TZ=Pacific/Kiritimati", "COLUMNS=3"}}}};
}

INSTANTIATE_TEST_SUITE_P(Environment, Invocation, testing::ValuesIn(environment_cases()),
                         case_name<InvocationCase>);

// The stdin a case gives the child, and what the test must hold open
// meanwhile.
struct GivenStdin {
    Fd fd; // none: the child starts with stdin closed
    Fd held_open;
};

// A way of giving the child its stdin, and a check, once the child has
// ended, that it took nothing from it.
struct StdinCase {
    const char *name;
    std::function<GivenStdin()> make;
    std::function<void(int)> expect_untouched;
};

class StandardInput : public testing::TestWithParam<StdinCase> {};

constexpr std::string_view unread = "31 34\nthis must stay unread\n";

TEST_P(StandardInput, IsNeverRead) {
    const GivenStdin input = GetParam().make();
    Launch launch;
    launch.stdin_fd = input.fd.get() >= 0 ? input.fd.get() : closed_stream;
    expect_table(run(launch));
    GetParam().expect_untouched(input.fd.get());
}

GivenStdin pipe_with_writer() {
    // The writer stays open for the whole run, so a read would block rather
    // than see end of file.
    Pipe pipe = make_pipe();
    if (::write(pipe.write_end.get(), unread.data(), unread.size()) !=
        static_cast<ssize_t>(unread.size())) {
        ADD_FAILURE() << "cannot fill the pipe: " << std::strerror(errno);
    }
    return {std::move(pipe.read_end), std::move(pipe.write_end)};
}

void expect_pipe_still_full(int fd) {
    ASSERT_EQ(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    std::array<char, read_size> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ASSERT_GE(n, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(n)), unread);
}

void expect_file_offset_unmoved(int fd) { EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0); }

void nothing_to_check(int /*fd*/) {}

INSTANTIATE_TEST_SUITE_P(
    ClosedEmptyFileOrPipe, StandardInput,
    testing::Values(StdinCase{"Closed", [] { return GivenStdin{}; }, nothing_to_check},
                    StdinCase{"File",
                              [] {
                                  return GivenStdin{temp_file(std::string(unread)), {}};
                              },
                              expect_file_offset_unmoved},
                    StdinCase{"OpenPipe", pipe_with_writer, expect_pipe_still_full}),
    case_name<StdinCase>);

// The environments a run is checked in for one write per line.
struct WritesCase {
    const char *name;
    std::optional<std::vector<std::string>> env; // none: the test's own
};

class Writes : public testing::TestWithParam<WritesCase> {};

TEST_P(Writes, EachLineReachesAPipeAsItsOwnWrite) {
    // Each read of a packet-mode pipe returns one write, so the reads show
    // where the program flushed, without any reliance on timing.
    Launch launch;
    launch.env = GetParam().env;
    launch.stdout_fd = captured_writes;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.status, "exit 0");
    ASSERT_EQ(golden_lines().size(), 31U);
    EXPECT_EQ(outcome.out_writes, golden_lines());
    // A loader that could not preload the allocator says so here, and the
    // run would prove nothing.
    EXPECT_EQ(outcome.err, "");
}

std::vector<WritesCase> writes_cases() {
    std::vector<WritesCase> cases{{"AsStarted", {}}};
    // Linked dynamically, the program can meet a C library that has no
    // memory for stdout's buffer.
    if (*PAIR_TABLE_FAILING_MALLOC != '\0' && environments_reach_the_program()) {
        cases.push_back({"NoMemoryForABuffer", {{"LD_PRELOAD=" PAIR_TABLE_FAILING_MALLOC}}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PerLine, Writes, testing::ValuesIn(writes_cases()), case_name<WritesCase>);

} // namespace
} // namespace pair_table_test
