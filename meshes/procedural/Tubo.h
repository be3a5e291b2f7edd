#pragma once

#include "meshes/procedural/Poligoni.h"

// A tube on y = 0 between the inner and outer radius; ring caps when capped.
class Tubo : public Poligoni {
public:
    Tubo(float outerRadius, float innerRadius, float height, int32_t capped, int32_t segments);
    void Build(VRNewMesh* mesh);

    float outerRadius;
    float innerRadius;
    float height;
    int32_t capped;
};
