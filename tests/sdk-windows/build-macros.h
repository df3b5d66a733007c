// Included before anything else, to see whether the build itself defines
// NOMINMAX, before libstdc++'s headers define it too.
#ifdef NOMINMAX
#define PAIR_TABLE_BUILD_NOMINMAX
#endif
