// Zip archives read through minizip from a file the engine opened once and
// judged on what it opened: minizip never opens the archive by its name, so
// a FIFO or a device swapped in under the name (the temporary folder is
// every user's) cannot keep the reader waiting.
#pragma once

#include <unzip.h>

#include <cstdio>
#include <string>

// Opens the archive at `path` for the unz* calls; null when the name is no
// regular file (refused at once, never waited on) or holds no zip.
// unzClose closes it.
unzFile OpenZipArchive(const std::string& path);

// Opens the archive held in the open file `file` (null: none), which stays
// the caller's: unzClose leaves it open. Reading moves its position.
unzFile OpenZipArchive(std::FILE* file);
