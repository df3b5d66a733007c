// Starts pair-table.exe through the Win32 API with the stdout a case sets up,
// and checks what cmd or PowerShell would see: its exit status, the bytes
// that reached stdout, and stderr write by write. Runs on Windows itself and
// under Wine. The cases and what they expect are the caller's:
//
//   windows-stdout-test <pair-table.exe> <golden table> <stdout>[=<path>]
//                       <status> <stdout bytes> [<stderr line>]
//
// <stdout> is one of the kinds below. <stdout bytes> is how many bytes of the
// table (with CR LF newlines) reach stdout, or "-" where the kind cannot be
// read back. <stderr line> is the one line expected on stderr, without its
// newline; without it, or with "", stderr gets nothing.

// Before windows.h, which would bring in the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bytes asked for by each read; more than the program ever writes at once.
constexpr DWORD read_size = 4096;

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle &operator=(Handle &&other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    void reset() {
        if (valid()) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

std::runtime_error last_error(const std::string &what) {
    return std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

struct Pipe {
    Handle read_end;
    Handle write_end;
};

Pipe make_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, nullptr, 0) == FALSE) {
        throw last_error("CreatePipe");
    }
    return {Handle(read_end), Handle(write_end)};
}

// A named pipe with no room of its own, so that each write waits for its
// reader; the read end is the server's, the write end a client's. In message
// mode, each read returns what one WriteFile wrote.
Pipe make_named_pipe(DWORD mode) {
    static int serial = 0;
    const std::string name = R"(\\.\pipe\pair-table-test-)" +
                             std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    Handle server(
        CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, mode | PIPE_WAIT, 1, 0, 0, 0, nullptr));
    if (!server.valid()) {
        throw last_error("CreateNamedPipe " + name);
    }
    Handle client(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!client.valid()) {
        throw last_error("CreateFile " + name);
    }
    return {std::move(server), std::move(client)};
}

Handle open_file(const std::string &path, DWORD access, DWORD disposition) {
    Handle file(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        throw last_error("CreateFile " + path);
    }
    return file;
}

// Each read until the writers have gone, one string a read. Pipes report
// their end as ERROR_BROKEN_PIPE; a message longer than the buffer would
// come as ERROR_MORE_DATA, and show as more than one read.
std::vector<std::string> read_each(HANDLE handle) {
    std::vector<std::string> reads;
    std::array<char, read_size> buffer{};
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ReadFile(handle, buffer.data(), read_size, &got, nullptr);
        if (got > 0) {
            reads.emplace_back(buffer.data(), got);
        }
        if (ok == FALSE && GetLastError() != ERROR_MORE_DATA) {
            return reads;
        }
        if (ok != FALSE && got == 0) {
            return reads;
        }
    }
}

std::string joined(const std::vector<std::string> &parts) {
    std::string whole;
    for (const std::string &part : parts) {
        whole += part;
    }
    return whole;
}

// How the child's stdout is set up, and how the driver reads it back.
enum class Kind {
    Pipe,          // an anonymous pipe, read to its end
    ReaderGone,    // an anonymous pipe whose read end is closed before the start
    ReaderLeaves,  // a named pipe whose reader takes the first write, then leaves
    Disconnected,  // a named pipe that its server has disconnected
    Nul,           // the NUL device
    Device,        // an existing file or device at <path>, not read back
    File,          // a new file at <path>, read back afterwards
    Socket,        // a TCP socket that is connected to nothing
    InvalidHandle, // INVALID_HANDLE_VALUE
    NoHandle,      // none at all, as for a program started without a console
};

struct KindName {
    const char *name;
    Kind kind;
};

constexpr std::array kinds{
    KindName{"pipe", Kind::Pipe},
    KindName{"reader-gone", Kind::ReaderGone},
    KindName{"reader-leaves", Kind::ReaderLeaves},
    KindName{"disconnected", Kind::Disconnected},
    KindName{"nul", Kind::Nul},
    KindName{"device", Kind::Device},
    KindName{"file", Kind::File},
    KindName{"unconnected-socket", Kind::Socket},
    KindName{"invalid-handle", Kind::InvalidHandle},
    KindName{"no-handle", Kind::NoHandle},
};

Kind kind_named(const std::string &name) {
    const auto *const found = std::find_if(
        kinds.begin(), kinds.end(), [&](const KindName &entry) { return name == entry.name; });
    if (found == kinds.end()) {
        throw std::runtime_error("no stdout kind named " + name);
    }
    return found->kind;
}

struct Stdout {
    HANDLE child = INVALID_HANDLE_VALUE; // what the child is given
    Handle owned;                        // closed here once the child has started
    Handle reader;                       // the driver's read end, if any
    bool read_once = false;              // the reader takes one read and leaves
    std::string path;                    // a file to read back afterwards
};

Stdout make_stdout(Kind kind, const std::string &path) {
    Stdout out;
    switch (kind) {
    case Kind::Pipe:
    case Kind::ReaderGone: {
        Pipe pipe = make_pipe();
        if (kind == Kind::Pipe) {
            out.reader = std::move(pipe.read_end);
        }
        out.owned = std::move(pipe.write_end);
        break;
    }
    case Kind::ReaderLeaves:
    case Kind::Disconnected: {
        Pipe pipe = make_named_pipe(PIPE_TYPE_BYTE | PIPE_READMODE_BYTE);
        if (kind == Kind::Disconnected) {
            if (DisconnectNamedPipe(pipe.read_end.get()) == FALSE) {
                throw last_error("DisconnectNamedPipe");
            }
        } else {
            out.reader = std::move(pipe.read_end);
            out.read_once = true;
        }
        out.owned = std::move(pipe.write_end);
        break;
    }
    case Kind::Nul:
        out.owned = open_file("NUL", GENERIC_WRITE, OPEN_EXISTING);
        break;
    case Kind::Device:
        out.owned = open_file(path, GENERIC_WRITE, OPEN_EXISTING);
        break;
    case Kind::File:
        out.owned = open_file(path, GENERIC_WRITE, CREATE_ALWAYS);
        out.path = path;
        break;
    case Kind::Socket: {
        WSADATA winsock{};
        if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
            throw last_error("WSAStartup");
        }
        // Without WSA_FLAG_OVERLAPPED, so that the child's plain WriteFile
        // works on it.
        const SOCKET socket = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
        if (socket == INVALID_SOCKET) {
            throw last_error("WSASocket");
        }
        // A socket is a kernel handle, closed like one.
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        out.owned = Handle(reinterpret_cast<HANDLE>(socket));
        break;
    }
    case Kind::InvalidHandle:
        return out;
    case Kind::NoHandle:
        out.child = nullptr;
        return out;
    }
    out.child = out.owned.get();
    return out;
}

void inherit(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == FALSE) {
        throw last_error("SetHandleInformation");
    }
}

struct Outcome {
    DWORD status = 0;
    std::string out;
    std::vector<std::string> err_writes;
};

Outcome run(const std::string &program, Stdout out) {
    Handle input = open_file("NUL", GENERIC_READ, OPEN_EXISTING);
    Pipe err = make_named_pipe(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
    // Only the handles the child is given are inheritable, and only this one
    // thread makes handles.
    inherit(input.get());
    inherit(out.child);
    inherit(err.write_end.get());

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.child;
    startup.hStdError = err.write_end.get();
    std::string command_line = "\"" + program + "\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process) == FALSE) {
        throw last_error("CreateProcess " + program);
    }
    const Handle process_handle(process.hProcess);
    const Handle thread_handle(process.hThread);
    // Without the driver's copies of the write ends, the reads below end
    // when the child does.
    input.reset();
    out.owned.reset();
    err.write_end.reset();

    Outcome outcome;
    if (out.reader.valid()) {
        if (out.read_once) {
            // The child waits in its first write until this read takes it.
            std::array<char, read_size> buffer{};
            DWORD got = 0;
            if (ReadFile(out.reader.get(), buffer.data(), read_size, &got, nullptr) != FALSE) {
                outcome.out.assign(buffer.data(), got);
            }
            out.reader.reset();
        } else {
            outcome.out = joined(read_each(out.reader.get()));
        }
    }
    outcome.err_writes = read_each(err.read_end.get());
    WaitForSingleObject(process_handle.get(), INFINITE);
    GetExitCodeProcess(process_handle.get(), &outcome.status);
    if (!out.path.empty()) {
        std::ifstream file(out.path, std::ios::binary);
        outcome.out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return outcome;
}

// The text with each newline as text mode writes it.
std::string crlf(const std::string &text) {
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

std::string read_golden(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shown(const std::string &text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\r') {
            result += "\\r";
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return result + "\"";
}

std::string shown(const std::vector<std::string> &writes) {
    std::string result = "[";
    for (const std::string &write : writes) {
        result += (result.size() > 1 ? ", " : "") + shown(write);
    }
    return result + "]";
}

} // namespace

// The command line's words, in order.
enum Arg : std::size_t {
    program_arg = 1,
    golden_arg,
    stdout_arg,
    status_arg,
    bytes_arg,
    stderr_arg,
    all_args,
};

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() != stderr_arg && args.size() != all_args) {
        static_cast<void>(std::fputs("usage: windows-stdout-test <pair-table.exe> <golden> "
                                     "<stdout>[=<path>] <status> <stdout bytes> [<stderr line>]\n",
                                     stderr));
        return 2;
    }
    const std::string &stdout_word = args[stdout_arg];
    const std::size_t equals = stdout_word.find('=');
    const std::string kind = stdout_word.substr(0, equals);
    const std::string path = equals == std::string::npos ? "" : stdout_word.substr(equals + 1);

    try {
        const auto status = static_cast<DWORD>(std::stoul(args[status_arg]));
        std::string expected_out;
        const bool readable = args[bytes_arg] != "-";
        if (readable) {
            expected_out =
                crlf(read_golden(args[golden_arg])).substr(0, std::stoul(args[bytes_arg]));
        }
        // stderr is in text mode too; the line comes in one write or not at all.
        std::vector<std::string> expected_err;
        if (args.size() == all_args && !args[stderr_arg].empty()) {
            expected_err.push_back(args[stderr_arg] + "\r\n");
        }

        const Outcome outcome = run(args[program_arg], make_stdout(kind_named(kind), path));
        int failures = 0;
        if (outcome.status != status) {
            std::printf("exit status %lu, expected %lu\n", outcome.status, status);
            ++failures;
        }
        if (outcome.err_writes != expected_err) {
            std::printf("stderr writes %s, expected %s\n", shown(outcome.err_writes).c_str(),
                        shown(expected_err).c_str());
            ++failures;
        }
        if (readable && outcome.out != expected_out) {
            std::printf("stdout (%zu bytes) %s\nexpected the first %zu bytes of the table: %s\n",
                        outcome.out.size(), shown(outcome.out).c_str(), expected_out.size(),
                        shown(expected_out).c_str());
            ++failures;
        }
        std::printf("%s: %s\n", stdout_word.c_str(), failures == 0 ? "passed" : "FAILED");
        return failures == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", stdout_word.c_str(), error.what());
        return 2;
    }
}
