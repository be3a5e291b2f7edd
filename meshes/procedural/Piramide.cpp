/*
 * Builds the pyramid as six flat triangles: one from each base edge to the apex, then two covering
 * the base.
 */
#include "meshes/procedural/Piramide.h"

#include <cmath>

#include "meshes/procedural/Triangolo.h"

// base and apex read width and height, which are declared before them and so already hold the
// unsigned values here.
Piramide::Piramide(float w, float h)
    : height(std::fabs(h)),
      width(std::fabs(w)),
      base{{0, 0, 0}, {width, 0, 0}, {width, 0, -width}, {0, 0, -width}},
      apex{width / 2, height, -width / 2} {}

void Piramide::Build(VRNewMesh* mesh) {
    if (!Allocate(6)) return;
    AddGroup("Side", 0, 4);
    AddGroup("Bottom", 4, 2);
    Triangolo tri;
    int32_t t = 0;
    auto emit = [&](const float* a, const float* b, const float* c, const float(&tex)[6]) {
        tri.SetVerticesFromPoints(positions, t, a, b, c, false);
        tri.SetTexCoords(texCoords, t, tex, false, -1);
        tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
    };
    // Each side maps its base edge to v = 0 and its apex to (0.5, 0.5).
    for (int side = 0; side < 4; ++side) emit(base[side], base[(side + 1) % 4], apex, {0, 0, 1, 0, 0.5f, 0.5f});
    emit(base[1], base[3], base[2], {1, 1, 0, 0, 1, 0});
    emit(base[1], base[0], base[3], {1, 1, 0, 1, 0, 0});
    TransferToMesh(mesh);
}
