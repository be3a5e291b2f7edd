/*
 * Builds the pierced plate in three blocks of triangles. The front and back faces are fans from
 * each outer corner to the quarter of the hole's circle nearest it, the hole's wall is a strip of
 * quads, and, when frame is set, four one-cell Rettangolo2d faces are appended last. The step
 * helper gives each circle point at the front and the back, its inward normal, and the sine and
 * cosine that the texture coordinates reuse.
 */
#include "meshes/procedural/Oblo.h"

#include <cmath>

#include "meshes/procedural/Rettangolo2d.h"
#include "meshes/procedural/Triangolo.h"

Oblo::Oblo(float r, float d, uint8_t f, int32_t n)
    : depth(std::fabs(d)), radius(r), corners{{-r, -r}, {-r, r}, {r, r}, {r, -r}}, frame(f) {
    // Build divides by 4 with integer division, so -3 to 3 all give q = 0 and no hole triangles.
    segments = n <= -4 ? 20 : n;
}

void Oblo::Build(VRNewMesh* mesh) {
    const int32_t n = segments, q = n / 4;
    const float r = radius, d = depth;
    // Each quarter takes q front, q back and 2q wall triangles, and the frame takes 2 per face; 20
    // segments give 80 triangles, or 88 with the frame.
    if (!Allocate(16 * static_cast<int64_t>(q) + (frame ? 8 : 0))) return;
    AddGroup("Side", 0, 8 * q);
    AddGroup("Hole", 8 * q, 8 * q);
    // Quarter k's arc is the quarter of the hole nearest corner k.
    struct Step {
        float front[3], back[3], normal[3], sin, cos;
    };
    auto step = [&](int32_t k, int32_t i) {
        // For k = 0, theta runs from -pi to -pi/2, which is from (0, -R) to (-R, 0): the arc
        // nearest corner (-R, -R).
        const double theta = static_cast<double>(i) / q * (kShapePi / 2) + k * (kShapePi / 2) - kShapePi;
        const float s = static_cast<float>(std::sin(theta)), c = static_cast<float>(std::cos(theta));
        return Step{{r * s, r * c, 0}, {r * s, r * c, -d}, {-s, -c, 0}, s, c};
    };
    Triangolo tri;
    int32_t t = 0;
    auto emit = [&](const float* a, const float* b, const float* c, const float* uv, const float* na,
                    const float* nb, const float* nc) {
        tri.SetVerticesFromPoints(positions, t, a, b, c, false);
        tri.SetTexCoords(texCoords, t, uv, false, -1);
        tri.Commit(triangles, textureIndexes, normals, &t, na, nb, nc);
    };
    // The plate's faces: a planar projection ((x/R + 1)/2, (y/R + 1)/2),
    // mirrored in u on the back.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < q; ++i) {
            const Step a = step(k, i), b = step(k, i + 1);
            const float front[3] = {corners[k][0], corners[k][1], 0}, back[3] = {corners[k][0], corners[k][1], -d};
            const float frontUv[6] = {frontTexture[k][0], frontTexture[k][1], (a.sin + 1) / 2, (a.cos + 1) / 2,
                                      (b.sin + 1) / 2, (b.cos + 1) / 2};
            emit(front, a.front, b.front, frontUv, nullptr, nullptr, nullptr);
            const float backUv[6] = {backTexture[k][0], backTexture[k][1], 1 - (b.sin + 1) / 2, (b.cos + 1) / 2,
                                     1 - (a.sin + 1) / 2, (a.cos + 1) / 2};
            // The corner, b, a order reverses the front's winding for the back.
            emit(back, b.back, a.back, backUv, nullptr, nullptr, nullptr);
        }
    // The hole's wall, its normals toward the hole's axis.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < q; ++i) {
            const Step a = step(k, i), b = step(k, i + 1);
            // u runs once round the hole, but stops short when n is no multiple of 4: n = 10 gives
            // q = 2 and a last u of 8/10.
            const float ua = static_cast<float>(i + q * k) / n, ub = static_cast<float>(i + 1 + q * k) / n;
            const float first[6] = {ub, 1, ua, 1, ub, 0};
            emit(b.front, a.front, b.back, first, b.normal, a.normal, b.normal);
            const float second[6] = {ua, 1, ua, 0, ub, 0};
            emit(a.front, a.back, b.back, second, a.normal, a.normal, b.normal);
        }
    if (frame) {
        // Four one-cell, front-only faces: bottom, top, left, right.
        static const struct {
            float from[3], to[3];
            int32_t orientation;
        } kFaces[4] = {{{-1, -1, -1}, {1, -1, 0}, 1}, {{-1, 1, 0}, {1, 1, -1}, 1},
                       {{-1, -1, 0}, {-1, 1, -1}, 0}, {{1, -1, -1}, {1, 1, 0}, 0}};
        Rettangolo2d face;
        face.sides = 0;
        int32_t at = 16 * q;
        for (const auto& f : kFaces) {
            face.segments = 1;
            // x and y scale by R, z by the depth (z is 0 or -1 above).
            face.SetCorners(f.from[0] * r, f.from[1] * r, f.from[2] * d, f.to[0] * r, f.to[1] * r, f.to[2] * d,
                            f.orientation);
            // With a null mesh TransferToMesh does nothing, so the face keeps its arrays for
            // Append to copy.
            face.Build(nullptr);
            at = Append(face, at);
        }
        AddGroup("Frame", 16 * q, 8);
    }
    TransferToMesh(mesh);
}
