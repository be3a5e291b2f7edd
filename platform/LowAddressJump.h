// Code addresses that fit a script's Integer: a jump to a function, placed
// in memory mapped below 2 GB, so that native code handed the Integer can
// call the function through it.
#pragma once

#include <cstdint>

// The address of a jump to `target` below 2 GB (a positive Integer), made
// on the first call for that target and kept for the life of the process;
// 0 where none can be made (no such memory, or not an x86-64 process). A
// call through the address is a call of the target, with its arguments and
// result. Any thread may call it.
uint32_t LowAddressJump(const void* target);
