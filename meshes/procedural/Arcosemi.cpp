/*
 * Builds a block pierced by a semicircular arch from 6n + 6 triangles, written in group order: 2n
 * for the arch's inner surface, 4n for the front and back faces around the opening, then six for
 * the outer walls and top. Build derives each arch station from the step lambda and passes every
 * triangle through stored or planar to EmitTriangle. EmitTriangle fills the position, texture,
 * index and normal slots of triangle t. The running t must reach the count reserved by Allocate
 * before TransferToMesh is called.
 */
#include "meshes/procedural/Arcosemi.h"

#include <cmath>

#include "meshes/procedural/Triangolo.h"

// Depth and height lose their signs but the radius keeps its own; a non-positive n leaves segments
// as it was.
Arcosemi::Arcosemi(float r, float h, float d, int32_t n) : radius(r), depth(std::fabs(d)), height(std::fabs(h)) {
    if (n > 0) segments = n;
}

void Arcosemi::EmitTriangle(Triangolo& tri, int32_t t, const float* p0, const float* p1, const float* p2,
                            const float* uv, int32_t vOffset, const float* n0, const float* n1, const float* n2) {
    tri.SetVerticesFromPoints(positions, t, p0, p1, p2, true);
    tri.SetTexCoords(texCoords, t, uv, true, vOffset);
    // Each triangle owns index slots 3t to 3t + 2, so no corner is shared with another triangle.
    Triangolo::SetIndices(triangles, t, 3 * t, 3 * t + 1, 3 * t + 2);
    Triangolo::SetIndices(textureIndexes, t, 3 * t, 3 * t + 1, 3 * t + 2);
    if (n0) {
        Triangolo::SetNormals(normals, t, n0, n1, n2);
    } else {
        // Without given normals, all three corners get the face normal of the corners just
        // written.
        tri.UpdateNormal();
        Triangolo::SetNormals(normals, t, tri.face, tri.face, tri.face);
    }
}

void Arcosemi::Build(VRNewMesh* mesh) {
    const int32_t n = segments;
    // 2n + 4n + 6 triangles, e.g. 126 for n = 20, with the product taken in 64 bits.
    if (!Allocate(6 * static_cast<int64_t>(n) + 6)) return;
    AddGroup("Arcata", 0, 2 * n);
    AddGroup("Front_Back", 2 * n, 4 * n);
    AddGroup("Side", 6 * n, 6);
    const float r = radius, d = depth, h = height;
    struct Step {
        float front[3], back[3], topFront[3], topBack[3], normal[3], u;
    };
    auto step = [&](int32_t i) {
        // Station i sits at theta = kShapePi * i / n - kShapePi / 2, so for n = 4 station 2 is (0,
        // r) at the crown; the top point's x moves evenly from -r to r and the normal (-s, -c, 0)
        // points toward the z axis.
        const double theta = kShapePi * i / n - kShapePi / 2;
        const float s = static_cast<float>(std::sin(theta)), c = static_cast<float>(std::cos(theta));
        const float x = 2 * r * static_cast<float>(i) / n - r;
        return Step{{r * s, r * c, 0}, {r * s, r * c, -d}, {x, h, 0}, {x, h, -d}, {-s, -c, 0},
                    static_cast<float>(i) / n};
    };
    Triangolo tri;
    int32_t t = 0;
    // Each triangle is listed as it is stored (facing by this order) with
    // its texture and normals; the writer turns what it is given, so it is
    // handed the second and third corners the other way round.
    auto stored = [&](const float* a, const float* b, const float* c, const float* ta, const float* tb,
                      const float* tc, const float* na, const float* nb, const float* nc) {
        const float uv[6] = {ta[0], ta[1], tc[0], tc[1], tb[0], tb[1]};
        EmitTriangle(tri, t++, a, c, b, uv, -1, na, nb, nc);
    };
    // The faces around the opening: planar texture across the block.
    auto planar = [&](const float* a, const float* b, const float* c) {
        // u maps x from -r..r and v maps y from 0..h onto 0..1, so a corner at (r, h) gets (1, 1).
        const float ta[2] = {(a[0] + r) / (2 * r), a[1] / h}, tb[2] = {(b[0] + r) / (2 * r), b[1] / h},
                    tc[2] = {(c[0] + r) / (2 * r), c[1] / h};
        stored(a, b, c, ta, tb, tc, nullptr, nullptr, nullptr);
    };
    for (int32_t i = 0; i < n; ++i) {
        const Step p = step(i), q = step(i + 1);
        // v is 1 along the front edge (z = 0) and 0 along the back edge (z = -d).
        const float f0[2] = {p.u, 1}, k0[2] = {p.u, 0}, f1[2] = {q.u, 1}, k1[2] = {q.u, 0};
        stored(p.front, p.back, q.front, f0, k0, f1, p.normal, p.normal, q.normal);
        stored(p.back, q.back, q.front, k0, k1, f1, p.normal, q.normal, q.normal);
    }
    for (int32_t i = 0; i < n; ++i) {
        const Step p = step(i), q = step(i + 1);
        // The quads' diagonal turns at the middle of the arch.
        if (2 * i < n - 1) {
            planar(p.front, q.front, p.topFront);
            planar(q.front, q.topFront, p.topFront);
            planar(p.back, p.topBack, q.back);
            planar(p.topBack, q.topBack, q.back);
        } else {
            planar(q.front, q.topFront, p.front);
            planar(q.topFront, p.topFront, p.front);
            planar(q.back, p.back, q.topBack);
            planar(p.back, p.topBack, q.topBack);
        }
    }
    const float lbb[3] = {-r, 0, -d}, lbf[3] = {-r, 0, 0}, ltb[3] = {-r, h, -d}, ltf[3] = {-r, h, 0};
    const float rbb[3] = {r, 0, -d}, rbf[3] = {r, 0, 0}, rtb[3] = {r, h, -d}, rtf[3] = {r, h, 0};
    const float t00[2] = {0, 0}, t10[2] = {1, 0}, t01[2] = {0, 1}, t11[2] = {1, 1};
    // Left wall, top, then right wall, two flat-shaded triangles each.
    stored(lbb, lbf, ltb, t00, t10, t01, nullptr, nullptr, nullptr);
    stored(lbf, ltf, ltb, t10, t11, t01, nullptr, nullptr, nullptr);
    stored(ltb, ltf, rtb, t11, t01, t10, nullptr, nullptr, nullptr);
    stored(ltf, rtf, rtb, t01, t00, t10, nullptr, nullptr, nullptr);
    stored(rtb, rtf, rbb, t11, t01, t10, nullptr, nullptr, nullptr);
    stored(rtf, rbf, rbb, t01, t00, t10, nullptr, nullptr, nullptr);
    TransferToMesh(mesh);
}
