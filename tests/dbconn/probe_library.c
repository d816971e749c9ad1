/* A library that leaves a mark when anything loads it: the tests point a
   connection string's DRIVER at it to see whether the driver manager read
   that keyword. It is no driver; the load fails right after. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void LeaveMark(void) {
    const char* mark = getenv("TOLVEX_PROBE_MARK");
    if (!mark) return;
    FILE* file = fopen(mark, "a");
    if (file) {
        fputs("loaded\n", file);
        fclose(file);
    }
}
