// Plug-in libraries: the back ends a script may never use (web pages and
// menus, media decoding and MIDI, metafile pictures, frame streaming) are
// ELF shared objects beside the engine library, loaded with dlopen from the
// engine's own folder (never a script's) the first time they are needed, so
// that a script that uses none of them never loads their libraries. Each
// exports the two functions of platform/PluginAbi.h.
#pragma once

#include <cstdint>
#include <string>

// The folder plug-ins are loaded from, with a trailing '/': the one of the
// engine library (of the program, where the engine is linked into it), as
// it was when the library was mapped. No other folder is ever searched for
// native code the engine brings itself.
std::string PluginFolder();

// The table of functions of the plug-in `file`, loaded on the first call
// and kept for the process; null when it cannot be loaded or its interface
// is not of `version`. Then, the first time, one line on standard error:
// "<file> cannot be loaded (<reason>): <without>".
const void* PluginInterface(const char* file, int32_t version, const char* without);
