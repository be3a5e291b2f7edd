/*
 * Extrudes a 2-D outline into a prism whose outline (x, y) becomes (x, z). It has a roof at the
 * height and, when the height is non-zero, a base at y = 0 and a wall quad per outline edge. Build
 * ear-clips the outline with EarClipTriangulate, which uses OutlineSignedArea for the winding and
 * IsEar with PointInTriangle for each test. It then writes roof, base and walls in the order of
 * the Roof, Base and Side groups. Roof and base texture coordinates are scaled by the bounds from
 * ComputeBounds.
 */
#include "meshes/procedural/Extrusion.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "meshes/procedural/Triangolo.h"
#include "meshes/procedural/VRShapeType.h"

float OutlineSignedArea(const std::vector<float>& points) {
    // Shoelace sum over edges (p, q), with p starting at the last point: a counter-clockwise unit
    // square gives 1 and a clockwise one -1. Fewer than three points give 0, and an odd last float
    // is ignored.
    const size_t n = points.size() / 2;
    float area = 0.0f;
    for (size_t p = n - 1, q = 0; q < n; p = q++)
        area += points[2 * p] * points[2 * q + 1] - points[2 * q] * points[2 * p + 1];
    return area * 0.5f;
}

bool PointInTriangle(float kx, float ky, float lx, float ly, float mx, float my, float px, float py) {
    // Each term crosses an edge of the counter-clockwise triangle k, l, m with the point; all
    // non-negative means inside or on an edge, so a point on the border also blocks an ear.
    const float a = (mx - lx) * (py - ly) - (my - ly) * (px - lx);
    const float b = (kx - mx) * (py - my) - (ky - my) * (px - mx);
    const float c = (lx - kx) * (py - ky) - (ly - ky) * (px - kx);
    return a >= 0.0f && b >= 0.0f && c >= 0.0f;
}

bool IsEar(const std::vector<float>& points, int32_t u, int32_t v, int32_t w, int32_t nv,
           const std::vector<int32_t>& remaining) {
    const float* k = &points[2 * static_cast<size_t>(remaining[u])];
    const float* l = &points[2 * static_cast<size_t>(remaining[v])];
    const float* m = &points[2 * static_cast<size_t>(remaining[w])];
    // Reflex, degenerate and too thin corners alike fall under the float
    // nearest to 1e-10.
    const float cross = static_cast<float>((l[0] - k[0]) * (m[1] - k[1]) - (l[1] - k[1]) * (m[0] - k[0]));
    if (cross < 1e-10f) return false;
    for (int32_t p = 0; p < nv; ++p) {
        if (p == u || p == v || p == w) continue;
        const float* q = &points[2 * static_cast<size_t>(remaining[p])];
        if (PointInTriangle(k[0], k[1], l[0], l[1], m[0], m[1], q[0], q[1])) return false;
    }
    return true;
}

bool EarClipTriangulate(const std::vector<float>& points, std::vector<float>& out) {
    const int32_t n = static_cast<int32_t>(points.size() / 2);
    if (n < 3) return false;
    // The remaining outline is always walked counter-clockwise.
    std::vector<int32_t> remaining(static_cast<size_t>(n));
    const bool counterClockwise = OutlineSignedArea(points) > 0.0f;
    // A zero-area outline counts as clockwise and is reversed too.
    for (int32_t i = 0; i < n; ++i) remaining[static_cast<size_t>(i)] = counterClockwise ? i : n - 1 - i;
    int32_t nv = n;
    // Every corner gets two chances per clipped ear: when none of them is
    // an ear, the outline crosses itself or is degenerate.
    int32_t attempts = 2 * nv;
    // Square (0,0), (1,0), (1,1), (0,1): v = 3 gives corners 3, 0, 1, an ear, so point 0 is
    // dropped. The next test starts at position 0, now point 1, and clips 1, 2, 3, giving two
    // triangles.
    int32_t v = nv - 1;
    while (nv > 2) {
        // On failure the ears already clipped stay in out, which is only appended to.
        if (attempts-- <= 0) return false;
        int32_t u = v < nv ? v : 0;
        v = u + 1 < nv ? u + 1 : 0;
        const int32_t w = v + 1 < nv ? v + 1 : 0;
        if (!IsEar(points, u, v, w, nv, remaining)) continue;
        for (int32_t corner : {u, v, w}) {
            const size_t p = 2 * static_cast<size_t>(remaining[static_cast<size_t>(corner)]);
            out.push_back(points[p]);
            out.push_back(points[p + 1]);
        }
        remaining.erase(remaining.begin() + v);
        --nv;
        attempts = 2 * nv;
        // The next attempt starts from position v again, which now holds
        // the point after the clipped one.
    }
    return true;
}

Extrusion::Extrusion(int32_t n, const float* outline, int32_t floats, float h, int32_t flip)
    : height(h), wallFlip(flip) {
    // count is n when 0 <= n <= the number of whole pairs, otherwise all pairs: n = -1 with 9
    // floats keeps 4 points, and a null outline keeps none.
    const int32_t pairs = outline && floats > 0 ? floats / 2 : 0;
    count = n < 0 || n > pairs ? pairs : n;
    if (count > 0) points.assign(outline, outline + 2 * static_cast<std::ptrdiff_t>(count));
}

void Extrusion::ComputeBounds() {
    if (points.empty()) return;
    xmin = xmax = points[0];
    ymin = ymax = points[1];
    for (size_t p = 0; p < points.size(); p += 2) {
        xmin = std::min(xmin, points[p]);
        xmax = std::max(xmax, points[p]);
        ymin = std::min(ymin, points[p + 1]);
        ymax = std::max(ymax, points[p + 1]);
    }
}

void Extrusion::Build(VRNewMesh* mesh) {
    // A roof and base of at most count - 2 triangles each and two per wall:
    // an outline too large to build is refused before it is triangulated.
    const bool walls = height != 0.0f;
    // Roof and base take at most count - 2 triangles each and the walls 2 × count, so 4 × count
    // bounds the total; here Build returns after Allocate without writing anything.
    if (4 * static_cast<int64_t>(count) > kMaxShapeTriangles) {
        Allocate(4 * static_cast<int64_t>(count));
        return;
    }
    std::vector<float> roof;
    EarClipTriangulate(points, roof);  // a partial roof is used as it is
    // r is the number of ears clipped: count - 2 on success, and fewer or none when clipping stops
    // early or there are under three points.
    const int32_t r = static_cast<int32_t>(roof.size() / 6);
    ComputeBounds();
    const float width = xmax - xmin, depth = ymax - ymin;
    // A square with walls reserves 2 + 2 + 8 = 12 triangles; with zero height, only the roof's r
    // triangles are reserved, at y = 0.
    if (!Allocate(walls ? 2 * static_cast<int64_t>(r) + 2 * static_cast<int64_t>(count) : r)) return;
    AddGroup("Roof", 0, r);
    if (walls) {
        AddGroup("Base", r, r);
        AddGroup("Side", 2 * r, 2 * count);
    }
    Triangolo tri;
    int32_t t = 0;
    auto flat = [&]() { tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr); };
    // The roof written swapped (a, c, b) faces +y, the base as listed -y.
    for (int pass = 0; pass < (walls ? 2 : 1); ++pass) {
        const bool top = pass == 0;
        const float y = top ? height : 0.0f;
        for (int32_t k = 0; k < r; ++k) {
            const float* p = &roof[6 * static_cast<size_t>(k)];
            const float a[3] = {p[0], y, p[1]}, b[3] = {p[2], y, p[3]}, c[3] = {p[4], y, p[5]};
            float tex[6];
            for (int corner = 0; corner < 3; ++corner) {
                // u and v scale the outline's bounds onto 0..1, and the roof mirrors v.
                const float v = (p[2 * corner + 1] - ymin) / depth;
                tex[2 * corner] = (p[2 * corner] - xmin) / width;
                tex[2 * corner + 1] = top ? 1.0f - v : v;
            }
            tri.SetVerticesFromPoints(positions, t, a, b, c, top);
            tri.SetTexCoords(texCoords, t, tex, top, -1);
            flat();
        }
    }
    if (walls) {
        for (int32_t k = 0; k < count; ++k) {
            // The last edge closes the outline back to point 0.
            const int32_t m = k + 1 == count ? 0 : k + 1;
            const float xk = points[2 * static_cast<size_t>(k)], yk = points[2 * static_cast<size_t>(k) + 1];
            const float xm = points[2 * static_cast<size_t>(m)], ym = points[2 * static_cast<size_t>(m) + 1];
            const float bk[3] = {xk, 0.0f, yk}, tk[3] = {xk, height, yk};
            const float bm[3] = {xm, 0.0f, ym}, tm[3] = {xm, height, ym};
            // Each wall quad spans the whole texture, with u = 1 at point k and 0 at the next;
            // wallFlip turns both triangles the other way.
            tri.SetVerticesFromPoints(positions, t, bk, bm, tm, wallFlip != 0);
            tri.SetTexCoords(texCoords, t, 1, 0, 0, 0, 0, 1, wallFlip != 0, -1);
            flat();
            tri.SetVerticesFromPoints(positions, t, tm, tk, bk, wallFlip != 0);
            tri.SetTexCoords(texCoords, t, 0, 1, 1, 1, 1, 0, wallFlip != 0, -1);
            flat();
        }
    }
    TransferToMesh(mesh);
}
