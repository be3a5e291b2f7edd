/*
 * Builds a box from eight stored corners, set either as an axis-aligned box or as a slab grown
 * sideways from a base line. Build clamps the subdivision and sizes the arrays, then walks six
 * faces given as index quadruples into the corners. BuildFace lays a d x d grid over each face,
 * and BuildQuad emits two triangles per cell; all of them advance the shared counter.
 */
#include "meshes/procedural/Poliedro.h"

#include <algorithm>
#include <cmath>

#include "meshes/procedural/Triangolo.h"

namespace {

void Set(float* p, float x, float y, float z) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

}  // namespace

Poliedro::Poliedro(float x0, float y0, float z0, float x1, float y1, float z1, int32_t d) : subdivision(d), swap(1) {
    SetCorners(x0, y0, z0, x1, y1, z1);
}

Poliedro::Poliedro(float x0, float y0, float z0, float x1, float y1, float z1, float thickness, int32_t d)
    : subdivision(d), swap(0) {
    SetWallCorners(x0, y0, z0, x1, y1, z1, thickness);
}

void Poliedro::SetCorners(float x0, float y0, float z0, float x1, float y1, float z1) {
    Set(corners[0], x0, y0, z0);
    Set(corners[1], x1, y0, z0);
    Set(corners[2], x1, y1, z0);
    Set(corners[3], x0, y1, z0);
    Set(corners[4], x1, y0, z1);
    Set(corners[5], x0, y0, z1);
    Set(corners[6], x0, y1, z1);
    Set(corners[7], x1, y1, z1);
}

void Poliedro::SetWallCorners(float x0, float y0, float z0, float x1, float y1, float z1, float t) {
    // (g, -e) is the base line's horizontal direction turned a right angle and scaled to the
    // thickness. For the line (0, 0)-(4, 0) in x, z and thickness 0.5, g = 0 and e = 0.5, so the
    // far corners sit at z = -0.5.
    const float length = std::sqrt((x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0));
    // A base line of no length has no direction to grow in: the slab stays
    // flat on it rather than taking corners that are not numbers.
    const float g = length > 0.0f ? t * (z1 - z0) / length : 0.0f;
    const float e = length > 0.0f ? t * (x1 - x0) / length : 0.0f;
    Set(corners[0], x0, y0, z0);
    Set(corners[1], x1, y0, z1);
    Set(corners[2], x1, y1, z1);
    Set(corners[3], x0, y1, z0);
    Set(corners[4], x1 + g, y0, z1 - e);
    Set(corners[5], x0 + g, y0, z0 - e);
    Set(corners[6], x0 + g, y1, z0 - e);
    Set(corners[7], x1 + g, y1, z1 - e);
}

void Poliedro::Build(VRNewMesh* mesh) {
    // A subdivision of zero or below builds with 1. The 12 d^2 triangles are six faces of d^2
    // cells, two triangles each.
    subdivision = std::max(subdivision, 1);
    if (!Allocate(GridTriangles(12, subdivision))) return;
    AddGroup("Box", 0, TriangleCount());
    // Commit advances counter as the running triangle index, so it must restart at 0 for every
    // Build.
    counter = 0;
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {1, 4, 7, 2}, {4, 5, 6, 7},
                                     {5, 0, 3, 6}, {7, 6, 3, 2}, {1, 0, 5, 4}};
    Triangolo tri;
    for (const auto& f : kFaces) BuildFace(tri, corners[f[0]], corners[f[1]], corners[f[2]], corners[f[3]]);
    TransferToMesh(mesh);
}

void Poliedro::BuildFace(Triangolo& tri, const float* f1, const float* f2, const float* f3, const float*) {
    const int32_t d = subdivision;
    float p[3], q[3];
    for (int k = 0; k < 3; ++k) {
        // The grid spans from f2 along f1 - f2 (p, by column j) and f3 - f2 (q, by row i); f4 is
        // not read.
        p[k] = (f1[k] - f2[k]) / d;
        q[k] = (f3[k] - f2[k]) / d;
    }
    for (int32_t i = 0; i < d; ++i)
        for (int32_t j = 0; j < d; ++j) {
            float g1[3], g2[3], g3[3], g4[3];
            for (int k = 0; k < 3; ++k) {
                g2[k] = f2[k] + j * p[k] + i * q[k];
                g1[k] = g2[k] + p[k];
                g3[k] = g2[k] + q[k];
                g4[k] = g2[k] + p[k] + q[k];
            }
            // For d = 2, i = 0 and j = 1, t2 is (0.5, 1) and t4 is (1, 0.5).
            const float t2[2] = {static_cast<float>(j) / d, 1.0f - static_cast<float>(i) / d};
            const float t4[2] = {static_cast<float>(j + 1) / d, 1.0f - static_cast<float>(i + 1) / d};
            BuildQuad(tri, g1, g2, g3, g4, t2, t4);
        }
}

void Poliedro::BuildQuad(Triangolo& tri, const float* g1, const float* g2, const float* g3, const float* g4,
                         const float* t2, const float* t4) {
    tri.SetVerticesFromPoints(positions, counter, g2, g3, g4, swap);
    tri.SetTexCoords(texCoords, counter, t2[0], t2[1], t2[0], t4[1], t4[0], t4[1], swap, -1);
    tri.Commit(triangles, textureIndexes, normals, &counter, nullptr, nullptr, nullptr);
    tri.SetVerticesFromPoints(positions, counter, g2, g4, g1, swap);
    tri.SetTexCoords(texCoords, counter, t2[0], t2[1], t4[0], t4[1], t4[0], t2[1], swap, -1);
    tri.Commit(triangles, textureIndexes, normals, &counter, nullptr, nullptr, nullptr);
}
