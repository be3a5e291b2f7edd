/* A library that says it was loaded: its constructor appends a line to the
   file that QEM_TEST_LOAD_MARKER names. The tests put it, under the names of
   the program's plug-ins, where the program must never load code from. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void LeaveMarker(void) {
    const char* path = getenv("QEM_TEST_LOAD_MARKER");
    FILE* file = path ? fopen(path, "a") : NULL;
    if (!file) return;
    fputs("loaded\n", file);
    fclose(file);
}
