#include "child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// POSIX has the application declare it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-redundant-declaration)
extern char **environ;

namespace pair_table_test {
namespace {

[[noreturn]] void fail(const std::string &what, int error = errno) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

void set_cloexec(int fd) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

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

std::vector<char *> c_strings(std::vector<std::string> &strings) {
    std::vector<char *> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(),
                   [](std::string &s) { return s.data(); });
    return pointers;
}

void check_spawn(int error, const char *what) {
    if (error != 0) {
        fail(what, error);
    }
}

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
        if (source == null_stream) {
            check_spawn(posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0),
                        "addopen");
        } else if (source == closed_stream) {
            check_spawn(posix_spawn_file_actions_addclose(&actions_, target), "addclose");
        } else {
            check_spawn(posix_spawn_file_actions_adddup2(&actions_, source, target), "adddup2");
        }
    }
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(bool ignore_sigpipe) {
        check_spawn(posix_spawnattr_init(&attr_), "spawnattr_init");
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        if (!ignore_sigpipe) {
            sigaddset(&defaults, SIGPIPE);
        }
        check_spawn(posix_spawnattr_setsigmask(&attr_, &none), "setsigmask");
        check_spawn(posix_spawnattr_setsigdefault(&attr_, &defaults), "setsigdefault");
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

// A disposition of SIG_IGN survives exec, so the child inherits it from here.
class IgnoreSigpipe {
public:
    explicit IgnoreSigpipe(bool active) : active_(active) {
        if (active_) {
            previous_ = std::signal(SIGPIPE, SIG_IGN);
        }
    }
    ~IgnoreSigpipe() {
        if (active_) {
            static_cast<void>(std::signal(SIGPIPE, previous_));
        }
    }
    IgnoreSigpipe(const IgnoreSigpipe &) = delete;
    IgnoreSigpipe &operator=(const IgnoreSigpipe &) = delete;
    IgnoreSigpipe(IgnoreSigpipe &&) = delete;
    IgnoreSigpipe &operator=(IgnoreSigpipe &&) = delete;

private:
    bool active_;
    void (*previous_)(int) = SIG_DFL;
};

// Moves a new descriptor above the standard three: the runner may have been
// started with some of them closed, and then pipe() or open() hands those out.
Fd lift(int fd) {
    if (fd < 0) {
        fail("open");
    }
    if (fd > 2) {
        set_cloexec(fd);
        return Fd(fd);
    }
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
        fail("fcntl", error);
    }
    return Fd(moved);
}

} // namespace

Fd &Fd::operator=(Fd &&other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) {
        ::close(fd_);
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
    Fd fd = lift(::mkstemp(name.data()));
    ::unlink(name.c_str());
    write_all(fd.get(), contents);
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        fail("lseek");
    }
    return fd;
}

std::vector<std::string> read_each(int fd) {
    std::vector<std::string> reads;
    std::array<char, read_size> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) {
            return reads;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read");
        }
        reads.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::string read_to_eof(int fd) {
    std::string data;
    for (const std::string &chunk : read_each(fd)) {
        data += chunk;
    }
    return data;
}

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
    contents << in.rdbuf();
    return contents.str();
}

pid_t spawn(const Launch &launch) {
    std::vector<std::string> argv_strings = launch.wrapper;
    const std::vector<std::string> emulator = PAIR_TABLE_EMULATOR;
    argv_strings.insert(argv_strings.end(), emulator.begin(), emulator.end());
    argv_strings.emplace_back(PAIR_TABLE_EXE);
    argv_strings.insert(argv_strings.end(), launch.args.begin(), launch.args.end());
    std::vector<char *> argv = c_strings(argv_strings);

    std::vector<std::string> env_strings = launch.env.value_or(std::vector<std::string>{});
    std::vector<char *> envp = c_strings(env_strings);

    FileActions actions;
    actions.give(launch.stdin_fd, STDIN_FILENO);
    actions.give(launch.stdout_fd, STDOUT_FILENO);
    actions.give(launch.stderr_fd, STDERR_FILENO);
    SpawnAttributes attributes(launch.ignore_sigpipe);

    const IgnoreSigpipe ignore(launch.ignore_sigpipe);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(),
                                  launch.env ? envp.data() : environ);
    if (error != 0) {
        fail("posix_spawn " + argv_strings.front(), error);
    }
    return pid;
}

pid_t spawn_writing_to(Pipe &pipe, Launch launch) {
    launch.stdout_fd = pipe.write_end.get();
    const pid_t pid = spawn(launch);
    pipe.write_end.reset();
    return pid;
}

std::string wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

Outcome run(Launch launch) {
    Fd out;
    Fd err;
    if (launch.stdout_fd == captured_stream) {
        out = temp_file();
        launch.stdout_fd = out.get();
    }
    if (launch.stderr_fd == captured_stream) {
        err = temp_file();
        launch.stderr_fd = err.get();
    }
    std::optional<Pipe> err_pipe;
    if (launch.stderr_fd == captured_writes) {
        err_pipe = make_packet_pipe();
        if (!err_pipe) {
            throw std::runtime_error("no packet-mode pipes here");
        }
        launch.stderr_fd = err_pipe->write_end.get();
    }

    Outcome outcome;
    const pid_t pid = spawn(launch);
    if (err_pipe) {
        // Read while the child runs, as the pipe holds only 16 writes.
        err_pipe->write_end.reset();
        outcome.err_writes = read_each(err_pipe->read_end.get());
        for (const std::string &write : outcome.err_writes) {
            outcome.err += write;
        }
    }
    outcome.status = wait_for(pid);
    if (out.get() >= 0) {
        outcome.out = rewind_and_read(out.get());
    }
    if (err.get() >= 0) {
        outcome.err = rewind_and_read(err.get());
    }
    return outcome;
}

const std::string &golden() {
    static const std::string table = read_file(PAIR_TABLE_GOLDEN);
    return table;
}

const std::vector<std::string> &golden_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> split;
        for (std::size_t start = 0; start < golden().size();) {
            const std::size_t end = golden().find('\n', start) + 1;
            split.push_back(golden().substr(start, end - start));
            start = end;
        }
        return split;
    }();
    return lines;
}

} // namespace pair_table_test
