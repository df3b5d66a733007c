// Starts pair-table.exe through the Win32 API with the streams a case sets up,
// and checks what cmd or PowerShell would see: its exit status, the bytes
// that reached stdout, and stderr write by write. Runs on Windows itself and
// under Wine. The cases and what they expect are the caller's:
//
//   windows-stdout-test <case> <pair-table.exe> <golden table> <stdout>[=<path>]
//                       <status> <stdout bytes> [<option>]...
//
// <stdout> is one of the kinds below. <stdout bytes> is how many bytes of the
// table (with CR LF newlines) reach stdout, or "-" where the kind cannot be
// read back. Without options, stdin is NUL, pair-table.exe is started
// without arguments, and stderr must get nothing. The options:
//
//   --stderr-line=<line>       the one line stderr must get, without its newline
//   --stderr=<kind>[=<path>]   stderr set up as one of the kinds, not read back
//   --ui-language=non-english  the case fails where the user's UI language is
//                              English, which it would pass by accident
//   --file-version=<a.b.c.d>   the version resource Explorer shows has this
//                              file and product version
//
// The last line the driver writes is "<case>: passed" if and only if every
// check passed, and only then is its status 0.

// Before windows.h, which would bring in the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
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

// How one of the child's streams is set up, and how the driver reads it back.
enum class Kind {
    Pipe,          // an anonymous pipe, read to its end
    ReaderGone,    // an anonymous pipe whose read end is closed before the start
    ReaderLeaves,  // a named pipe whose reader takes the first write, then leaves
    Disconnected,  // a named pipe that its server has disconnected
    Nul,           // the NUL device
    Device,        // an existing file or device at <path>, not read back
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

struct Stream {
    HANDLE child = INVALID_HANDLE_VALUE; // what the child is given
    Handle owned;                        // closed here once the child has started
    Handle reader;                       // the driver's read end, if any
    bool read_once = false;              // the reader takes one read and leaves
};

// <kind>[=<path>]
Stream make_stream(const std::string &word) {
    const std::size_t equals = word.find('=');
    const Kind kind = kind_named(word.substr(0, equals));
    const std::string path = equals == std::string::npos ? "" : word.substr(equals + 1);
    Stream out;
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
    case Kind::Socket: {
        WSADATA winsock{};
        if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
            throw last_error("WSAStartup");
        }
        // Without WSA_FLAG_OVERLAPPED, so that the child's plain WriteFile
        // works on it.
        const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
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

// What a reader gets from the stream once the child has started: one read,
// or each read to the end.
std::string collect(Stream &stream) {
    std::string got;
    if (!stream.reader.valid()) {
        return got;
    }
    if (stream.read_once) {
        // The child waits in its first write until this read takes it.
        std::array<char, read_size> buffer{};
        DWORD size = 0;
        if (ReadFile(stream.reader.get(), buffer.data(), read_size, &size, nullptr) != FALSE) {
            got.assign(buffer.data(), size);
        }
        stream.reader.reset();
        return got;
    }
    return joined(read_each(stream.reader.get()));
}

struct Launch {
    std::string program;
    std::string err_word; // stderr's kind; a message-mode pipe read back where empty
};

Outcome run(const Launch &launch, Stream out) {
    Handle input = open_file("NUL", GENERIC_READ, OPEN_EXISTING);
    // Read back, stderr is a message-mode pipe, so that each read is one of
    // the child's writes.
    Pipe err_pipe;
    Stream err;
    if (launch.err_word.empty()) {
        err_pipe = make_named_pipe(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE);
        err.child = err_pipe.write_end.get();
    } else {
        err = make_stream(launch.err_word);
    }
    // Only the handles the child is given are inheritable, and only this one
    // thread makes handles.
    inherit(input.get());
    inherit(out.child);
    inherit(err.child);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.child;
    startup.hStdError = err.child;
    // The program's own name is taken up to the next quote, unescaped.
    std::string command_line = "\"" + launch.program + "\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessA(launch.program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process) == FALSE) {
        throw last_error("CreateProcess " + launch.program);
    }
    const Handle process_handle(process.hProcess);
    const Handle thread_handle(process.hThread);
    // Without the driver's copies of the write ends, the reads below end
    // when the child does.
    input.reset();
    out.owned.reset();
    err.owned.reset();
    err_pipe.write_end.reset();

    Outcome outcome;
    outcome.out = collect(out);
    static_cast<void>(collect(err));
    if (err_pipe.read_end.valid()) {
        outcome.err_writes = read_each(err_pipe.read_end.get());
    }
    WaitForSingleObject(process_handle.get(), INFINITE);
    GetExitCodeProcess(process_handle.get(), &outcome.status);
    return outcome;
}

// What one case sets up and expects.
struct Case {
    Launch launch;
    std::string stdout_word;
    DWORD status = 0;
    bool readable = false;
    std::string expected_out;
    std::vector<std::string> expected_err;
    bool non_english = false;
    std::string file_version;
};

// Why the program's version resource does not show the case's version as
// its file and product version, with "pair-table" as the product; empty if
// it does.
std::string version_mismatch(const Case &test) {
    const std::string &program = test.launch.program;
    const std::string &expected = test.file_version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    if (size == 0) {
        return "no version resource, error " + std::to_string(GetLastError()) + "; ";
    }
    std::vector<char> data(size);
    if (GetFileVersionInfoA(program.c_str(), 0, size, data.data()) == FALSE) {
        return "GetFileVersionInfo failed, error " + std::to_string(GetLastError()) + "; ";
    }
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), "\\", &value, &length) == FALSE ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return "no fixed file information; ";
    }
    VS_FIXEDFILEINFO fixed{};
    std::memcpy(&fixed, value, sizeof fixed);
    const auto dotted = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
               std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    std::string mismatch;
    const std::string file_version = dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    if (file_version != expected) {
        mismatch += "file version " + file_version + "; ";
    }
    const std::string product_version = dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    if (product_version != expected) {
        mismatch += "product version " + product_version + "; ";
    }
    // US English, Unicode: the one translation the resource has.
    if (VerQueryValueA(data.data(), R"(\StringFileInfo\040904b0\ProductName)", &value, &length) ==
            FALSE ||
        std::string(static_cast<const char *>(value)) != "pair-table") {
        mismatch += "no product name pair-table; ";
    }
    // The texts Explorer shows: the file version whole, the product's as
    // the project numbers it, without the build number.
    if (VerQueryValueA(data.data(), R"(\StringFileInfo\040904b0\FileVersion)", &value, &length) ==
            FALSE ||
        std::string(static_cast<const char *>(value)) != expected) {
        mismatch += "no file version text " + expected + "; ";
    }
    if (VerQueryValueA(data.data(), R"(\StringFileInfo\040904b0\ProductVersion)", &value,
                       &length) == FALSE ||
        std::string(static_cast<const char *>(value)) + ".0" != expected) {
        mismatch += "no product version text for " + expected + "; ";
    }
    return mismatch;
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

// The command line's words, in order.
enum Arg : std::size_t {
    case_arg = 1,
    program_arg,
    golden_arg,
    stdout_arg,
    status_arg,
    bytes_arg,
    first_option,
};

Case parse_case(const std::vector<std::string> &args) {
    Case test;
    test.launch.program = args[program_arg];
    test.stdout_word = args[stdout_arg];
    for (std::size_t i = first_option; i < args.size(); ++i) {
        const std::string &option = args[i];
        const std::size_t equals = option.find('=');
        const std::string name = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
        if (name == "--stderr-line") {
            // stderr is in text mode too; the line comes in one write or not
            // at all.
            test.expected_err.push_back(value + "\r\n");
        } else if (name == "--stderr") {
            test.launch.err_word = value;
        } else if (option == "--ui-language=non-english") {
            test.non_english = true;
        } else if (name == "--file-version") {
            test.file_version = value;
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    if (!test.launch.err_word.empty() && !test.expected_err.empty()) {
        throw std::runtime_error("--stderr-line needs stderr read back, without --stderr");
    }
    test.status = static_cast<DWORD>(std::stoul(args[status_arg]));
    test.readable = args[bytes_arg] != "-";
    if (test.readable) {
        test.expected_out =
            crlf(read_golden(args[golden_arg])).substr(0, std::stoul(args[bytes_arg]));
    }
    return test;
}

// Runs the case and tells each way it failed; returns how many there were.
int failures_of(const Case &test) {
    int failures = 0;
    // The child inherits the driver's environment, and with it the language.
    const LANGID ui_language = GetUserDefaultUILanguage();
    if (test.non_english && PRIMARYLANGID(ui_language) == LANG_ENGLISH) {
        std::printf("the user's UI language is English (0x%04x): the case cannot tell an "
                    "English text from the user's language\n",
                    static_cast<unsigned int>(ui_language));
        ++failures;
    }
    if (!test.file_version.empty()) {
        const std::string mismatch = version_mismatch(test);
        if (!mismatch.empty()) {
            std::printf("%s's version resource: %sexpected %s\n", test.launch.program.c_str(),
                        mismatch.c_str(), test.file_version.c_str());
            ++failures;
        }
    }

    const Outcome outcome = run(test.launch, make_stream(test.stdout_word));
    if (outcome.status != test.status) {
        std::printf("exit status %lu, expected %lu\n", outcome.status, test.status);
        ++failures;
    }
    if (test.launch.err_word.empty() && outcome.err_writes != test.expected_err) {
        std::printf("stderr writes %s, expected %s\n", shown(outcome.err_writes).c_str(),
                    shown(test.expected_err).c_str());
        ++failures;
    }
    if (test.readable && outcome.out != test.expected_out) {
        std::printf("stdout (%zu bytes) %s\nexpected the first %zu bytes of the table: %s\n",
                    outcome.out.size(), shown(outcome.out).c_str(), test.expected_out.size(),
                    shown(test.expected_out).c_str());
        ++failures;
    }
    return failures;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < first_option) {
        static_cast<void>(std::fputs("usage: windows-stdout-test <case> <pair-table.exe> <golden> "
                                     "<stdout>[=<path>] <status> <stdout bytes> [<option>]...\n",
                                     stderr));
        return 2;
    }
    const std::string &case_name = args[case_arg];
    try {
        const int failures = failures_of(parse_case(args));
        std::printf("%s: %s\n", case_name.c_str(), failures == 0 ? "passed" : "FAILED");
        return failures == 0 ? 0 : 1;
    } catch (const std::exception &error) {
        std::printf("%s: %s\n", case_name.c_str(), error.what());
        return 2;
    }
}
