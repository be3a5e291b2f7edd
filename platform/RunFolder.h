// Folders of the user's own for one run, in the temporary folder, under
// names no one can foresee: made as mkdtemp makes them (mode 0700) and held
// open from then on (FolderWalk's OwnedFolder), so that a folder another
// user made in advance can never stand in for one. They go, with
// everything in them, when the process ends.
#pragma once

#include <string>

// A new folder in the temporary folder, named `prefix` followed by six
// random characters: its path with a final '/', or "" when none can be
// made, and then `why` (when given) says why. It is removed at the
// process's end (RemoveRunFolders).
std::string MakeRunFolder(const std::string& prefix, std::string* why = nullptr);

// MakeRunFolder's folder; when none can be made, after a line on standard
// error saying why and that `without` (what goes without the folder), a
// folder under a file ("/dev/null/"), where nothing can ever be made: what
// would be kept there is not kept anywhere.
std::string RunFolderOrNowhere(const std::string& prefix, const std::string& without);

// Removes the folders this process made with MakeRunFolder and everything
// in them, through the descriptors held for them (no link followed, a
// folder put in one's place left alone). Runs at the process's normal end;
// where the process ends without its exit handlers, call it first.
void RemoveRunFolders();
