// Built as every target is, it compiles only where the build's hardening
// holds: an optimised Linux build checks buffers with _FORTIFY_SOURCE, which
// the compiler, the caller or the project defines.

#if defined(__linux__) && defined(__OPTIMIZE__) && !defined(_FORTIFY_SOURCE)
#error "an optimised build without _FORTIFY_SOURCE"
#endif

int main() { return 0; }
