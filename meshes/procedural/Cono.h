#pragma once

#include "meshes/procedural/Poligoni.h"

// A cone on y = 0 with its apex at (0, height, 0); a bottom cap when capped.
class Cono : public Poligoni {
public:
    Cono(float radius, float height, int32_t capped, int32_t segments);
    void Build(VRNewMesh* mesh);

    float radius;
    float height;
    uint8_t capped;
};
