/*
 * Builds a cone's side as a fan of n triangles from the rim at y = 0 to the apex. When capped, it
 * adds a bottom disc from AppendCap starting at triangle n. Allocate reserves n or 2n triangles.
 */
#include "meshes/procedural/Cono.h"

#include "meshes/procedural/Triangolo.h"

Cono::Cono(float r, float h, int32_t c, int32_t n) : radius(r), height(h), capped(c != 0 ? 1 : 0) {
    segments = ShapeSegments(n);
}

void Cono::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    if (!Allocate(static_cast<int64_t>(n) * (1 + capped))) return;
    Triangolo tri;
    const float apex[3] = {0.0f, height, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    int32_t t = 0;
    for (int32_t i = 0; i < n; ++i) {
        float a[3], b[3], na[3], nb[3];
        RevolvedPoint(radius, 0.0f, i, n, a);
        RevolvedPoint(radius, 0.0f, i + 1, n, b);
        RevolvedNormal(radius, i, n, na);
        RevolvedNormal(radius, i + 1, n, nb);
        const float ui = static_cast<float>(i) / n, uj = static_cast<float>(i + 1) / n;
        tri.SetVerticesFromPoints(positions, t, a, b, apex, false);
        // The apex takes station i's u and v = 1; with smooth normals the apex corner points
        // straight up.
        tri.SetTexCoords(texCoords, t, ui, 0, uj, 0, ui, 1, false, -1);
        if (smooth) tri.Commit(triangles, textureIndexes, normals, &t, na, nb, up);
        else tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
    }
    AddGroup("Side", 0, n);
    if (capped) {
        AppendCap("Bottom", 0.0f, radius, 0, n, n);
    }
    TransferToMesh(mesh);
}
