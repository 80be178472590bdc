/* SPDX-License-Identifier: MIT */
/* marker_library.c - a library that shows it was loaded: its constructor creates the file
   that RBS_TEST_MARKER names. The module's tests hand it to filter=PATH, where it must not
   be loaded unless the application allowed SQL to name a library. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void mark(void) {
    const char* path = getenv("RBS_TEST_MARKER");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f != NULL) fclose(f);
}
