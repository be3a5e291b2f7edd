/*
 * Builds a frustum's side from two triangles per segment, joining the bottom circle at y = 0 to
 * the top circle at the height. When capped, it adds top and bottom discs of their own radii at
 * triangle offsets 2n and 3n. Allocate reserves 2n triangles, or 4n with caps.
 */
#include "meshes/procedural/ConoTr.h"

#include "meshes/procedural/Triangolo.h"

ConoTr::ConoTr(float r1, float r2, float h, int32_t c, int32_t n)
    : bottomRadius(r1), topRadius(r2), height(h), capped(c != 0 ? 1 : 0) {
    segments = ShapeSegments(n);
}

void ConoTr::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    if (!Allocate(2 * static_cast<int64_t>(n) * (1 + capped))) return;
    Triangolo tri;
    int32_t t = 0;
    for (int32_t i = 0; i < n; ++i) {
        // ti and tj are top points and bi and bj bottom points, at stations i and i + 1.
        float ti[3], tj[3], bi[3], bj[3], ni[3], nj[3];
        RevolvedPoint(topRadius, height, i, n, ti);
        RevolvedPoint(topRadius, height, i + 1, n, tj);
        RevolvedPoint(bottomRadius, 0.0f, i, n, bi);
        RevolvedPoint(bottomRadius, 0.0f, i + 1, n, bj);
        // Horizontal normals: they do not lean with the side.
        RevolvedNormal(1.0f, i, n, ni);
        RevolvedNormal(1.0f, i + 1, n, nj);
        const float ui = static_cast<float>(i) / n, uj = static_cast<float>(i + 1) / n;
        // The segment quad is split along ti to bj: first (ti, bj, tj), then (ti, bi, bj), with v
        // 1 on top and 0 at the bottom.
        tri.SetVerticesFromPoints(positions, t, ti, bj, tj, false);
        tri.SetTexCoords(texCoords, t, ui, 1, uj, 0, uj, 1, false, -1);
        if (smooth) tri.Commit(triangles, textureIndexes, normals, &t, ni, nj, nj);
        else tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
        tri.SetVerticesFromPoints(positions, t, ti, bi, bj, false);
        tri.SetTexCoords(texCoords, t, ui, 1, ui, 0, uj, 0, false, -1);
        if (smooth) tri.Commit(triangles, textureIndexes, normals, &t, ni, ni, nj);
        else tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
    }
    AddGroup("Side", 0, 2 * n);
    if (capped) {
        AppendCap("Top", height, topRadius, 1, n, 2 * n);
        AppendCap("Bottom", 0.0f, bottomRadius, 0, n, 3 * n);
    }
    TransferToMesh(mesh);
}
