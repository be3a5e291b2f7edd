// Native libraries loaded at run time: a file is mapped with its symbols
// bound at once and kept out of the global symbol scope, so that two
// modules exporting the same names do not see each other's.
#pragma once

#include <string>

class SharedLibrary {
public:
    // Loads the file at `path` exactly as named (any extension); null with
    // the reason in `error` when it cannot be loaded. An ELF file that holds
    // less than its header declares (its program headers and every
    // segment's bytes) is refused before the loader maps it.
    static void* Open(const std::string& path, std::string* error = nullptr);
    // The address of an exported symbol, or null.
    static void* Symbol(void* handle, const char* name);
    static void Close(void* handle);
    // True when the file at `path` is mapped in this process now (the
    // question does not load it).
    static bool IsLoaded(const std::string& path);
    // The folder (with a trailing '/') of the file whose code holds
    // `address`: a shared library, or the program itself; "" when it cannot
    // be told.
    static std::string FolderOf(const void* address);
};

// Why the ELF file at `path` cannot be mapped whole: "" when it holds its
// program headers and every segment's bytes, or is no ELF file (the loader
// says what is wrong with it then); else a reason for SharedLibrary::Open to
// refuse it with.
std::string ElfFileCutShort(const std::string& path);

// 0 when the file at `path` can be opened for reading, else the reason
// (ENOENT when there is no such file).
int ProbeFileForReading(const std::string& path);
