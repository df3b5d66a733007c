// pair-table: writes the lines "k k+3" for k = 1 to 31 to standard output.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

int main() {
    // 4 + 5 + ... + 34: the run ends on the line that brings the total here.
    constexpr std::int32_t stop_total = 589;

    std::int32_t left_value = 1;
    std::int32_t right_value = 4;
    std::int32_t running_total = right_value;

    bool write_failed = false;
    int write_errno = 0;

    for (;;) {
        // Cleared per line so that a failure is reported with its own cause,
        // not with a stale one.
        errno = 0;
        // Flushed per line so that a reader sees each line the moment it is
        // complete.
        std::cout << left_value << ' ' << right_value << '\n' << std::flush;
        // After the first failure the stream stays failed and writes no more,
        // so what did reach the output is an unbroken prefix of the table.
        if (!std::cout && !write_failed) {
            write_failed = true;
            write_errno = errno;
        }

        if (running_total == stop_total) {
            break;
        }
        ++left_value;
        ++right_value;
        running_total += right_value;
    }

    // A truncated table must not pass for a complete one: "pair-table > file"
    // on a full disk has to fail.
    if (write_failed) {
        std::cerr << "pair-table: write error";
        if (write_errno != 0) {
            std::cerr << ": " << std::strerror(write_errno);
        }
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
