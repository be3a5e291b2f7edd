// What every procedural shape built from fuzzed numbers must hold.
#pragma once

#include <cstdlib>

#include "meshes/procedural/Poligoni.h"

// V = 3T, every index inside the vertices, the groups contiguous, of no
// negative count, and covering the triangles; the process aborts if not.
inline void CheckShape(const Poligoni& s) {
    if (s.VertexCount() != 3 * s.TriangleCount()) std::abort();
    for (int32_t idx : s.triangles)
        if (idx < 0 || idx >= s.VertexCount()) std::abort();
    int32_t next = 0;
    for (int32_t g = 0; g < s.GroupCount(); ++g) {
        if (s.groupRanges[2 * g] != next || s.groupRanges[2 * g + 1] < 0) std::abort();
        next += s.groupRanges[2 * g + 1];
    }
    if (next != s.TriangleCount()) std::abort();
}
