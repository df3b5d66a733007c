// Runs a program whose close of one descriptor fails with a chosen error
// (the close is not carried out), through a seccomp filter that the program
// inherits: the failure a file system such as NFS reports only at close.
//
//   fail-close <fd> <errno number> <program> [<argument>...]
//   fail-close --check
//
// --check tries the filter on a close of its own and exits 0 where it works,
// 77 where the system refuses seccomp filters (some containers do), 1 where
// the close went through all the same.

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The architecture the kernel reports for this program's system calls, and
// so for the program it starts: the filter knows system calls by number, and
// numbers differ between architectures. The build leaves the helper out
// where none is named here.
#if defined(__x86_64__)
// x32 too: its numbers carry a bit of their own, as SYS_close does there.
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
// Either byte order.
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEB__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_ARMEB;
#elif defined(__arm__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_ARM;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint32_t native_arch = AUDIT_ARCH_RISCV64;
#elif defined(__riscv) && __riscv_xlen == 32
constexpr std::uint32_t native_arch = AUDIT_ARCH_RISCV32;
#elif defined(__s390x__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_S390X;
#elif defined(__s390__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_S390;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::uint32_t native_arch = AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_PPC64;
#elif defined(__powerpc__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_PPC;
#elif defined(__mips__) && defined(_MIPS_SIM) && _MIPS_SIM == _ABI64 && defined(__MIPSEL__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_MIPSEL64;
#elif defined(__mips__) && defined(_MIPS_SIM) && _MIPS_SIM == _ABI64
constexpr std::uint32_t native_arch = AUDIT_ARCH_MIPS64;
#elif defined(__mips__) && defined(_MIPS_SIM) && _MIPS_SIM == _ABIN32 && defined(__MIPSEL__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_MIPSEL64N32;
#elif defined(__mips__) && defined(_MIPS_SIM) && _MIPS_SIM == _ABIN32
constexpr std::uint32_t native_arch = AUDIT_ARCH_MIPS64N32;
#elif defined(__mips__) && defined(_MIPS_SIM) && _MIPS_SIM == _ABIO32 && defined(__MIPSEL__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_MIPSEL;
#elif defined(__mips__) && defined(_MIPS_SIM) && _MIPS_SIM == _ABIO32
constexpr std::uint32_t native_arch = AUDIT_ARCH_MIPS;
#elif defined(__loongarch__) && __loongarch_grlen == 64
constexpr std::uint32_t native_arch = AUDIT_ARCH_LOONGARCH64;
#elif defined(__sparc__) && defined(__arch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_SPARC64;
#elif defined(__sparc__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_SPARC;
#elif defined(__hppa__) && defined(__LP64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_PARISC64;
#elif defined(__hppa__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_PARISC;
#elif defined(__alpha__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_ALPHA;
#elif defined(__ia64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_IA64;
#elif defined(__m68k__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_M68K;
#elif defined(__sh__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::uint32_t native_arch = AUDIT_ARCH_SHEL;
#elif defined(__sh__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_SH;
#elif defined(__csky__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_CSKY;
#elif defined(__or1k__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_OPENRISC;
#else
#error "fail-close: no seccomp architecture is known for this machine"
#endif

#ifdef SECCOMP_RET_KILL_PROCESS
constexpr std::uint32_t kill_process = SECCOMP_RET_KILL_PROCESS;
#else
constexpr std::uint32_t kill_process = SECCOMP_RET_KILL;
#endif

// The status of --check where the system refuses the filter.
constexpr int refused_status = 77;

constexpr sock_filter statement(std::uint16_t code, std::uint32_t k) {
    return sock_filter{code, 0, 0, k};
}
constexpr sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t if_true,
                           std::uint8_t if_false) {
    return sock_filter{code, if_true, if_false, k};
}

// Where in a system call's 64-bit argument the low 32 bits lie: first on a
// little-endian machine, second on a big-endian one.
std::uint32_t low_half_offset() {
    constexpr std::uint64_t one = 1;
    std::array<unsigned char, sizeof one> bytes{};
    std::memcpy(bytes.data(), &one, sizeof one);
    return bytes[0] == 1 ? 0 : sizeof(std::uint32_t);
}

// Fails each close of fd with error from now on, here and in what this
// process execs; false, with errno set, where the system refuses.
bool fail_each_close(std::uint32_t fd, std::uint32_t error) {
    const auto first_argument =
        static_cast<std::uint32_t>(offsetof(seccomp_data, args)) + low_half_offset();
    // The kernel takes the program through a pointer to non-const.
    std::array filter{
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0),
        // A system call of another architecture (a 32-bit program started
        // by a 64-bit helper, say) has other numbers: rather than let its
        // close through unseen, the run ends by SIGSYS.
        statement(BPF_RET | BPF_K, kill_process),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The descriptor is an int: the low half of the argument.
        statement(BPF_LD | BPF_W | BPF_ABS, first_argument),
        jump(BPF_JMP | BPF_JEQ | BPF_K, fd, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): prctl is variadic.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int check() {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror("fail-close: /dev/null");
        return 1;
    }
    if (!fail_each_close(static_cast<std::uint32_t>(fd), EIO)) {
        std::perror("fail-close: seccomp");
        return refused_status;
    }
    if (close(fd) == 0) {
        static_cast<void>(std::fputs("fail-close: the filter let a close through\n", stderr));
        return 1;
    }
    if (errno != EIO) {
        std::perror("fail-close: the close failed otherwise");
        return 1;
    }
    return 0;
}

bool parse(std::string_view text, std::uint32_t &value) {
    const char *const end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && next == end;
}

int usage() {
    static_cast<void>(std::fputs("usage: fail-close <fd> <errno number> <program> "
                                 "[<argument>...]\n       fail-close --check\n",
                                 stderr));
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--check") {
        return check();
    }
    std::uint32_t fd = 0;
    std::uint32_t error = 0;
    if (argc < 4 || !parse(argv[1], fd) || !parse(argv[2], error)) {
        return usage();
    }
    if (!fail_each_close(fd, error)) {
        std::perror("fail-close: seccomp");
        return 2;
    }
    execv(argv[3], argv + 3);
    std::perror("fail-close: exec");
    return 2;
}
