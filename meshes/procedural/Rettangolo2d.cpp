/*
 * Builds a flat grid of n x n cells spanned from corner P0 along P1 and P3, with two triangles per
 * cell for each side asked. SetCorners picks P1 and P3 from the orientation code and must run
 * before Build, which reads only corners 0, 1 and 3.
 */
#include "meshes/procedural/Rettangolo2d.h"

#include "meshes/procedural/Triangolo.h"

namespace {

int32_t KnownCode(int32_t code) { return code >= 0 && code <= 2 ? code : 2; }

}  // namespace

Rettangolo2d::Rettangolo2d(float x0, float y0, float z0, float x1, float y1, float z1, int32_t orientation,
                           int32_t s, int32_t n)
    : sides(KnownCode(s)) {
    segments = n;
    SetCorners(x0, y0, z0, x1, y1, z1, orientation);
}

// Each orientation ignores one of x1, y1, z1: 0 spans y and z at x = x0, 1 spans x and z at y =
// y0, and 2 spans x and y at z = z0.
void Rettangolo2d::SetCorners(float x0, float y0, float z0, float x1, float y1, float z1, int32_t orientation) {
    const float p1[3][3] = {{x0, y0, z1}, {x0, y0, z1}, {x0, y1, z0}};
    const float p3[3][3] = {{x0, y1, z0}, {x1, y0, z0}, {x1, y0, z0}};
    const int32_t o = KnownCode(orientation);
    const float p0[3] = {x0, y0, z0};
    for (int k = 0; k < 3; ++k) {
        corners[0][k] = p0[k];
        corners[1][k] = p1[o][k];
        corners[3][k] = p3[o][k];
        // The fourth corner, which the build does not use.
        corners[2][k] = p1[o][k] + p3[o][k] - p0[k];
    }
}

void Rettangolo2d::Build(VRNewMesh* mesh) {
    // Negative counts build with 1; 0 gives no triangles.
    if (segments < 0) segments = 1;
    const int32_t n = segments;
    const bool front = sides != 1, back = sides != 0;
    if (!Allocate(GridTriangles(front && back ? 4 : 2, n))) return;
    AddGroup("Plane", 0, TriangleCount());
    const float* p0 = corners[0];
    // For n = 2, c = 1, r = 0 this is the midpoint of P0P1, with texture (0, 0.5); u follows P3
    // and v follows P1.
    auto grid = [&](int32_t c, int32_t r, float* out, float* tex) {
        const float fc = static_cast<float>(c) / n, fr = static_cast<float>(r) / n;
        for (int k = 0; k < 3; ++k) out[k] = p0[k] + fc * (corners[1][k] - p0[k]) + fr * (corners[3][k] - p0[k]);
        tex[0] = fr;
        tex[1] = fc;
    };
    Triangolo tri;
    int32_t t = 0;
    auto emit = [&](const float* a, const float* b, const float* c, const float* ta, const float* tb,
                    const float* tc) {
        tri.SetVerticesFromPoints(positions, t, a, b, c, false);
        tri.SetTexCoords(texCoords, t, ta[0], ta[1], tb[0], tb[1], tc[0], tc[1], false, -1);
        tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
    };
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) {
            float g00[3], g01[3], g11[3], g10[3], t00[2], t01[2], t11[2], t10[2];
            grid(c, r, g00, t00);
            grid(c, r + 1, g01, t01);
            grid(c + 1, r + 1, g11, t11);
            grid(c + 1, r, g10, t10);
            if (front) {
                emit(g00, g01, g11, t00, t01, t11);
                emit(g00, g11, g10, t00, t11, t10);
            }
            if (back) {
                // The back triangles are the front ones with the last two points swapped, which
                // reverses the winding.
                emit(g00, g11, g01, t00, t11, t01);
                emit(g00, g10, g11, t00, t10, t11);
            }
        }
    TransferToMesh(mesh);
}
