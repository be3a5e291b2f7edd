#pragma once

#include "meshes/procedural/Poligoni.h"

// A cylinder standing on y = 0, with caps when `capped` is non-zero.
class Cilindro : public Poligoni {
public:
    Cilindro(float radius, float height, int32_t capped, int32_t segments);
    void Build(VRNewMesh* mesh);

    float radius;
    float height;
    int32_t capped;
};
