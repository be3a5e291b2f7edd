#pragma once

#include "meshes/procedural/Poligoni.h"

// A disc in the plane y = centre y, about the y axis.
class Cerchio : public Poligoni {
public:
    // A cap: one-sided, facing +y when `facing` is 1, -y when 0.
    Cerchio(float x, float y, float z, float radius, uint8_t facing, int32_t segments);
    // Code 1's disc at the origin: first pass facing -y.
    Cerchio(float radius, uint8_t doubleSided, int32_t segments);
    void Build(VRNewMesh* mesh);

    float centre[3];
    float radius;
    uint8_t facing;
    uint8_t doubleSided;
};
