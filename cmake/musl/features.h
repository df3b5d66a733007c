/* libstdc++'s headers are configured for glibc: bits/os_defines.h asks
   __GLIBC_PREREQ, which musl lacks, which glibc versions it may rely on.
   With musl none of them is there. */
#include_next <features.h>
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
