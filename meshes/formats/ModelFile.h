// Opening the files of the model readers: the model itself and the files it
// names (parts, meshes, count and camera files beside it). A path is the
// base folder joined to the name as the file wrote it; it is resolved
// through the shared path resolver ('\' separators, letter case) and opened
// under the rules of script files (a regular file of a bounded size).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The largest model file read.
constexpr uint64_t kMaxModelFileBytes = uint64_t{256} << 20;

// The path as the resolver finds it on disk.
std::string ResolveModelPath(const std::string& path);

// Opens the model file for reading: the stream, which the caller closes, or
// null. A file that exists but is refused (no regular file, too large, or
// outside the scripts' folder) sets *refusal to the reason; a missing file
// leaves it empty.
FILE* OpenModelFile(const std::string& path, std::string* refusal);
