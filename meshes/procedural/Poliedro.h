#pragma once

#include "meshes/procedural/Poligoni.h"

class Triangolo;

// A box of eight corners, six faces of d x d quads each: an axis-aligned
// box, or a wall slab standing on a base line.
class Poliedro : public Poligoni {
public:
    // The box between two opposite corners.
    Poliedro(float x0, float y0, float z0, float x1, float y1, float z1, int32_t subdivision);
    // The slab over the base line (x0, z0)-(x1, z1), from height y0 to y1,
    // `thickness` deep toward (z1 - z0, -(x1 - x0)).
    Poliedro(float x0, float y0, float z0, float x1, float y1, float z1, float thickness, int32_t subdivision);

    void SetCorners(float x0, float y0, float z0, float x1, float y1, float z1);
    void SetWallCorners(float x0, float y0, float z0, float x1, float y1, float z1, float thickness);
    void Build(VRNewMesh* mesh);
    // Face (f1, f2, f3, f4) as d x d quads, texture (0, 1) at f2 and (1, 0)
    // at the corner opposite.
    void BuildFace(Triangolo& tri, const float* f1, const float* f2, const float* f3, const float* f4);
    // Two triangles (g2, g3, g4) and (g2, g4, g1), texture t2 at g2 and t4
    // at g4.
    void BuildQuad(Triangolo& tri, const float* g1, const float* g2, const float* g3, const float* g4,
                   const float* t2, const float* t4);

    float corners[8][3] = {};
    int32_t counter = 0;
    int32_t subdivision;
    uint8_t swap;
};
