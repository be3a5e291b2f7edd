/*
 * Builds a sphere, or only its top part when slice is below 1, as n longitude steps by up to n
 * rows of colatitude. Each grid cell gives two triangles, and each vertex's normal is its
 * direction from the centre.
 */
#include "meshes/procedural/Sfera.h"

#include <cmath>

#include "meshes/procedural/Triangolo.h"

// A slice outside (0, 1) builds the whole sphere.
Sfera::Sfera(float r, float s, int32_t n) : radius(r), slice(s > 0.0f && s < 1.0f ? s : 1.0f) { segments = n; }

void Sfera::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    // n * s in double: 10 x 0.3f is 3.0000001 there (4 rows) but exactly 3
    // in float.
    const int32_t rows = n > 0 ? static_cast<int32_t>(std::ceil(n * static_cast<double>(slice))) : 0;
    // A count of 0 or below gives no triangles; 20 segments with slice 0.5 give 10 rows and 400
    // triangles.
    if (!Allocate(2 * static_cast<int64_t>(n > 0 ? n : 0) * rows)) return;
    AddGroup("Sphere", 0, TriangleCount());
    // Longitude i and colatitude j (from +y): x from the cosine and z from
    // the sine of the longitude.
    auto at = [&](int32_t i, int32_t j, float* out) {
        const double theta = ShapeAngle(i, n);
        // Row j lies j * 180 / n degrees below the top, so n rows reach the bottom pole.
        const double phi = j * (180.0 / n) * (kShapePi / 180.0);
        const float sinPhi = static_cast<float>(std::sin(phi));
        out[0] = radius * static_cast<float>(std::cos(theta)) * sinPhi;
        out[1] = radius * static_cast<float>(std::cos(phi));
        out[2] = radius * static_cast<float>(std::sin(theta)) * sinPhi;
    };
    Triangolo tri;
    int32_t t = 0;
    auto emit = [&](const float* a, const float* b, const float* c, const float* tex) {
        tri.SetVerticesFromPoints(positions, t, a, b, c, false);
        tri.SetTexCoords(texCoords, t, tex, false, -1);
        // Normalizing the point itself gives the radial direction; with radius 0 the normals stay
        // zero.
        float na[3] = {a[0], a[1], a[2]}, nb[3] = {b[0], b[1], b[2]}, nc[3] = {c[0], c[1], c[2]};
        Normalize(na);
        Normalize(nb);
        Normalize(nc);
        tri.Commit(triangles, textureIndexes, normals, &t, na, nb, nc);
    };
    for (int32_t i = 0; i < n; ++i) {
        const float ui = static_cast<float>(i) / n, uj = static_cast<float>(i + 1) / n;
        for (int32_t j = 0; j < rows; ++j) {
            float s00[3], s10[3], s01[3], s11[3];
            at(i, j, s00);
            at(i + 1, j, s10);
            at(i, j + 1, s01);
            at(i + 1, j + 1, s11);
            // v falls from 1 by 1/n per row, so a half sphere ends at v = 0.5.
            const float top = 1.0f - static_cast<float>(j) / n, bottom = 1.0f - static_cast<float>(j + 1) / n;
            const float first[6] = {ui, top, uj, top, ui, bottom};
            emit(s00, s10, s01, first);
            const float second[6] = {uj, top, uj, bottom, ui, bottom};
            emit(s10, s11, s01, second);
        }
    }
    TransferToMesh(mesh);
}
