// Starts pair-table.exe through the Win32 API with the streams that a row
// of tests/cases.cmake sets up, and reports what cmd or PowerShell would
// see, for tests/run_case.cmake to judge. Runs on Windows itself and under
// Wine.
//
//   windows-stdout-test <pair-table.exe> <stdout>[=<path>] [--stderr=<kind>[=<path>]]
//
// <stdout> is one of the kinds below. stdin is NUL; without --stderr,
// stderr is a message-mode pipe, so that each read is one of the
// program's writes. The report, a line each, bytes in hexadecimal:
//
//   ui-language <LANGID>       the user's UI language, which the program inherits
//   file-version <a.b.c.d>     the version resource: its fixed versions, and
//   product-version <a.b.c.d>  its US English ProductName, FileVersion and
//   <name> <text>              ProductVersion texts
//   stdout <bytes>             what a reader of stdout got, where it has one
//   stderr <bytes>             each write to stderr, where it is read back
//   status <exit code>         last: the program ran
//
// The driver judges nothing; a case it cannot set up ends it with status 2,
// and "error: " with what failed, on what, and the system's text for why.
//
// Every path and name goes through the wide (UTF-16) Win32 functions: the
// narrow ones, and a narrow main's arguments, have them in the ANSI code
// page, which lacks most of the world's letters (Greek on a Western
// European system, say). The report is UTF-8.

// Before windows.h, which would bring in the older winsock.h.
#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bytes asked for by each read; more than the program ever writes at once.
constexpr DWORD read_size = 4096;
// Room for the system's text for an error, in characters; more than its
// longest.
constexpr DWORD text_size = 512;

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

std::string utf8(const std::wstring &text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The system's text for an error, without its line end.
std::string error_text(DWORD code) {
    std::array<wchar_t, text_size> buffer{};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer.data(), text_size, nullptr);
    std::wstring text(buffer.data(), length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return text.empty() ? "no text for it" : utf8(text);
}

// What failed, and on what: "CreateProcess <path> failed: error 3: <text>".
std::runtime_error last_error(const std::wstring &what) {
    const DWORD code = GetLastError();
    return std::runtime_error(utf8(what) + " failed: error " + std::to_string(code) + ": " +
                              error_text(code));
}

struct Pipe {
    Handle read_end;
    Handle write_end;
};

Pipe make_pipe() {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (CreatePipe(&read_end, &write_end, nullptr, 0) == FALSE) {
        throw last_error(L"CreatePipe");
    }
    return {Handle(read_end), Handle(write_end)};
}

// A named pipe with no room of its own, so that each write waits for its
// reader; the read end is the server's, the write end a client's. In message
// mode, each read returns what one WriteFile wrote.
Pipe make_named_pipe(DWORD mode) {
    static int serial = 0;
    const std::wstring name = LR"(\\.\pipe\pair-table-test-)" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++serial);
    Handle server(
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, mode | PIPE_WAIT, 1, 0, 0, 0, nullptr));
    if (!server.valid()) {
        throw last_error(L"CreateNamedPipe " + name);
    }
    Handle client(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!client.valid()) {
        throw last_error(L"CreateFile " + name);
    }
    return {std::move(server), std::move(client)};
}

Handle open_file(const std::wstring &path, DWORD access, DWORD disposition) {
    Handle file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        throw last_error(L"CreateFile " + path);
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
enum class Kind : std::uint8_t {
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
    const wchar_t *name;
    Kind kind;
};

constexpr std::array kinds{
    KindName{L"pipe", Kind::Pipe},
    KindName{L"reader-gone", Kind::ReaderGone},
    KindName{L"reader-leaves", Kind::ReaderLeaves},
    KindName{L"disconnected", Kind::Disconnected},
    KindName{L"nul", Kind::Nul},
    KindName{L"device", Kind::Device},
    KindName{L"unconnected-socket", Kind::Socket},
    KindName{L"invalid-handle", Kind::InvalidHandle},
    KindName{L"no-handle", Kind::NoHandle},
};

Kind kind_named(const std::wstring &name) {
    // A pointer in libstdc++, but a class in Microsoft's STL: plain auto.
    // NOLINTNEXTLINE(readability-qualified-auto)
    const auto found = std::find_if(kinds.begin(), kinds.end(),
                                    [&](const KindName &entry) { return name == entry.name; });
    if (found == kinds.end()) {
        throw std::runtime_error("no stdout kind named " + utf8(name));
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
Stream make_stream(const std::wstring &word) {
    const std::size_t equals = word.find(L'=');
    const Kind kind = kind_named(word.substr(0, equals));
    const std::wstring path = equals == std::wstring::npos ? L"" : word.substr(equals + 1);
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
                throw last_error(L"DisconnectNamedPipe");
            }
        } else {
            out.reader = std::move(pipe.read_end);
            out.read_once = true;
        }
        out.owned = std::move(pipe.write_end);
        break;
    }
    case Kind::Nul:
        out.owned = open_file(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
        break;
    case Kind::Device:
        out.owned = open_file(path, GENERIC_WRITE, OPEN_EXISTING);
        break;
    case Kind::Socket: {
        WSADATA winsock{};
        if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
            throw last_error(L"WSAStartup");
        }
        // Without WSA_FLAG_OVERLAPPED, so that the child's plain WriteFile
        // works on it.
        const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
        if (socket == INVALID_SOCKET) {
            throw last_error(L"WSASocket");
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
        throw last_error(L"SetHandleInformation");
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
    std::wstring program;
    std::wstring err_word; // stderr's kind; a message-mode pipe read back where empty
};

Outcome run(const Launch &launch, Stream out) {
    Handle input = open_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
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

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = out.child;
    startup.hStdError = err.child;
    // The program's own name is taken up to the next quote, unescaped.
    std::wstring command_line = L"\"" + launch.program + L"\"";
    PROCESS_INFORMATION process{};
    if (CreateProcessW(launch.program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process) == FALSE) {
        throw last_error(L"CreateProcess " + launch.program);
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

std::string hex(const std::string &bytes) {
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits.at(byte / digits.size());
        text += digits.at(byte % digits.size());
    }
    return text;
}

// The version resource's fixed versions and US English texts, or why there
// are none.
void report_version(const std::wstring &program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<char> data(size);
    if (size == 0 || GetFileVersionInfoW(program.c_str(), 0, size, data.data()) == FALSE) {
        std::printf("version-error %lu\n", GetLastError());
        return;
    }
    void *value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", &value, &length) != FALSE &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed{};
        std::memcpy(&fixed, value, sizeof fixed);
        const auto dotted = [](DWORD high, DWORD low) {
            return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
                   std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
        };
        std::printf("file-version %s\n",
                    dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS).c_str());
        std::printf("product-version %s\n",
                    dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS).c_str());
    }
    // US English, Unicode: the one translation the resource has.
    for (const wchar_t *name : {L"ProductName", L"FileVersion", L"ProductVersion"}) {
        const std::wstring path = std::wstring(LR"(\StringFileInfo\040904b0\)") + name;
        if (VerQueryValueW(data.data(), path.c_str(), &value, &length) != FALSE) {
            std::printf("%s %s\n", utf8(name).c_str(),
                        utf8(static_cast<const wchar_t *>(value)).c_str());
        }
    }
}

} // namespace

// The arguments as UTF-16, from the command line itself: the same with
// MinGW-w64 and Visual C++, neither of which then needs a wmain.
int main() {
    int argc = 0;
    wchar_t **const argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        std::printf("error: %s\n", last_error(L"CommandLineToArgvW").what());
        return 2;
    }
    const std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(static_cast<HLOCAL>(argv));
    constexpr std::size_t least = 3;
    constexpr std::size_t most = 4;
    const std::wstring stderr_option = L"--stderr=";
    if (args.size() < least || args.size() > most ||
        (args.size() == most && args[3].rfind(stderr_option, 0) != 0)) {
        static_cast<void>(std::fputs("usage: windows-stdout-test <pair-table.exe> "
                                     "<stdout>[=<path>] [--stderr=<kind>[=<path>]]\n",
                                     stderr));
        return 2;
    }
    try {
        Launch launch;
        launch.program = args[1];
        if (args.size() == most) {
            launch.err_word = args[3].substr(stderr_option.size());
        }
        std::printf("ui-language %04x\n", static_cast<unsigned int>(GetUserDefaultUILanguage()));
        report_version(launch.program);
        Stream out = make_stream(args[2]);
        const bool read_back = out.reader.valid();
        const Outcome outcome = run(launch, std::move(out));
        if (read_back) {
            std::printf("stdout %s\n", hex(outcome.out).c_str());
        }
        for (const std::string &write : outcome.err_writes) {
            std::printf("stderr %s\n", hex(write).c_str());
        }
        std::printf("status %lu\n", outcome.status);
        return 0;
    } catch (const std::exception &error) {
        std::printf("error: %s\n", error.what());
        return 2;
    }
}
