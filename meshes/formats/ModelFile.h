// Opening the files of the model readers: the model itself and the files it
// names (parts, meshes, count and camera files beside it). A path is the
// base folder joined to the name as the file wrote it; it is resolved
// through the shared path resolver ('\' separators, letter case) and opened
// under the rules of script files (a regular file of a bounded size).
//
// And the end of a long load when the engine is asked to stop (its
// termination, a closed window, a debugger's stop): the readers call
// EndFileWhenStopped for every token or number they read. Every few
// thousand calls it asks the engine, and once a stop was asked for it puts
// the file at its end, where every reader winds down as it does at the end
// of a short file; the loader then fails the load (LoadStopped), with the
// error kLoadStoppedError and the file's path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The largest model file read.
constexpr uint64_t kMaxModelFileBytes = uint64_t{256} << 20;

// The path as the resolver finds it on disk.
std::string ResolveModelPath(const std::string& path);

// Opens the model file for reading: the stream, which the caller closes, or
// null. A file that exists but is refused (a folder or no regular file, too
// large, or outside the scripts' folder) sets *refusal to the reason; a
// missing file leaves it empty.
FILE* OpenModelFile(const std::string& path, std::string* refusal);

// True, with the file put at its end, once the engine was asked to stop.
bool EndFileWhenStopped(FILE* file);
// Whether the engine was asked to stop: a load it cut short fails.
bool LoadStopped();
constexpr const char kLoadStoppedError[] = "Loading stopped:";
