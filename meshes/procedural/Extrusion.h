#pragma once

#include <vector>

#include "meshes/procedural/Poligoni.h"

// A closed outline of (x, y) points made a prism: the outline's y becomes
// z, a roof at y = H and a base at y = 0 filled by ear clipping, and one
// wall quad per edge.
class Extrusion : public Poligoni {
public:
    // Takes `count` points of the outline (`floats` floats, x, y pairs):
    // every pair when the count is negative, and never more pairs than the
    // outline holds. The walls are turned when `wallFlip` is non-zero.
    Extrusion(int32_t count, const float* outline, int32_t floats, float height, int32_t wallFlip);
    void Build(VRNewMesh* mesh);
    void ComputeBounds();

    int32_t count;
    std::vector<float> points;  // x, y per point
    float height;
    int32_t wallFlip;
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Ear clipping of the outline (x, y pairs): three points per triangle
// appended to `out`, each counter-clockwise. False for fewer than three
// points or when no ear is left to clip (a crossing or degenerate outline);
// `out` then keeps the triangles found so far.
bool EarClipTriangulate(const std::vector<float>& points, std::vector<float>& out);
// Half the signed area: positive for a counter-clockwise outline.
float OutlineSignedArea(const std::vector<float>& points);
// Whether the corner at position v of the remaining outline (positions u,
// v, w of `remaining`, nv of them in use) can be clipped.
bool IsEar(const std::vector<float>& points, int32_t u, int32_t v, int32_t w, int32_t nv,
           const std::vector<int32_t>& remaining);
// P in the closed counter-clockwise triangle KLM (edges and corners count).
bool PointInTriangle(float kx, float ky, float lx, float ly, float mx, float my, float px, float py);
