/* The table in plain C stdio, one flush per line. A yardstick for
   bench/compare.sh, on Linux and built with MinGW-w64 for Windows. */
#include <stdio.h>

int main(void) {
    for (int k = 1; k <= 31; ++k) {
        printf("%d %d\n", k, k + 3);
        fflush(stdout);
    }
    return 0;
}
