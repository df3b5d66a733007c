// Starts the built pair-table as a child process with standard streams chosen
// by the test, so that the tests see exactly what a user's shell would.
#pragma once

#include "suite_config.hpp"

#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace pair_table_test {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    int release();
    void reset();

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

// All of these are close-on-exec, so that the child holds only the streams a
// test gives it: a stray copy of a pipe's read end would keep a "gone" reader
// alive.
Pipe make_pipe();
// A pipe in packet mode (Linux): each read returns exactly one write. None
// where the system has no such pipes.
std::optional<Pipe> make_packet_pipe();
Fd open_path(const char *path, int flags);
Fd temp_file(const std::string &contents = "");

// Bytes asked for by each read below; more than the program ever writes at
// once.
constexpr std::size_t read_size = 4096;
// Each read until end of file, one string a read: from a packet-mode pipe,
// one string a write.
std::vector<std::string> read_each(int fd);
std::string read_to_eof(int fd);
// For a file the child wrote through a shared offset, which now stands at
// its end.
std::string rewind_and_read(int fd);
std::string read_file(const std::string &path);

// What a standard stream of the child is, where it is not a descriptor of
// the test's own. spawn() takes the first two; run() takes them all.
//
// /dev/null.
constexpr int null_stream = -3;
// No stream at all: the child starts with the descriptor closed.
constexpr int closed_stream = -1;
// A temporary file, read back into the Outcome.
constexpr int captured_stream = -2;
// A packet-mode pipe, read while the child runs, so that the Outcome also
// holds each write the child made.
constexpr int captured_writes = -4;
// /dev/full, where every write fails for want of space.
constexpr int full_device = -5;
// A pipe whose reader has gone before the child starts.
constexpr int gone_reader = -6;
// A packet-mode pipe whose reader takes the first write, which the Outcome
// holds, and then goes while the child still has lines to write.
constexpr int reader_leaving = -7;

struct Launch {
    // A command that starts the program in its turn (strace, say): the
    // program's path and args follow its words.
    std::vector<std::string> wrapper;
    std::vector<std::string> args; // after argv[0]
    // The program's whole environment; none means the test's own.
    std::optional<std::vector<std::string>> env;
    int stdin_fd = null_stream;
    int stdout_fd = captured_stream;
    int stderr_fd = captured_stream;
    // The signals the child starts with ignored, as under "trap '' PIPE".
    // SIGPIPE and SIGXFSZ otherwise start with their default action,
    // whatever the test runner has.
    std::vector<int> ignored_signals;
    // The child's limit on the size of a file it writes (RLIMIT_FSIZE);
    // none: the test's own.
    std::optional<rlim_t> file_size_limit;
};

// Whether a case can give the program an environment of its own: natively,
// or under an emulator that can be told the program's variables apart from
// its own.
bool environments_reach_the_program();

// Starts the executable under test; no stream may be captured.
pid_t spawn(const Launch &launch);
// spawn() with stdout on the pipe's write end, which it then closes here, so
// that the reader sees end of file once the child is done.
pid_t spawn_writing_to(Pipe &pipe, Launch launch);
// Waits for the child and describes how it ended: "exit 0", "signal 13".
std::string wait_for(pid_t pid);
std::string exit_status(int status);
std::string killed_by(int signal);

struct Outcome {
    std::string status;
    std::string out;
    std::string err;
    // With a stream captured_writes: what each write to it held.
    std::vector<std::string> out_writes;
    std::vector<std::string> err_writes;
};

// spawn() and wait_for(), with the streams made and read back as asked.
Outcome run(Launch launch);

// Runs a tool of the host's (not the program under test) with stdin on
// /dev/null, its output captured and LC_ALL=C, as a probe of what this
// system allows.
Outcome run_tool(const std::vector<std::string> &command);

// The table a run must write, whole and line by line.
const std::string &golden();
const std::vector<std::string> &golden_lines();

// Names each instance of a table of cases after its row.
template <typename Case> std::string case_name(const testing::TestParamInfo<Case> &row) {
    return row.param.name;
}

} // namespace pair_table_test
