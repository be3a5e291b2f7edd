#pragma once

#include "meshes/procedural/Poligoni.h"

class ShapePlacement;

// A cross vault over the square bay |x| <= s, |z| <= s (s = R / sqrt 2):
// four cells between the wall arches and the diagonal ribs, the wall faces
// above the arches and the flat top at height H.
class Loggiata : public Poligoni {
public:
    // Segment counts from -2 down build with 20 (-1 gives the top alone, as
    // 0 and 1 do).
    Loggiata(float radius, float height, int32_t segments);
    // Builds with the cells' matrices from `placement`, or computed on the
    // CPU when it is null.
    void Build(VRNewMesh* mesh, ShapePlacement* placement = nullptr);

    float radius;
    float height;
};
