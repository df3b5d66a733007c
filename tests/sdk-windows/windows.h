// windows.h as the Windows SDK's behaves for C++: min and max become
// function-like macros unless the build defines NOMINMAX. MinGW-w64's
// defines them for C only, and its libstdc++ defines NOMINMAX itself, which
// hides what a Visual C++ build meets.
#include_next <windows.h>

#ifndef PAIR_TABLE_BUILD_NOMINMAX
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif
#ifndef min
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#endif
