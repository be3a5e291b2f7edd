// Scripts whose display lists are costly to follow (the levels the engine
// makes of textures at quality 1 follow a write when its list runs), for
// the program's tests and benchmark. Each OnInit prints "BEGIN", "ms N"
// for each call it times (the milliseconds, by the script's own clock) and
// "DONE":
//  - kUnitsAndPushes: a list that names 8000 units with a texture bound on
//    each and pushes the texture state 8000 times before a write (the GL
//    has some hundred units and a stack of 16), called once;
//  (scripts make active only the units a fragment shader samples, 32 here:
//  the others are refused, and what the scripts do after them acts on the
//  last unit made active)
//  - kCallLists33Mb: a glCallLists of 33 MB of offsets in a list compiled;
//  - kUnits192: a 2048 x 2048 texture bound on units 0 to 191, written by
//    one list through unit 0 at (64, 0) and by another through each unit
//    at (0, 0), 64 x 64 texels each, both called; then "level 1 " and the
//    first 64 texels of its level 1;
//  - kUnits20000: a list that names 20,000 units in turn, a one-texel
//    write after each, called once;
//  - kFloatOffsets16M: a glCallLists of the 16,000,000 floats 0 ... n - 1
//    (the Vector made first; "CALL" printed just before the call);
//  - kNothing: none of it.
// The pictures (CostlyListPictures) lie in the script's folder, or (a local
// script) in the folder above the download cache.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qemtest {

enum class CostlyLists { kNothing, kUnitsAndPushes, kCallLists33Mb, kUnits192, kUnits20000, kFloatOffsets16M };

// The script as a bytecode file; `web`: served from a web folder, it
// fetches its pictures in OnDownload.
std::vector<uint8_t> CostlyListScript(CostlyLists lists, bool web);
// The milliseconds of each "ms N" line of a script's output.
std::vector<int> CostlyListMilliseconds(const std::string& output);
// The pictures' names and bytes.
std::vector<std::pair<std::string, std::string>> CostlyListPictures();
// The texels (RGB) the writes write, and those of the pictures.
extern const char kCostlyWritten[4];
extern const char kCostlyPicture[4];

}  // namespace qemtest
