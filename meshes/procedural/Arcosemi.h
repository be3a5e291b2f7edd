#pragma once

#include "meshes/procedural/Poligoni.h"

class Triangolo;

// A block |x| <= R, 0 <= y <= H, -D <= z <= 0 pierced by a semicircular
// opening of radius R about the z axis.
class Arcosemi : public Poligoni {
public:
    // Height and depth without their signs; a segment count of 0 or less
    // keeps the default 20.
    Arcosemi(float radius, float height, float depth, int32_t segments);
    void Build(VRNewMesh* mesh);
    // Triangle t of the three points written turned (first, third, second)
    // with their (u, v + vOffset) pairs turned alike; the three normals, or
    // the face normal three times when n0 is null, in the order given.
    void EmitTriangle(Triangolo& tri, int32_t t, const float* p0, const float* p1, const float* p2,
                      const float* uv, int32_t vOffset, const float* n0, const float* n1, const float* n2);

    float centre[3] = {0, 0, 0};
    float radius;
    float depth;
    float height;
};
