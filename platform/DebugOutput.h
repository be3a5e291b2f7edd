// Text for a developer watching the engine, not for the script: trace lines
// of the model readers and the like. They go to standard error, never to the
// script's output.
#pragma once

// Writes the text as it is (no line end added).
void DebugOutput(const char* text);
