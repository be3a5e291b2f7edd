// Native libraries loaded at run time: a file is mapped with its symbols
// bound at once and kept out of the global symbol scope, so that two
// modules exporting the same names do not see each other's.
#pragma once

#include <cstddef>
#include <string>

class SharedLibrary {
public:
    // Loads the file at `path` exactly as named (any extension); null with
    // the reason in `error` when it cannot be loaded. An ELF file that holds
    // less than its header declares (its program headers and every
    // segment's bytes) is refused before the loader maps it.
    static void* Open(const std::string& path, std::string* error = nullptr);
    // Opens a library that a script chose, only from a file the user can
    // trust: one that the user or root owns and no one else may write, in
    // folders that only the user or root may change (a sticky folder, such
    // as the shared temporary folder, only above the file's own folder).
    // The file is loaded by its real path, so no link along the name is
    // followed after the check. Null with the reason in `refusal` when the
    // file is not trusted; null with `refusal` empty and the reason in
    // `error` when it is missing or cannot be loaded.
    static void* OpenTrusted(const std::string& path, std::string* refusal, std::string* error = nullptr);
    // Loads a library from its bytes, held in sealed memory of the process
    // that nothing can write, so that what runs is what was given (a
    // library whose signature was checked). `name` names it in listings.
    static void* OpenImage(const void* bytes, size_t size, const std::string& name, std::string* error = nullptr);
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

// Why the file at `path` may not be trusted with native code: "" when the
// user or root owns it and no one else may write it or any folder it lies
// in (a sticky folder above its own folder aside). `realPath` receives the
// path with every link resolved, which is what was checked; a file that
// cannot be resolved gives "" and leaves `realPath` empty.
std::string UntrustedLibraryReason(const std::string& path, std::string* realPath);

// 0 when the file at `path` can be opened for reading, else the reason
// (ENOENT when there is no such file).
int ProbeFileForReading(const std::string& path);
