#pragma once

#include "meshes/procedural/Poligoni.h"

// A sphere about the origin, or the cap of one from its top down to the
// slice fraction s of its height.
class Sfera : public Poligoni {
public:
    // A slice of 0 or less, of 1 or more, or not a number, is the whole
    // sphere. A segment count of 0 or less builds nothing.
    Sfera(float radius, float slice, int32_t segments);
    void Build(VRNewMesh* mesh);

    float radius;
    float slice;
};
