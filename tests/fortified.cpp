// Built as every target is, it compiles only where the build's hardening
// holds: an optimised Linux build checks buffers with _FORTIFY_SOURCE at
// level 2 or more. A build that does not optimise cannot check them, and
// says so in the words that report the test skipped.

#if defined(__linux__) && !defined(__OPTIMIZE__)
#error "pair-table-skip: a build that does not optimise is not fortified"
#elif defined(__linux__) && (!defined(_FORTIFY_SOURCE) || _FORTIFY_SOURCE < 2)
#error "an optimised build without _FORTIFY_SOURCE at level 2 or more"
#endif

int main() { return 0; }
