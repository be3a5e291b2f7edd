// Folders and files of the user's own inside a folder that every local user
// can write (the temporary folder): made exclusively, readable by the user
// alone, never reached through a link or a folder of someone else.
#pragma once

#include <cstddef>
#include <string>

// Makes `relative` (folders separated by '/' or '\\', a final separator
// allowed) inside `base`, each level mode 0700. `base` is reached as
// FolderWalk walks (no folder or link of another user on the way). A level
// that exists must be a real folder (no link) that the user owns; group and
// other bits of such a level are taken away. False, with nothing made below
// it, when a level is someone else's, a link or no folder.
bool MakePrivateFolders(const std::string& base, const std::string& relative);

// base + relative made as MakePrivateFolders does; when another user holds
// a level of it, the user's own alternative: the first level of `relative`
// followed by "." and the user id (then ".2" to ".8" more), the same for
// every process of the user, so that what one keeps there the next finds.
// The folder made (with a final '/'), or "" when none could be; then
// `heldByAnother` (when given) tells whether it was another user who held
// every one of them.
std::string MakeOwnFolder(const std::string& base, const std::string& relative, bool* heldByAnother = nullptr);

// Writes the bytes to a new file beside `path` (its name plus ".tmp", made
// exclusively with mode 0600, no link followed; a leftover of that name is
// removed first) and renames it over `path`. The folder is reached as
// FolderWalk walks. The file at `path` is replaced, never written in place;
// whatever fails leaves it as it was and takes the new file away again.
bool ReplaceFilePrivately(const std::string& path, const void* data, size_t size);
