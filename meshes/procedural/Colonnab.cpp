/*
 * Builds a column from a cubic profile sampled at kSamples heights and swept round the y axis in n
 * segments. The constructor samples the profile once. Build gets each segment edge's matrix from a
 * placement stack and transforms the samples into points with horizontal normals. It then joins
 * neighbouring edges with two triangles per row, 2 × 19 per segment. When capped, the caps from
 * AppendCap follow the side triangles.
 */
#include "meshes/procedural/Colonnab.h"

#include "meshes/procedural/ShapePlacement.h"
#include "meshes/procedural/Triangolo.h"

Colonnab::Colonnab(float r, float h, int32_t c, int32_t n)
    : radius(r),
      height(h),
      capped(c != 0 ? 1 : 0),
      // (radial offset, height): the radius grows by 3H/44 at mid-height.
      control{{0, 0, 0}, {h / 11, 0.3f * h, 0}, {h / 11, 0.7f * h, 0}, {0, h, 0}} {
    segments = ShapeSegments(n);
    segmentCount = segments;
    SampleProfile(control, kSamples, profileX, profileY, profileZ);
}

void Colonnab::SampleProfile(const float (*p)[3], int count, float* x, float* y, float* z) {
    float* out[3] = {x, y, z};
    for (int k = 0; k < count; ++k) {
        // t runs 0, 1/19, ... 1 for 20 samples, so count must be at least 2; t = 0 and t = 1
        // return the first and last control points exactly.
        const float t = static_cast<float>(k) / static_cast<float>(count - 1), s = 1 - t;
        const float b0 = s * s * s, b1 = 3 * t * s * s, b2 = 3 * t * t * s, b3 = t * t * t;
        for (int a = 0; a < 3; ++a) out[a][k] = b0 * p[0][a] + b1 * p[1][a] + b2 * p[2][a] + b3 * p[3][a];
    }
}

void Colonnab::Build(VRNewMesh* mesh, ShapePlacement* placement) {
    const int32_t n = segments;
    const int64_t c = capped;
    // 19 rows of two triangles per segment plus one triangle per segment for each cap: n = 20
    // capped gives 800.
    if (!Allocate(2 * static_cast<int64_t>(n) * (kSamples - 1 + c))) return;
    CpuShapePlacement cpu;
    ShapePlacement& stack = placement ? *placement : cpu;
    // Degrees per segment; edge n turns a full circle and so meets edge 0 up to float rounding.
    const float step = n > 0 ? 360.0f / static_cast<float>(n) : 0.0f;
    // Edge j of the segments, at (j + 1/2) steps: its matrix from the
    // stack, which is left as it was found.
    auto edge = [&](int32_t j, float (*points)[3], float (*normalsOut)[3]) {
        float m[16];
        stack.Push();
        stack.LoadIdentity();
        stack.Translate(origin[0], origin[1], origin[2]);
        stack.Rotate(step / 2, 0, 1, 0);
        stack.Rotate(static_cast<float>(j) * step, 0, 1, 0);
        // A profile sample's x is then added outward to this radius.
        stack.Translate(radius, 0, 0);
        stack.Read(m);
        stack.Pop();
        for (int k = 0; k < kSamples; ++k) {
            float p[4];
            TransformPoint(m, profileX[k], profileY[k], profileZ[k], p);
            for (int a = 0; a < 3; ++a) points[k][a] = p[a];
            // Horizontal, away from the axis.
            normalsOut[k][0] = p[0];
            normalsOut[k][1] = 0;
            normalsOut[k][2] = p[2];
            Normalize(normalsOut[k]);
        }
    };
    Triangolo tri;
    int32_t t = 0;
    float a[kSamples][3], b[kSamples][3], na[kSamples][3], nb[kSamples][3];
    for (int32_t i = 0; i < n; ++i) {
        edge(i, a, na);
        edge(i + 1, b, nb);
        const float ui = static_cast<float>(i) / n, uj = static_cast<float>(i + 1) / n;
        for (int row = 0; row < kSamples - 1; ++row) {
            // The rows divide by 20, not 19: the top row ends at v = 0.95.
            const float v0 = static_cast<float>(row) / 20, v1 = static_cast<float>(row + 1) / 20;
            // The row quad between edges i and i + 1 is split along its a[row] to b[row + 1]
            // diagonal.
            tri.SetVerticesFromPoints(positions, t, a[row], b[row], b[row + 1], false);
            tri.SetTexCoords(texCoords, t, ui, v0, uj, v0, uj, v1, false, -1);
            tri.Commit(triangles, textureIndexes, normals, &t, na[row], nb[row], nb[row + 1]);
            tri.SetVerticesFromPoints(positions, t, a[row], b[row + 1], a[row + 1], false);
            tri.SetTexCoords(texCoords, t, ui, v0, uj, v1, ui, v1, false, -1);
            tri.Commit(triangles, textureIndexes, normals, &t, na[row], nb[row + 1], na[row + 1]);
        }
    }
    const int32_t side = 2 * (kSamples - 1) * n;
    AddGroup("Side", 0, side);
    if (c) {
        AppendCap("Top", height, radius, 1, n, side);
        AppendCap("Bottom", 0.0f, radius, 0, n, side + n);
    }
    TransferToMesh(mesh);
}
