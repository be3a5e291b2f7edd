/*
 * Builds a cylinder's side from two triangles per segment between y = 0 and the height. When
 * capped, it adds top and bottom discs from AppendCap at triangle offsets 2n and 3n. Allocate
 * reserves 2n triangles, or 4n with caps, before any is written.
 */
#include "meshes/procedural/Cilindro.h"

#include "meshes/procedural/Triangolo.h"

Cilindro::Cilindro(float r, float h, int32_t c, int32_t n) : radius(r), height(h), capped(c) {
    segments = ShapeSegments(n);
}

void Cilindro::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    const int64_t c = capped ? 1 : 0;
    if (!Allocate(2 * static_cast<int64_t>(n) * (1 + c))) return;
    Triangolo tri;
    int32_t t = 0;
    for (int32_t i = 0; i < n; ++i) {
        // p1 and p2 are the top points at stations i + 1 and i, and p3 and p4 the bottom ones.
        float p1[3], p2[3], p3[3], p4[3], ni[3], nj[3];
        RevolvedPoint(radius, height, i + 1, n, p1);
        RevolvedPoint(radius, height, i, n, p2);
        RevolvedPoint(radius, 0.0f, i + 1, n, p3);
        RevolvedPoint(radius, 0.0f, i, n, p4);
        RevolvedNormal(radius, i, n, ni);
        RevolvedNormal(radius, i + 1, n, nj);
        const float ui = static_cast<float>(i) / n, uj = static_cast<float>(i + 1) / n;
        tri.SetVerticesFromPoints(positions, t, p1, p2, p3, false);
        tri.SetTexCoords(texCoords, t, uj, 1, ui, 1, uj, 0, false, -1);
        // t goes to Commit by pointer and is advanced nowhere else in this loop; u runs from i/n
        // to (i + 1)/n, with v 1 on top and 0 at the bottom.
        if (smooth) tri.Commit(triangles, textureIndexes, normals, &t, nj, ni, nj);
        else tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
        tri.SetVerticesFromPoints(positions, t, p2, p4, p3, false);
        tri.SetTexCoords(texCoords, t, ui, 1, ui, 0, uj, 0, false, -1);
        if (smooth) tri.Commit(triangles, textureIndexes, normals, &t, ni, ni, nj);
        else tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
    }
    AddGroup("Side", 0, 2 * n);
    if (c) {
        AppendCap("Top", height, radius, 1, n, 2 * n);
        AppendCap("Bottom", 0.0f, radius, 0, n, 3 * n);
    }
    TransferToMesh(mesh);
}
