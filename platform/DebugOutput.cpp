/*
 * Writes a developer trace to standard error as given, flushing at once.
 */
#include "platform/DebugOutput.h"

#include <cstdio>

void DebugOutput(const char* text) {
    // A null pointer writes nothing.
    if (!text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
