// Installing the engine for outside hosts: the local engine folder and the
// installation's values in the user's configuration store, under the key of
// string 102: "EngineVer_<engine number>" (the four version numbers),
// "EngineNo" (the highest engine number installed) and "LocalFolder".
#pragma once

#include <string>

// Makes the local engine folder and gives it with '/' separators and a
// final '/': the temporary folder followed by string 4, every level the
// user's own and mode 0700; when another user holds a level of it (or it
// is a link), the user's alternative whose first level carries the user
// id, as the cookie store makes its folders (MakeOwnFolder). "" when none
// can be made.
std::string LocalEngineFolder();

// Makes the local engine folder and records the installation; with a path,
// also moves that file into the folder under its own name (nothing happens
// when it lies there already). The copy is written as a new file of the
// user's that then takes the name. 1 on success; 0 when the folder or the
// values cannot be written, the path names no regular file, or the copy
// fails (the source is then kept).
int InstallEngine(const char* path);
