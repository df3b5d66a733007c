// Compiled as the program is, it compiles only where the build's hardening
// holds: glibc's headers check buffers (__USE_FORTIFY_LEVEL, their own
// verdict on the flags) at level 2 or more. A build that does not optimise
// cannot check them, and says so in the words that report the test skipped.

#include <cstring>

#if defined(__linux__) && !defined(__OPTIMIZE__)
#error "pair-table-skip: a build that does not optimise is not fortified"
#elif defined(__linux__) && (!defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 2)
#error "glibc's headers do not fortify at level 2 or more with these flags"
#endif

int main() { return 0; }
