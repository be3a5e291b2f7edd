#pragma once

#include "meshes/procedural/Poligoni.h"

class ShapePlacement;

// A column standing on y = 0 whose radius swells toward mid-height along a
// cubic profile, with disc caps when capped.
class Colonnab : public Poligoni {
public:
    static constexpr int kSamples = 20;

    Colonnab(float radius, float height, int32_t capped, int32_t segments);
    // Builds with the matrices of `placement`, or computed on the CPU when
    // it is null.
    void Build(VRNewMesh* mesh, ShapePlacement* placement = nullptr);
    // `count` samples at t = k / (count - 1) of the cubic curve of the four
    // control points (3 floats each).
    static void SampleProfile(const float (*control)[3], int count, float* x, float* y, float* z);

    float origin[3] = {0, 0, 0};
    float radius;
    float height;
    uint8_t capped;
    float profileX[kSamples], profileY[kSamples], profileZ[kSamples];
    float control[4][3];
    int32_t segmentCount;
};
