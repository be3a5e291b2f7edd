// The link to the script editor's log: text written to the editor's named
// pipe, "Tavoret_NEMEDPIPE" in the temporary folder, which the editor reads
// while it runs.
#pragma once

#include <cstdint>
#include <string>

std::string EditorLogPipePath();

// Writes `length` bytes of `data` to the editor's pipe, when it is a FIFO
// of the user's own (WriteToFifo). Nothing happens, at once and
// unreported, when the editor is not running; an editor that holds the pipe
// but does not read it loses what the pipe has no room for, and never holds
// up the caller. Any thread may call
// it; texts from several threads reach the editor one after the other.
// Modules get it through HostServices (kHostEditorLog), scripts and native
// code through QemGetLoggingCallback.
void EditorLog(const char* data, int32_t length);
