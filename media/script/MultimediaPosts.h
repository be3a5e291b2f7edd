// What the multimedia script classes (CVmMMAvi, CVmMMMidi, CVmMMMp3) share:
// the machine's worker and their posts to it. A full ring stops the script
// with the given message; without a worker nothing is posted.
#pragma once

#include <cstdint>
#include <string>

class CVmMM;

namespace multimedia {

enum : int32_t {
    kCannotLoad = 2032,       // "Cannot load the '%s' file."
    kOverflow = 2033,         // "Multimedia Overflow."
    kCannotSetVolume = 2034,  // "Cannot set volume."
};

CVmMM* Worker();
// The command with its arguments; false after the error when the ring is
// full.
bool Post(int32_t type, intptr_t a1 = 0, intptr_t a2 = 0, const std::string& text = std::string(),
          int32_t overflow = kOverflow);
// A command with four arguments.
bool PostRect(int32_t type, int32_t x, int32_t y, int32_t width, int32_t height);
// Load: the file name with the command; no name (a parameter that is no
// String) stops the script with 2032 and posts nothing.
void PostLoad(const char* name, int32_t type, intptr_t parent = 0);
// SetVolume: the device's volume, held to 0..1, in hundredths.
void PostVolume(const char* device, float volume);

}  // namespace multimedia
