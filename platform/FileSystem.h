// Folder helpers on top of std::filesystem, plus the few questions it cannot
// answer (who owns a folder). Paths may use '\\' or '/' as separators.
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <string>

// The system's temporary folder with a trailing '/': $TMPDIR when it is set
// and not empty, else "/tmp/".
std::string TempFolder();

// Creates every folder of `path` that is followed by a separator ('/' or
// '\\'), ignoring failures: a file path gets its parent folders, a folder
// path with a trailing separator gets itself too. The folders are reached
// and made as FolderWalk walks (no link or folder of another user on the
// way), mode 0700.
void MakeFolders(const std::string& path);

// Deletes a folder with everything in it, reached as FolderWalk walks.
// Symbolic links inside are removed as links; what they point to is never
// touched. Refuses (false) a path of fewer than 2 characters; otherwise
// answers true.
bool EraseFolder(const std::string& folder);

// True when `path` is a real folder (not a symbolic link to one) that
// belongs to the user running this process.
bool IsOwnFolder(const std::string& path);

// True when `path` names a regular file (through symbolic links): what the
// engine reads as a whole. A FIFO or a device would block a reader, or
// never end.
bool IsRegularFile(const std::string& path);

// Opens the existing file `path` (links followed) for reading, and keeps it
// only when what was opened is a regular file. The open itself never waits:
// a FIFO or a device put under the name (another user may swap one in
// between any check of the name and the open) is refused at once. The
// descriptor then reads as usual, blocking; the caller closes it. -1 when
// the name is missing or is no regular file.
int OpenRegularFile(const std::string& path);
// The same as a stdio stream for binary reading, which the caller closes;
// null when refused.
std::FILE* OpenRegularStdioFile(const std::string& path);
// An input stream that reads the open stdio file `file` from its start. It
// takes the file and closes it when it goes; null (the file closed) when
// `file` is null or no stream can be made.
std::unique_ptr<std::istream> StdioStream(std::FILE* file);

// Turns every '\\' into '/'.
std::string ToSlashes(std::string path);

// Equal when letters A-Z and a-z are taken as the same.
bool SameIgnoringCase(const std::string& a, const std::string& b);

// The process's working folder, and changing it (false when it cannot).
std::string WorkingFolder();
bool ChangeWorkingFolder(const std::string& folder);
