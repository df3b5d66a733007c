// pair-table: writes the lines "k k+3" for k = 1 to 31 to standard output.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the whole program is here.
int main() {
    // 4 + 5 + ... + 34: the run ends on the line that brings the total here.
    constexpr std::int32_t stop_total = 589;
    std::int32_t left_value = 1;
    std::int32_t right_value = 4;
    std::int32_t running_total = right_value;

    // Room for two numbers of 11 characters at most, a space and a newline.
    constexpr std::size_t line_capacity = 32;
    std::array<char, line_capacity> line{};
    // A buffer that holds a whole line makes each line leave in one write,
    // whatever the device (the Windows runtime buffers no console or NUL) and
    // even where the C library could not allocate one. stdout is closed
    // below, before this buffer goes.
    std::array<char, line_capacity> stdout_buffer{};
    static_cast<void>(std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size()));

    // The first failed write's errno, and on Windows the system's own error
    // behind it. Only the first failure counts; later ones are its echoes.
    bool write_failed = false;
    int failed_errno = 0;
#ifdef _WIN32
    DWORD failed_system_error = 0;
#endif

    for (;;) {
        // After the first failure nothing more is written, so what did reach
        // the output is an unbroken start of the table.
        if (!write_failed) {
            // The line is formatted here and handed to the stream whole, in
            // one fwrite, so that its buffer writes it in one piece. printf
            // hands the stream its pieces one by one, and glibc then writes
            // the first line's "1" out on its own.
            // Each number leaves room for the character that follows it.
            char *const last = line.data() + line.size() - 1;
            char *next = std::to_chars(line.data(), last, left_value).ptr;
            *next++ = ' ';
            next = std::to_chars(next, last, right_value).ptr;
            *next++ = '\n';
            const auto size = static_cast<std::size_t>(next - line.data());
            // Cleared per line, so that a failure is told with its own cause
            // or none: the C standard lets a call that succeeds set errno,
            // and a failing fwrite or fflush leave it as it was. glibc and
            // Wine's runtime set it on every failure, so nothing here shows
            // a runtime that does not.
            errno = 0;
#ifdef _WIN32
            _doserrno = 0;
#endif
            // Flushed per line, so that a reader sees each line the moment it
            // is complete.
            if (std::fwrite(line.data(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
                write_failed = true;
                failed_errno = errno;
#ifdef _WIN32
                failed_system_error = static_cast<DWORD>(_doserrno);
#endif
            }
        }

        if (running_total == stop_total) {
            break;
        }
        ++left_value;
        ++right_value;
        running_total += right_value;
    }

    // Some file systems report a failed write only when the file is closed.
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): stdout is the runtime's own.
    if (std::fclose(stdout) != 0 && !write_failed) {
        write_failed = true;
        failed_errno = errno;
#ifdef _WIN32
        failed_system_error = static_cast<DWORD>(_doserrno);
#endif
    }

    if (!write_failed) {
        return EXIT_SUCCESS;
    }

#ifdef _WIN32
    // Windows has no SIGPIPE: a gone reader ends the run as the signal would.
    // A write to such a pipe just fails; the run ends quietly, with the
    // status a POSIX shell gives a death by SIGPIPE.
    if (failed_system_error == ERROR_NO_DATA || failed_system_error == ERROR_BROKEN_PIPE ||
        failed_system_error == ERROR_PIPE_NOT_CONNECTED) {
        constexpr int reader_gone_status = 128 + 13;
        return reader_gone_status;
    }
#endif

    // A truncated table must not pass for a complete one: its cause goes to stderr.
    // "pair-table > file" on a full disk has to fail.
    // NOLINTNEXTLINE(misc-const-correctness): the Windows block below changes it.
    std::string_view cause =
        failed_errno != 0 ? std::string_view(std::strerror(failed_errno)) : std::string_view();

#ifdef _WIN32
    // The Windows runtime's EINVAL hides the system's error: its own words name it.
    // EINVAL is the C runtime's catch-all for a system error it has no errno
    // for; with no system error at all, it stands for a short write that told
    // no cause.
    constexpr std::size_t wide_capacity = 256;
    std::array<wchar_t, wide_capacity> wide{};
    // Up to four bytes a UTF-16 unit, as in GB 18030.
    std::array<char, 4 * wide_capacity> system_text{};
    if (failed_errno == EINVAL) {
        cause = {};
    }
    if (failed_errno == EINVAL && failed_system_error != 0) {
        constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                FORMAT_MESSAGE_MAX_WIDTH_MASK;
        // US English like the rest of the line and the C runtime's own texts.
        // A Windows without English resources has the text in the user's
        // language only; language 0 finds any text the system has.
        DWORD wide_size = FormatMessageW(flags, nullptr, failed_system_error,
                                         MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), wide.data(),
                                         static_cast<DWORD>(wide.size()), nullptr);
        if (wide_size == 0) {
            wide_size = FormatMessageW(flags, nullptr, failed_system_error, 0, wide.data(),
                                       static_cast<DWORD>(wide.size()), nullptr);
        }
        // A console shows bytes in its own code page; a file or a pipe gets
        // the ANSI one, as the narrow Windows functions would give.
        DWORD console_mode = 0;
        const UINT code_page =
            GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &console_mode) != FALSE
                ? GetConsoleOutputCP()
                : CP_ACP;
        const int converted =
            wide_size == 0
                ? 0
                : WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide_size),
                                      system_text.data(), static_cast<int>(system_text.size()),
                                      nullptr, nullptr);
        auto size = converted > 0 ? static_cast<std::size_t>(converted) : std::size_t{0};
        // The message stays one line, whatever breaks the system's text holds.
        char *const text = system_text.data();
        std::replace(text, text + size, '\r', ' ');
        std::replace(text, text + size, '\n', ' ');
        // The system's sentences end in a full stop and a line break,
        // strerror's in neither.
        while (size > 0 && (text[size - 1] == '.' || text[size - 1] == ' ')) {
            --size;
        }
        // Where the system has no text for the error, its number names it.
        if (size == 0) {
            constexpr std::string_view unnamed = "Windows error ";
            std::memcpy(text, unnamed.data(), unnamed.size());
            const char *const end =
                std::to_chars(text + unnamed.size(), text + system_text.size(), failed_system_error)
                    .ptr;
            size = static_cast<std::size_t>(end - text);
        }
        cause = {text, size};
    }
#endif

    // One line in one system call, so that another writer to stderr cannot
    // come between its parts. The C library's stream would not do: Wine's
    // runtime writes an unbuffered stream to a character device one byte at
    // a time, and glibc writes again what a short write left. A line that a
    // full disk or a size limit cuts short stays cut; nothing follows it.
    constexpr std::string_view prefix = "pair-table: write error";
    constexpr std::string_view separator = ": ";
#ifdef _WIN32
    // What the runtime's text mode would have made of the newline.
    constexpr std::string_view newline = "\r\n";
#else
    constexpr std::string_view newline = "\n";
#endif
    // Room for the line with the longest cause.
    constexpr std::size_t message_capacity = 2048;
    std::array<char, message_capacity> message{};
    const std::size_t cause_size =
        std::min(cause.size(), message.size() - prefix.size() - separator.size() - newline.size());
    char *const report = message.data();
    std::size_t size = prefix.size();
    std::memcpy(report, prefix.data(), size);
    if (cause_size > 0) {
        std::memcpy(report + size, separator.data(), separator.size());
        size += separator.size();
        std::memcpy(report + size, cause.data(), cause_size);
        size += cause_size;
    }
    std::memcpy(report + size, newline.data(), newline.size());
    size += newline.size();
    // A stderr whose reader has gone, or that is at a file-size limit, must
    // not end the run by a signal, since the table's failure has to reach
    // the status; a failing stderr has nowhere left to be reported, and the
    // status still tells.
#ifdef SIGPIPE
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
#ifdef SIGXFSZ
    static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));
#endif
#ifdef _WIN32
    DWORD written = 0;
    static_cast<void>(WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, static_cast<DWORD>(size),
                                &written, nullptr));
#else
    // Nothing more can come of what the write returns: the status tells.
    // It is taken all the same, as a fortified glibc asks.
    const auto written = write(STDERR_FILENO, report, size);
    static_cast<void>(written);
#endif
    return EXIT_FAILURE;
}
