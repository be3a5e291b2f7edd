#pragma once

#include "meshes/procedural/Poligoni.h"

// A cone frustum on y = 0: bottom radius R1, top radius R2 at the height.
class ConoTr : public Poligoni {
public:
    ConoTr(float bottomRadius, float topRadius, float height, int32_t capped, int32_t segments);
    void Build(VRNewMesh* mesh);

    float bottomRadius;
    float topRadius;
    float height;
    uint8_t capped;
};
