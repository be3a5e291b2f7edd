/*
 * Builds a disc as a fan of n triangles round (0, y, 0), once or, when double-sided, twice. The
 * second pass faces the other way. Build reserves n triangles per pass and writes each triangle's
 * positions, texture and index slots with one shared normal. It then hands them all to
 * TransferToMesh.
 */
#include "meshes/procedural/Cerchio.h"

#include <cmath>

#include "meshes/procedural/Triangolo.h"

Cerchio::Cerchio(float x, float y, float z, float r, uint8_t face, int32_t n)
    : centre{x, y, z}, radius(r), facing(face), doubleSided(0) {
    segments = ShapeSegments(n);
}

Cerchio::Cerchio(float r, uint8_t both, int32_t n) : centre{0, 0, 0}, radius(r), facing(0), doubleSided(both) {
    segments = ShapeSegments(n);
}

void Cerchio::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    const int32_t passes = doubleSided ? 2 : 1;
    if (!Allocate(static_cast<int64_t>(n) * passes)) return;
    AddGroup("Circle", 0, n * passes);
    Triangolo tri;
    const float y = centre[1];
    int32_t t = 0;
    for (int32_t pass = 0; pass < passes; ++pass) {
        const float up[3] = {0.0f, facing ? 1.0f : -1.0f, 0.0f};
        for (int32_t i = 0; i < n; ++i, ++t) {
            const float m[3] = {0.0f, y, 0.0f};
            float a[3], b[3];
            RevolvedPoint(radius, y, i, n, a);
            RevolvedPoint(radius, y, i + 1, n, b);
            tri.SetVerticesFromPoints(positions, t, m, b, a, false);
            const double ta = ShapeAngle(i, n), tb = ShapeAngle(i + 1, n);
            // The rim is mapped onto a texture circle of radius 0.5 round (0.5, 0.5): angle 0
            // gives (0.5, 0), and the fan's centre gets (0.5, 0.5).
            const float ua = static_cast<float>((std::sin(ta) + 1) / 2), va = static_cast<float>(1 - (std::cos(ta) + 1) / 2);
            const float ub = static_cast<float>((std::sin(tb) + 1) / 2), vb = static_cast<float>(1 - (std::cos(tb) + 1) / 2);
            tri.SetTexCoords(texCoords, t, 0.5f, 0.5f, ub, vb, ua, va, false, -1);
            // Corners are always written (m, b, a); swapping the last two indices reverses the
            // winding to match the +y normal.
            if (facing) {
                Triangolo::SetIndices(triangles, t, 3 * t, 3 * t + 2, 3 * t + 1);
                Triangolo::SetIndices(textureIndexes, t, 3 * t, 3 * t + 2, 3 * t + 1);
            } else {
                Triangolo::SetIndices(triangles, t, 3 * t, 3 * t + 1, 3 * t + 2);
                Triangolo::SetIndices(textureIndexes, t, 3 * t, 3 * t + 1, 3 * t + 2);
            }
            Triangolo::SetNormals(normals, t, up, up, up);
        }
        // Flipped after each pass, so the second pass of a double-sided disc faces opposite to the
        // first.
        facing = facing ? 0 : 1;
    }
    TransferToMesh(mesh);
}
