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
#endif

namespace {

// What the first failed write or close left behind.
struct Failure {
    int error = 0;
#ifdef _WIN32
    DWORD system_error = 0;
#endif
};

Failure current_failure() {
    Failure failure;
    failure.error = errno;
#ifdef _WIN32
    failure.system_error = static_cast<DWORD>(_doserrno);
#endif
    return failure;
}

void clear_error() {
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone just fails,
// and the C runtime files these errors under EINVAL. Telling that case apart
// lets it end quietly, as the signal would end it elsewhere.
bool reader_gone([[maybe_unused]] const Failure &failure) {
#ifdef _WIN32
    return failure.system_error == ERROR_NO_DATA || failure.system_error == ERROR_BROKEN_PIPE ||
           failure.system_error == ERROR_PIPE_NOT_CONNECTED;
#else
    return false;
#endif
}

#ifdef _WIN32
// The system's text for a Windows error, in the code page that shows it
// where stderr lands; empty where the system has none.
std::string_view system_text(DWORD system_error) {
    constexpr DWORD flags =
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    constexpr std::size_t wide_capacity = 256;
    static std::array<wchar_t, wide_capacity> wide{};
    // US English like the rest of the line and the C runtime's own texts.
    // A Windows without English resources has the text in the user's
    // language only, and says so as ERROR_RESOURCE_LANG_NOT_FOUND or
    // ERROR_MUI_FILE_NOT_FOUND; whatever it says, language 0 finds any text
    // the system has.
    DWORD wide_size =
        FormatMessageW(flags, nullptr, system_error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                       wide.data(), static_cast<DWORD>(wide.size()), nullptr);
    if (wide_size == 0) {
        wide_size = FormatMessageW(flags, nullptr, system_error, 0, wide.data(),
                                   static_cast<DWORD>(wide.size()), nullptr);
    }
    if (wide_size == 0) {
        return {};
    }

    // A console shows bytes in its own code page; a file or a pipe gets the
    // ANSI one, as the narrow Windows functions would give.
    DWORD console_mode = 0;
    const UINT code_page = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &console_mode) != FALSE
                               ? GetConsoleOutputCP()
                               : CP_ACP;
    // Up to four bytes a UTF-16 unit, as in GB 18030.
    constexpr std::size_t text_capacity = 4 * wide_capacity;
    static std::array<char, text_capacity> text{};
    const int converted =
        WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide_size), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr);
    if (converted <= 0) {
        return {};
    }
    auto size = static_cast<std::size_t>(converted);
    // The message stays one line, whatever breaks the system's text holds.
    std::replace_if(
        text.begin(), text.begin() + converted, [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // The system's sentences end in a full stop and a line break, strerror's
    // in neither.
    while (size > 0 && std::strchr(". ", *(text.data() + size - 1)) != nullptr) {
        --size;
    }
    return {text.data(), size};
}
#endif

// The failure's cause in words; empty where nothing tells it.
std::string_view cause(const Failure &failure) {
#ifdef _WIN32
    // EINVAL is also the C runtime's catch-all for a system error it has no
    // errno for, so the system's own words name the real one. With no system
    // error at all, it stands for a short write that told no cause.
    if (failure.error == EINVAL) {
        if (failure.system_error == 0) {
            return {};
        }
        const std::string_view text = system_text(failure.system_error);
        if (!text.empty()) {
            return text;
        }
        constexpr std::string_view unnamed = "Windows error ";
        // The digits of the largest DWORD.
        constexpr std::size_t number_capacity = 10;
        static std::array<char, unnamed.size() + number_capacity> name{};
        char *const number = std::copy(unnamed.begin(), unnamed.end(), name.data());
        char *const end =
            std::to_chars(number, name.data() + name.size(), failure.system_error).ptr;
        return {name.data(), static_cast<std::size_t>(end - name.data())};
    }
#endif
    return failure.error != 0 ? std::string_view(std::strerror(failure.error)) : std::string_view();
}

} // namespace

int main() {
    // 4 + 5 + ... + 34: the run ends on the line that brings the total here.
    constexpr std::int32_t stop_total = 589;
    // The status a POSIX shell reports for a death by SIGPIPE.
    constexpr int reader_gone_status = 128 + 13;

    // Room for two numbers of 11 characters at most, a space and a newline.
    constexpr std::size_t line_capacity = 32;
    // A buffer of its own that holds a whole line makes each line leave in
    // one write, whatever the device (the Windows runtime buffers no console
    // or NUL) and even where the C library could not allocate one.
    static std::array<char, line_capacity> stdout_buffer{};
    static_cast<void>(std::setvbuf(stdout, stdout_buffer.data(), _IOFBF, stdout_buffer.size()));

    std::int32_t left_value = 1;
    std::int32_t right_value = 4;
    std::int32_t running_total = right_value;

    bool write_failed = false;
    Failure first_failure;
    // Only the first failure counts; later ones are its echoes.
    const auto note_failure = [&] {
        if (!write_failed) {
            write_failed = true;
            first_failure = current_failure();
        }
    };

    std::array<char, line_capacity> line{};
    for (;;) {
        // After the first failure nothing more is written, so what did reach
        // the output is an unbroken start of the table.
        if (!write_failed) {
            // Each number leaves room for the character that follows it.
            char *const last = line.data() + line.size() - 1;
            char *next = std::to_chars(line.data(), last, left_value).ptr;
            *next++ = ' ';
            next = std::to_chars(next, last, right_value).ptr;
            *next++ = '\n';
            const auto size = static_cast<std::size_t>(next - line.data());
            // Cleared per line so that a failure is reported with its own
            // cause, not with a stale one.
            clear_error();
            // Flushed per line so that a reader sees each line the moment it
            // is complete.
            if (std::fwrite(line.data(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
                note_failure();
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
    clear_error();
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): stdout is the runtime's own.
    if (std::fclose(stdout) != 0) {
        note_failure();
    }

    if (write_failed && reader_gone(first_failure)) {
        return reader_gone_status;
    }
    // A truncated table must not pass for a complete one: "pair-table > file"
    // on a full disk has to fail.
    if (write_failed) {
        // Buffered whole and flushed once, the line goes out in one write and
        // cannot be interleaved with another writer's on a shared stderr.
        // A failing stderr has nowhere left to be reported; the status still
        // tells. Nor may a stderr whose reader has gone end the run by
        // SIGPIPE: the table's failure has to reach the status.
#ifdef SIGPIPE
        static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
        // Room for the line with the longest cause.
        constexpr std::size_t message_capacity = 2048;
        static std::array<char, message_capacity> message{};
        static_cast<void>(std::setvbuf(stderr, message.data(), _IOFBF, message.size()));
        static_cast<void>(std::fputs("pair-table: write error", stderr));
        const std::string_view reason = cause(first_failure);
        if (!reason.empty()) {
            static_cast<void>(std::fputs(": ", stderr));
            static_cast<void>(std::fwrite(reason.data(), 1, reason.size(), stderr));
        }
        static_cast<void>(std::fputc('\n', stderr));
        static_cast<void>(std::fflush(stderr));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
