// The heap the test program's operator new hands out, counted: what is in
// use, and the most that was in use since the last reset. Not built under
// AddressSanitizer, whose own operator new must stay in place.
#pragma once

#include <cstdint>

namespace qemtest {

// Whether allocations are counted in this build (and freed blocks kept in
// the heap, so that readings can be timed alike).
bool AllocationsCounted();
// Bytes in use now.
int64_t AllocatedBytes();
// The peak is brought down to what is in use now.
void ResetAllocationPeak();
// The most bytes in use since the last reset.
int64_t AllocationPeak();

}  // namespace qemtest
