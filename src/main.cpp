// pair-table: writes the lines "k k+3" for k = 1 to 31 to standard output.

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <winerror.h>
#endif

namespace {

// Windows has no SIGPIPE: a write to a pipe whose reader has gone just fails,
// and the C runtime files ERROR_NO_DATA under EINVAL. Telling that case apart
// lets it end quietly, as the signal would end it elsewhere.
bool reader_gone() {
#ifdef _WIN32
    return _doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE;
#else
    return false;
#endif
}

void clear_error() {
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

} // namespace

int main() {
    // 4 + 5 + ... + 34: the run ends on the line that brings the total here.
    constexpr std::int32_t stop_total = 589;
    // The status a POSIX shell reports for a death by SIGPIPE.
    constexpr int reader_gone_status = 128 + 13;

    std::int32_t left_value = 1;
    std::int32_t right_value = 4;
    std::int32_t running_total = right_value;

    bool write_failed = false;
    bool write_reader_gone = false;
    int write_errno = 0;
    // Only the first failure counts; later ones are its echoes.
    const auto note_failure = [&] {
        if (!write_failed) {
            write_failed = true;
            write_errno = errno;
            write_reader_gone = reader_gone();
        }
    };

    // Room for two numbers of 11 characters at most, a space and a newline.
    constexpr std::size_t line_capacity = 32;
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

    if (write_reader_gone) {
        return reader_gone_status;
    }
    // A truncated table must not pass for a complete one: "pair-table > file"
    // on a full disk has to fail.
    if (write_failed) {
        // Buffered whole and flushed once, the line goes out in one write and
        // cannot be interleaved with another writer's on a shared stderr.
        // A failing stderr has nowhere left to be reported; the status still
        // tells.
        constexpr std::size_t message_capacity = 512;
        static std::array<char, message_capacity> message{};
        static_cast<void>(std::setvbuf(stderr, message.data(), _IOFBF, message.size()));
        static_cast<void>(std::fputs("pair-table: write error", stderr));
        if (write_errno != 0) {
            static_cast<void>(std::fputs(": ", stderr));
            static_cast<void>(std::fputs(std::strerror(write_errno), stderr));
        }
        static_cast<void>(std::fputc('\n', stderr));
        static_cast<void>(std::fflush(stderr));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
