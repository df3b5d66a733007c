// Runs a program whose close of one descriptor fails with a chosen error
// (the close is not carried out), through a seccomp filter that the program
// inherits: the failure a file system such as NFS reports only at close.
//
//   fail-close <fd> <errno number> <program> [<argument>...]

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
#else
#error "fail-close knows the seccomp architecture of x86-64 and ARM64 only"
#endif

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
    return sock_filter{code, 0, 0, k};
}
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t if_true,
                           std::uint8_t if_false) {
    return sock_filter{code, if_true, if_false, k};
}

int usage() {
    static_cast<void>(
        std::fputs("usage: fail-close <fd> <errno number> <program> [<argument>...]\n", stderr));
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (args.size() < 4) {
        return usage();
    }
    const auto fd = static_cast<std::uint32_t>(std::stoul(args[1]));
    const auto error = static_cast<std::uint32_t>(std::stoul(args[2]));

    // The descriptor is an int: the low half of the argument.
    std::array filter{
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, fd, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): prctl is variadic.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("fail-close: seccomp");
        return 2;
    }
    execv(argv[3], argv + 3);
    std::perror("fail-close: exec");
    return 2;
}
