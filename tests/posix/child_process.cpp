/*
 * Turns a Launch into a running child and its output and end into an Outcome. run() has
 * make_stream() swap each symbolic stream kind for a real descriptor, spawns the child, closes its
 * own copies of the child's ends, drains the pipes, waits, and then reads temporary files back.
 * New descriptors pass through lift(), which puts them above 2 and makes them close-on-exec, as
 * FileActions::give() needs. Ignored signals and a lowered file-size limit are set in the test
 * process itself around posix_spawn and undone afterwards, so spawning changes process-wide state
 * for a moment.
 */
#include "child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// POSIX has the application declare it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-redundant-declaration)
extern char **environ;

namespace pair_table_test {
namespace {

// The default argument reads errno anew at each call, so a caller must reach here before anything
// else can change it. Functions that return their error number instead, such as the posix_spawn
// family, pass it as the second argument.
[[noreturn]] void fail(const std::string &what, int error = errno) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void set_cloexec(int fd) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

// A short write only moves done forward and the loop sends the rest; an interrupted one is tried
// again from the same place. Empty data makes no system call at all, which is how temp_file() gets
// an empty file by default.
void write_all(int fd, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
}

// One read; empty at end of file.
std::string read_once(int fd) {
    std::array<char, read_size> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) {
            // Built from a pointer and a size, so zero bytes in the data survive. A read of 0
            // gives the empty string that read_each() and read_while_running() take as end of
            // file.
            return {buffer.data(), static_cast<std::size_t>(n)};
        }
        if (errno != EINTR) {
            fail("read");
        }
    }
}

// The pointers lead into the caller's strings, which must outlive the result and stay unchanged.
// The extra last element stays null, the terminator that argv and envp need: two strings give
// three pointers, and none gives a single null.
std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(),
                   [](std::string &s) { return s.data(); });
    return pointers;
}

// The posix_spawn functions return their error number and need not set errno, so it is handed to
// fail() explicitly.
void check_spawn(int error, const char *what) {
    if (error != 0) {
        fail(what, error);
    }
}

// Collects what the child does to its descriptors between the fork and the exec. Nothing happens
// in the test process: the actions run in the child, in the order they were added.
class FileActions {
public:
    FileActions() { check_spawn(posix_spawn_file_actions_init(&actions_), "file_actions_init"); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    FileActions(FileActions &&) = delete;
    FileActions &operator=(FileActions &&) = delete;

    // Every source descriptor is close-on-exec and above 2, so a dup2 never
    // lands on itself and the originals vanish at exec.
    void give(int source, int target) {
        // Opened for reading and writing, so the same kind serves stdin as well as the two output
        // streams.
        if (source == null_stream) {
            check_spawn(posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0),
                        "addopen");
        } else if (source == closed_stream) {
            check_spawn(posix_spawn_file_actions_addclose(&actions_, target), "addclose");
        } else if (source < 0) {
            // Kinds that need a pipe or a file must have been replaced by make_stream() before
            // this point. A Launch left at its defaults has stdout_fd at captured_stream, -2, so
            // handing it straight to spawn() ends here.
            throw std::logic_error("only run() makes a stream of kind " + std::to_string(source));
        } else {
            // The copy that dup2 makes is not close-on-exec, so the target stays open in the new
            // program. With sources above 2, filling one target cannot overwrite the source of a
            // later one.
            check_spawn(posix_spawn_file_actions_adddup2(&actions_, source, target), "adddup2");
        }
    }
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// The signals whose disposition a case chooses.
constexpr std::array chosen_signals{SIGPIPE, SIGXFSZ};

bool is_ignored(const std::vector<int> &ignored, int signal) {
    return std::find(ignored.begin(), ignored.end(), signal) != ignored.end();
}

// Starts the child with no signal blocked and with the default action for each chosen signal that
// is not to be ignored. With ignored = {SIGPIPE}, defaults holds only SIGXFSZ; SIGPIPE then keeps
// the SIG_IGN that IgnoreSignals has put in place in the parent.
class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::vector<int> &ignored) {
        check_spawn(posix_spawnattr_init(&attr_), "spawnattr_init");
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : chosen_signals) {
            if (!is_ignored(ignored, signal)) {
                sigaddset(&defaults, signal);
            }
        }
        check_spawn(posix_spawnattr_setsigmask(&attr_, &none), "setsigmask");
        check_spawn(posix_spawnattr_setsigdefault(&attr_, &defaults), "setsigdefault");
        // The mask and the default set take effect only when their flags are set; without them the
        // child would inherit the runner's own.
        check_spawn(
            posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
            "setflags");
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    SpawnAttributes(SpawnAttributes &&) = delete;
    SpawnAttributes &operator=(SpawnAttributes &&) = delete;
    posix_spawnattr_t *get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
};

// A disposition of SIG_IGN survives exec, and posix_spawn cannot set one, so
// the child inherits it from here; the test runner has only the one thread.
class IgnoreSignals {
public:
    explicit IgnoreSignals(const std::vector<int> &signals) : previous_(signals.size()) {
        std::transform(signals.begin(), signals.end(), previous_.begin(), [](int signal) {
            // std::signal returns the handler it replaces, so one call both ignores the signal and
            // records what the destructor has to put back.
            return std::pair{signal, std::signal(signal, SIG_IGN)};
        });
    }
    ~IgnoreSignals() {
        for (const auto &[signal, handler] : previous_) {
            static_cast<void>(std::signal(signal, handler));
        }
    }
    IgnoreSignals(const IgnoreSignals &) = delete;
    IgnoreSignals &operator=(const IgnoreSignals &) = delete;
    IgnoreSignals(IgnoreSignals &&) = delete;
    IgnoreSignals &operator=(IgnoreSignals &&) = delete;

private:
    std::vector<std::pair<int, void (*)(int)>> previous_;
};

// Resource limits survive fork and exec, so the child inherits a lowered
// soft limit from here; the test writes nothing while it holds.
class LimitFileSize {
public:
    explicit LimitFileSize(std::optional<rlim_t> limit) {
        if (!limit) {
            return;
        }
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) {
            fail("getrlimit");
        }
        rlimit lowered = previous_;
        // Only the soft limit changes. The hard one stays, so the destructor can raise the soft
        // limit back without privilege.
        lowered.rlim_cur = *limit;
        if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
            fail("setrlimit");
        }
        // Tells the destructor that previous_ holds a real limit. Without it, a run with no limit
        // asked for would end by setting the zeros of previous_ as the test's own limit.
        active_ = true;
    }
    ~LimitFileSize() {
        if (active_) {
            static_cast<void>(::setrlimit(RLIMIT_FSIZE, &previous_));
        }
    }
    LimitFileSize(const LimitFileSize &) = delete;
    LimitFileSize &operator=(const LimitFileSize &) = delete;
    LimitFileSize(LimitFileSize &&) = delete;
    LimitFileSize &operator=(LimitFileSize &&) = delete;

private:
    bool active_ = false;
    rlimit previous_{};
};

// Moves a new descriptor above the standard three: the runner may have been
// started with some of them closed, and then pipe() or open() hands those out.
Fd lift(int fd) {
    // A negative descriptor is the failure of the call whose result was passed in, and errno is
    // still that call's.
    if (fd < 0) {
        fail("open");
    }
    if (fd > 2) {
        set_cloexec(fd);
        return Fd(fd);
    }
    // Takes the lowest free descriptor from 3 up. If the runner was started without stdin, open()
    // may return 0: the copy lands on 3 or higher, and 0 is closed again.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // Kept before close(), which may change errno.
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
        fail("fcntl", error);
    }
    return Fd(moved);
}

struct Command {
    std::vector<std::string> argv;
    std::optional<std::vector<std::string>> env; // none: the test's own
};

// Both ends of the range that program_command() inserts must come from the same vector, so the
// words are built once and returned by reference.
const std::vector<std::string> &emulator() {
    static const std::vector<std::string> words = PAIR_TABLE_EMULATOR;
    return words;
}

// Puts the words in the order in which each command starts the next: the wrapper, the emulator, an
// option and a variable for each entry of env, the program's path, its arguments. Without an
// emulator the first and last two parts remain, and env goes to the child directly.
Command program_command(const Launch &launch) {
    Command command{launch.wrapper, launch.env};
    command.argv.insert(command.argv.end(), emulator().begin(), emulator().end());
    if (!emulator().empty() && launch.env) {
        // qemu-user hands its own environment on to the program, but also
        // acts on some of it itself (QEMU_*, and its own loader on LD_*): so
        // it gets none, and is told the program's variables one by one.
        if (!environments_reach_the_program()) {
            throw std::logic_error("this emulator cannot be given the program's environment");
        }
        for (const std::string &variable : *launch.env) {
            // qemu splits the option's value at each comma.
            if (variable.find(',') != std::string::npos) {
                throw std::invalid_argument("no comma can reach the program through the "
                                            "emulator: " +
                                            variable);
            }
            command.argv.insert(command.argv.end(), {PAIR_TABLE_EMULATOR_ENV_OPTION, variable});
        }
        // An empty list, not none: with none, spawn_command() would pass on the test's own
        // environment.
        command.env = std::vector<std::string>{};
    }
    command.argv.emplace_back(PAIR_TABLE_EXE);
    command.argv.insert(command.argv.end(), launch.args.begin(), launch.args.end());
    return command;
}

// Takes the command by value because argv and envp point into its strings, or into a copy of them,
// and need them writable and alive until posix_spawn returns.
pid_t spawn_command(Command command, const Launch &streams) {
    std::vector<char *> argv = c_strings(command.argv);
    std::vector<std::string> env_strings = command.env.value_or(std::vector<std::string>{});
    std::vector<char *> envp = c_strings(env_strings);

    FileActions actions;
    actions.give(streams.stdin_fd, STDIN_FILENO);
    actions.give(streams.stdout_fd, STDOUT_FILENO);
    actions.give(streams.stderr_fd, STDERR_FILENO);
    SpawnAttributes attributes(streams.ignored_signals);

    // These two change the test process itself, so they come last and are undone on leaving the
    // function, by return or by exception. The child has inherited both by then.
    const IgnoreSignals ignore(streams.ignored_signals);
    const LimitFileSize limit(streams.file_size_limit);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first word, be it a wrapper, an emulator or a tool,
    // must be a path.
    const int error = posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(),
                                  command.env ? envp.data() : environ);
    if (error != 0) {
        fail("posix_spawn " + command.argv.front(), error);
    }
    return pid;
}

// What run() makes for one standard stream of the child, and holds while
// the child runs.
struct MadeStream {
    int kind = 0;
    Fd file;   // a captured_stream's
    Fd given;  // the child's end, closed here once the child has its own
    Fd reader; // the end of a pipe that run() reads
};

// Overwrites a symbolic kind in the Launch with the descriptor made for it, and keeps the kind so
// that run() still knows how to read the stream back. The test's own descriptors, null_stream and
// closed_stream pass unchanged, with all three Fds left empty.
MadeStream make_stream(int &stream) {
    MadeStream made;
    made.kind = stream;
    if (stream == captured_stream) {
        made.file = temp_file();
        // Moving an Fd does not change its number, so the one stored in the Launch stays valid for
        // as long as the returned MadeStream lives.
        stream = made.file.get();
    } else if (stream == captured_writes || stream == reader_leaving) {
        std::optional<Pipe> pipe = make_packet_pipe();
        if (!pipe) {
            throw std::runtime_error("no packet-mode pipes here");
        }
        made.reader = std::move(pipe->read_end);
        made.given = std::move(pipe->write_end);
        stream = made.given.get();
    } else if (stream == gone_reader) {
        // The read end closes as the pipe goes out of scope.
        Pipe pipe = make_pipe();
        made.given = std::move(pipe.write_end);
        stream = made.given.get();
    } else if (stream == full_device) {
        made.given = open_path("/dev/full", O_WRONLY);
        stream = made.given.get();
    }
    return made;
}

// Borrows both: the descriptor stays owned by its MadeStream, and writes points into the Outcome
// being filled.
struct Reading {
    int fd;
    std::vector<std::string> *writes;
};

// Reads every pipe until end of file as the child writes, so that none of
// them fills up (a packet-mode pipe holds only 16 writes) while the child
// waits on it.
void read_while_running(const std::vector<Reading> &readings) {
    std::vector<pollfd> polled(readings.size());
    std::transform(readings.begin(), readings.end(), polled.begin(), [](const Reading &reading) {
        return pollfd{reading.fd, POLLIN, 0};
    });
    std::size_t open = polled.size();
    // With no pipes to read this is skipped, and run() goes straight on to wait for the child.
    while (open > 0) {
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // A closed write end shows as POLLHUP, which poll() reports unasked. Testing for any
            // event, not just POLLIN, lets the read below find end of file; otherwise the loop
            // would spin on that pipe.
            if (polled[i].fd < 0 || polled[i].revents == 0) {
                continue;
            }
            std::string data = read_once(polled[i].fd);
            if (data.empty()) {
                // poll() passes over a negative descriptor.
                polled[i].fd = -1;
                --open;
            } else {
                readings[i].writes->push_back(std::move(data));
            }
        }
    }
}

std::string joined(const std::vector<std::string> &writes) {
    std::string all;
    for (const std::string &write : writes) {
        all += write;
    }
    return all;
}

} // namespace

Fd &Fd::operator=(Fd &&other) noexcept {
    // Without this test, assigning an Fd to itself would close its descriptor and leave it empty.
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

// Gives up ownership without closing: whoever takes the number must close it.
int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Forgotten once closed, so that a second reset() or the destructor cannot close a
        // descriptor that has since been given the same number.
        fd_ = -1;
    }
}

Pipe make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe(fds.data()) != 0) {
        fail("pipe");
    }
    Fd read_end = lift(fds[0]);
    Fd write_end = lift(fds[1]);
    return {std::move(read_end), std::move(write_end)};
}

std::optional<Pipe> make_packet_pipe() {
#ifdef O_DIRECT
    std::array<int, 2> fds{};
    // Any failure counts as having no packet mode, and the caller decides what follows: run()
    // throws.
    if (::pipe2(fds.data(), O_DIRECT) != 0) {
        return std::nullopt;
    }
    Fd read_end = lift(fds[0]);
    Fd write_end = lift(fds[1]);
    return Pipe{std::move(read_end), std::move(write_end)};
#else
    return std::nullopt;
#endif
}

Fd open_path(const char *path, int flags) { return lift(::open(path, flags | O_CLOEXEC)); }

Fd temp_file(const std::string &contents) {
    const char *dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/pair-table-test-XXXXXX";
    // mkstemp() fills in the name in place, so the unlink below removes the file just made. From
    // then on it lives only through its descriptors and vanishes with the last of them.
    Fd fd = lift(::mkstemp(name.data()));
    ::unlink(name.c_str());
    write_all(fd.get(), contents);
    // The child's copy shares this offset, so without the rewind a child given the file as stdin
    // would start at its end and read nothing.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    return fd;
}

std::vector<std::string> read_each(int fd) {
    std::vector<std::string> reads;
    for (std::string data = read_once(fd); !data.empty(); data = read_once(fd)) {
        reads.push_back(std::move(data));
    }
    return reads;
}

std::string read_to_eof(int fd) { return joined(read_each(fd)); }

std::string rewind_and_read(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    return read_to_eof(fd);
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::ostringstream contents;
    // For an empty file this sets the stream's fail bit, since no character was inserted, but
    // str() still gives the right, empty result.
    contents << in.rdbuf();
    return contents.str();
}

// When this is false, program_command() throws for a Launch that sets env, so such a case has to
// ask here first.
bool environments_reach_the_program() {
    return emulator().empty() || *PAIR_TABLE_EMULATOR_ENV_OPTION != '\0';
}

pid_t spawn(const Launch &launch) { return spawn_command(program_command(launch), launch); }

// A pipe serves one call only. Its write end is empty afterwards, and get() then returns -1, the
// value of closed_stream: a second child would start with no stdout.
pid_t spawn_writing_to(Pipe &pipe, Launch launch) {
    launch.stdout_fd = pipe.write_end.get();
    const pid_t pid = spawn(launch);
    pipe.write_end.reset();
    return pid;
}

std::string exit_status(int status) { return "exit " + std::to_string(status); }

std::string killed_by(int signal) { return "signal " + std::to_string(signal); }

// Waits until the child has ended and reaps it, so it can be called only once for each pid. A
// signal that interrupts the wait just starts it again.
std::string wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        return exit_status(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return killed_by(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

// Takes the Launch by value, since make_stream() rewrites its stream fields.
Outcome run(Launch launch) {
    MadeStream out = make_stream(launch.stdout_fd);
    MadeStream err = make_stream(launch.stderr_fd);

    Outcome outcome;
    const pid_t pid = spawn(launch);
    // The child has its own copies now. One left open here would keep a captured pipe from ever
    // reaching end of file, and read_while_running() would not return.
    out.given.reset();
    err.given.reset();

    // The reader goes before the child can finish: it writes more lines
    // than the pipe holds.
    for (auto [made, writes] :
         {std::pair{&out, &outcome.out_writes}, std::pair{&err, &outcome.err_writes}}) {
        if (made->kind == reader_leaving) {
            writes->push_back(read_once(made->reader.get()));
            made->reader.reset();
        }
    }
    std::vector<Reading> readings;
    if (out.kind == captured_writes) {
        readings.push_back({out.reader.get(), &outcome.out_writes});
    }
    if (err.kind == captured_writes) {
        readings.push_back({err.reader.get(), &outcome.err_writes});
    }
    // Has to come before wait_for(): a child blocked on a full pipe would never end. The temporary
    // files are read only after the wait, when they are complete.
    read_while_running(readings);
    outcome.status = wait_for(pid);

    // Only a captured_stream has a file. For other kinds the text is the writes put together,
    // which is empty where nothing was captured; with reader_leaving it is the first write alone.
    outcome.out =
        out.file.get() >= 0 ? rewind_and_read(out.file.get()) : joined(outcome.out_writes);
    outcome.err =
        err.file.get() >= 0 ? rewind_and_read(err.file.get()) : joined(outcome.err_writes);
    return outcome;
}

// Passes its temporary files as plain descriptors, so make_stream() is not needed, and skips
// program_command(), so no emulator comes before the tool. LC_ALL is the tool's whole environment,
// so it gets no PATH either.
Outcome run_tool(const std::vector<std::string> &command) {
    Launch streams;
    const Fd out = temp_file();
    const Fd err = temp_file();
    streams.stdout_fd = out.get();
    streams.stderr_fd = err.get();
    Outcome outcome;
    outcome.status =
        wait_for(spawn_command(Command{command, std::vector<std::string>{"LC_ALL=C"}}, streams));
    outcome.out = rewind_and_read(out.get());
    outcome.err = rewind_and_read(err.get());
    return outcome;
}

// Read at the first call and kept, so references to it stay valid. If reading throws, the next
// call tries again.
const std::string &golden() {
    static const std::string table = read_file(PAIR_TABLE_GOLDEN);
    return table;
}

const std::vector<std::string> &golden_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> split;
        for (std::size_t start = 0; start < golden().size();) {
            const std::size_t newline = golden().find('\n', start);
            // Each line keeps its newline, so the lines put together equal golden() exactly. In "1
            // 4\n2 5\n" the first newline is at 3, so end is 4, the piece is "1 4\n" and the next
            // search starts at 4. Text after the last newline would form a line of its own.
            const std::size_t end = newline == std::string::npos ? golden().size() : newline + 1;
            split.push_back(golden().substr(start, end - start));
            start = end;
        }
        return split;
    }();
    return lines;
}

} // namespace pair_table_test
