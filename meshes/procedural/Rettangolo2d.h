#pragma once

#include "meshes/procedural/Poligoni.h"

// A rectangle of n x n cells in a plane of constant x (orientation 0), y
// (1) or z (2), built front (sides 0), back (1) or both (2).
class Rettangolo2d : public Poligoni {
public:
    // No corners yet, both sides: SetCorners comes before each Build.
    Rettangolo2d() = default;
    // Orientation and sides codes other than 0, 1 and 2 act as 2.
    Rettangolo2d(float x0, float y0, float z0, float x1, float y1, float z1, int32_t orientation, int32_t sides,
                 int32_t segments);

    // P0 = (x0, y0, z0); P1 and P3 the neighbouring corners in the plane of
    // the orientation. The front faces (P3 - P0) x (P1 - P0).
    void SetCorners(float x0, float y0, float z0, float x1, float y1, float z1, int32_t orientation);
    void Build(VRNewMesh* mesh);

    float corners[4][3] = {};
    int32_t sides = 2;
};
