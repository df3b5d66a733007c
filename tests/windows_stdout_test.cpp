// Starts pair-table.exe through the Win32 API with the stdout a case chooses,
// and checks its exact stderr, stdout and exit status: what cmd or PowerShell
// would see. Runs on Windows itself and under Wine.
//
//   windows-stdout-test <pair-table.exe> <golden table> <case> [<device>]
//
// <device> is the file that the "device" case writes to.

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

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

Handle open_file(const char *path, DWORD access) {
    Handle file(CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        throw last_error(std::string("CreateFile ") + path);
    }
    return file;
}

std::string read_to_end(HANDLE handle) {
    constexpr DWORD read_size = 4096;
    std::string data;
    std::array<char, read_size> buffer{};
    DWORD got = 0;
    // An anonymous pipe reports its end as ERROR_BROKEN_PIPE once every
    // writer has closed it.
    while (ReadFile(handle, buffer.data(), read_size, &got, nullptr) != FALSE && got > 0) {
        data.append(buffer.data(), got);
    }
    return data;
}

// The child's stdout, and what the driver keeps of it.
struct Stdout {
    HANDLE child = INVALID_HANDLE_VALUE; // what the child is given
    Handle owned;                        // closed here once the child has started
    Handle reader;                       // the driver's read end, if any
};

enum class Kind { ReaderGone, NulDevice, ReadPipe, InvalidHandle, NoHandle, Device };

Stdout make_stdout(Kind kind, const char *device) {
    Stdout out;
    switch (kind) {
    case Kind::ReaderGone: {
        Pipe pipe = make_pipe();
        pipe.read_end.reset();
        out.owned = std::move(pipe.write_end);
        break;
    }
    case Kind::ReadPipe: {
        Pipe pipe = make_pipe();
        out.owned = std::move(pipe.write_end);
        out.reader = std::move(pipe.read_end);
        break;
    }
    case Kind::NulDevice:
        out.owned = open_file("NUL", GENERIC_WRITE);
        break;
    case Kind::Device:
        if (device == nullptr) {
            throw std::runtime_error("the device case needs a <device> argument");
        }
        out.owned = open_file(device, GENERIC_WRITE);
        break;
    case Kind::InvalidHandle:
        return out;
    case Kind::NoHandle:
        // As a program started without a console may be.
        out.child = nullptr;
        return out;
    }
    out.child = out.owned.get();
    return out;
}

struct Case {
    const char *name;
    Kind kind;
    DWORD status;
    const char *err;
    bool whole_table; // stdout is read back and must hold the whole table
};

// stderr is in text mode, so its newline is CR LF too.
const std::array cases{
    Case{"reader-gone", Kind::ReaderGone, 141, "", false},
    Case{"nul", Kind::NulDevice, 0, "", false},
    Case{"pipe", Kind::ReadPipe, 0, "", true},
    Case{"invalid-handle", Kind::InvalidHandle, 1,
         "pair-table: write error: Bad file descriptor\r\n", false},
    Case{"no-handle", Kind::NoHandle, 1, "pair-table: write error: Bad file descriptor\r\n", false},
    Case{"device", Kind::Device, 1, "pair-table: write error: No space left on device\r\n", false},
};

void inherit(HANDLE handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == FALSE) {
        throw last_error("SetHandleInformation");
    }
}

struct Outcome {
    DWORD status = 0;
    std::string out;
    std::string err;
};

Outcome run(const char *program, Stdout out) {
    Handle input = open_file("NUL", GENERIC_READ);
    Pipe err = make_pipe();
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
    std::string command_line = std::string("\"") + program + "\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessA(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process) == FALSE) {
        throw last_error(std::string("CreateProcess ") + program);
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
        outcome.out = read_to_end(out.reader.get());
    }
    outcome.err = read_to_end(err.read_end.get());
    WaitForSingleObject(process_handle.get(), INFINITE);
    GetExitCodeProcess(process_handle.get(), &outcome.status);
    return outcome;
}

// The golden table with each newline as text mode writes it.
std::string golden_crlf(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    std::string table;
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>();
         ++it) {
        if (*it == '\n') {
            table += '\r';
        }
        table += *it;
    }
    return table;
}

std::string shown(const std::string &text) {
    std::string result;
    for (const char c : text) {
        if (c == '\r') {
            result += "\\r";
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return "\"" + result + "\"";
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 4) {
        static_cast<void>(std::fputs(
            "usage: windows-stdout-test <pair-table.exe> <golden> <case> [<device>]\n", stderr));
        return 2;
    }
    const char *program = args[1].c_str();
    const char *golden = args[2].c_str();
    const std::string &name = args[3];
    const char *device = args.size() > 4 ? args[4].c_str() : nullptr;

    try {
        for (const Case &c : cases) {
            if (name != c.name) {
                continue;
            }
            const Outcome outcome = run(program, make_stdout(c.kind, device));
            int failures = 0;
            if (outcome.status != c.status) {
                std::printf("exit status %lu, expected %lu\n", outcome.status, c.status);
                ++failures;
            }
            if (outcome.err != c.err) {
                std::printf("stderr %s, expected %s\n", shown(outcome.err).c_str(),
                            shown(c.err).c_str());
                ++failures;
            }
            if (c.whole_table && outcome.out != golden_crlf(golden)) {
                std::printf("stdout (%zu bytes) %s\nexpected the golden table with CR LF\n",
                            outcome.out.size(), shown(outcome.out).c_str());
                ++failures;
            }
            std::printf("%s: %s\n", c.name, failures == 0 ? "passed" : "FAILED");
            return failures == 0 ? 0 : 1;
        }
        std::printf("no case named %s\n", name.c_str());
        return 2;
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", name.c_str(), error.what());
        return 2;
    }
}
