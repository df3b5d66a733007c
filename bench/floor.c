/* The least a program can do to write the table: 31 write calls, digits
   made by hand, no stdio. A yardstick for bench/compare.sh. */
#include <unistd.h>

int main(void) {
    char line[8];
    for (int k = 1; k <= 31; ++k) {
        const int values[2] = {k, k + 3};
        int n = 0;
        for (int i = 0; i < 2; ++i) {
            if (values[i] >= 10) {
                line[n++] = (char)('0' + values[i] / 10);
            }
            line[n++] = (char)('0' + values[i] % 10);
            line[n++] = i == 0 ? ' ' : '\n';
        }
        if (write(1, line, (size_t)n) != n) {
            return 1;
        }
    }
    return 0;
}
