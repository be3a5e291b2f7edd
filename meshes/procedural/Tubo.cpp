/*
 * Builds a tube as separate triangles. The first pass gives each of the n segments two outer-wall
 * and two inner-wall triangles, which carry the revolved normals. When capped, a second pass adds
 * two top-ring and two bottom-ring triangles per segment, and each of these takes its face normal
 * from its winding. The "Side" group covers the first 4n triangles and "Bases" the next 4n, after
 * which TransferToMesh hands the arrays to the mesh.
 */
#include "meshes/procedural/Tubo.h"

#include "meshes/procedural/Triangolo.h"

Tubo::Tubo(float r, float ri, float h, int32_t c, int32_t n) : outerRadius(r), innerRadius(ri), height(h), capped(c) {
    segments = ShapeSegments(n);
}

void Tubo::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    const int64_t c = capped ? 1 : 0;
    // Room for 4n triangles, or 8n when capped: 16 segments with caps make 128. A false answer
    // from Allocate stops the build before anything is written.
    if (!Allocate(4 * static_cast<int64_t>(n) * (1 + c))) return;
    Triangolo tri;
    int32_t t = 0;
    // Commits the triangle with its own face normal, for the flat ring caps.
    auto flat = [&]() { tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr); };
    for (int32_t pass = 0; pass < 1 + c; ++pass) {
        for (int32_t i = 0; i < n; ++i) {
            float obi[3], obj[3], oti[3], otj[3], ibi[3], ibj[3], iti[3], itj[3], ni[3], nj[3];
            RevolvedPoint(outerRadius, 0.0f, i, n, obi);
            RevolvedPoint(outerRadius, 0.0f, i + 1, n, obj);
            RevolvedPoint(outerRadius, height, i, n, oti);
            RevolvedPoint(outerRadius, height, i + 1, n, otj);
            RevolvedPoint(innerRadius, 0.0f, i, n, ibi);
            RevolvedPoint(innerRadius, 0.0f, i + 1, n, ibj);
            RevolvedPoint(innerRadius, height, i, n, iti);
            RevolvedPoint(innerRadius, height, i + 1, n, itj);
            // The segment's u span: with n = 4 and i = 3 it runs from 0.75 to 1.
            const float ui = static_cast<float>(i) / n, uj = static_cast<float>(i + 1) / n;
            if (pass == 0) {
                RevolvedNormal(outerRadius, i, n, ni);
                RevolvedNormal(outerRadius, i + 1, n, nj);
                // The inner wall uses the outer wall's normals negated, so they point toward the
                // axis.
                const float mi[3] = {-ni[0], -ni[1], -ni[2]}, mj[3] = {-nj[0], -nj[1], -nj[2]};
                tri.SetVerticesFromPoints(positions, t, obi, otj, oti, false);
                tri.SetTexCoords(texCoords, t, ui, 0, uj, 1, ui, 1, false, -1);
                tri.Commit(triangles, textureIndexes, normals, &t, ni, nj, ni);
                tri.SetVerticesFromPoints(positions, t, obi, obj, otj, false);
                tri.SetTexCoords(texCoords, t, ui, 0, uj, 0, uj, 1, false, -1);
                tri.Commit(triangles, textureIndexes, normals, &t, ni, nj, nj);
                tri.SetVerticesFromPoints(positions, t, ibi, iti, itj, false);
                // On the inner wall u runs as 1 - u, reversing the texture's direction around the
                // tube.
                tri.SetTexCoords(texCoords, t, 1 - ui, 0, 1 - ui, 1, 1 - uj, 1, false, -1);
                tri.Commit(triangles, textureIndexes, normals, &t, mi, mi, mj);
                tri.SetVerticesFromPoints(positions, t, ibi, itj, ibj, false);
                tri.SetTexCoords(texCoords, t, 1 - ui, 0, 1 - uj, 1, 1 - uj, 0, false, -1);
                tri.Commit(triangles, textureIndexes, normals, &t, mi, mj, mj);
            } else {
                // The top ring at y = height joins the outer and inner top points.
                tri.SetVerticesFromPoints(positions, t, oti, itj, iti, false);
                tri.SetTexCoords(texCoords, t, ui, 0, uj, 1, ui, 1, false, -1);
                flat();
                tri.SetVerticesFromPoints(positions, t, oti, otj, itj, false);
                tri.SetTexCoords(texCoords, t, ui, 0, uj, 0, uj, 1, false, -1);
                flat();
                // The bottom ring at y = 0 is wound the other way from the top.
                tri.SetVerticesFromPoints(positions, t, ibi, obj, obi, false);
                tri.SetTexCoords(texCoords, t, ui, 0, uj, 1, ui, 1, false, -1);
                flat();
                tri.SetVerticesFromPoints(positions, t, ibi, ibj, obj, false);
                tri.SetTexCoords(texCoords, t, ui, 0, uj, 0, uj, 1, false, -1);
                flat();
            }
        }
    }
    // Pass 0 wrote triangles 0 to 4n - 1, so the sides come first and the caps start at 4n.
    AddGroup("Side", 0, 4 * n);
    if (c) AddGroup("Bases", 4 * n, 4 * n);
    TransferToMesh(mesh);
}
