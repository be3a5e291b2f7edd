// A pair of window values (x and y, or width and height) given as a Vector
// (its first two components, 0 for a missing one) or as two numbers.
#pragma once

#include <cmath>
#include <cstdint>

#include "vm/VmRegister.h"

// A Vector component as a whole number: truncated, held to the Integers,
// NaN as 0.
inline int32_t WindowPairComponent(float f) {
    if (std::isnan(f)) return 0;
    if (f <= -2147483648.0f) return INT32_MIN;
    if (f >= 2147483647.0f) return INT32_MAX;
    return static_cast<int32_t>(f);
}

// Reads parameter 1 as a Vector, or parameters 1 and 2 as numbers (a
// missing or wrong one is reported); false after a report.
inline bool ReadWindowPair(CVmRegisterClass& registration, int32_t& a, int32_t& b) {
    VmVectorParam v;
    if (registration.ReadParam(1, v, false)) {
        a = WindowPairComponent(v[0]);
        b = WindowPairComponent(v[1]);
        return true;
    }
    return registration.ReadParams(a, b);
}
