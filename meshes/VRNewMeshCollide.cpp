// Segment tests of a mesh (box only, nearest triangle with or without the
// hidden subsets, nearest triangle by same-side tests) and the box overlap
// that scene nodes ask of their mesh.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "meshes/VRMeshFaces.h"
#include "meshes/VRNewMesh.h"
#include "meshes/VROrientedBox.h"
#include "scene/EngineMath.h"

namespace {

void Copy3(const float* from, float* to) { std::memcpy(to, from, 3 * sizeof(float)); }

// The nearest hit kept so far.
struct Hit {
    bool found = false;
    float point[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    size_t face = 0;

    void Write(float* hitPoint, float* hitNormal, int32_t* faceIndex) const {
        if (hitNormal) Copy3(normal, hitNormal);
        if (hitPoint) Copy3(point, hitPoint);
        if (faceIndex) *faceIndex = static_cast<int32_t>(face);
    }
};

// The box of the segment, for a cheap test before the exact one: a
// triangle whose box (grown by far more than the exact test's tolerance)
// misses it cannot be hit.
struct SegmentBounds {
    float min[3], max[3];
    SegmentBounds(const float* p0, const float* p1) {
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(p0[k], p1[k]);
            max[k] = std::max(p0[k], p1[k]);
        }
    }
    bool MayMeet(const float* const* corner) const {
        for (int k = 0; k < 3; ++k) {
            const float lo = std::min(corner[0][k], std::min(corner[1][k], corner[2][k]));
            const float hi = std::max(corner[0][k], std::max(corner[1][k], corner[2][k]));
            const float margin = (hi - lo) * 1e-4f + (std::fabs(lo) + std::fabs(hi)) * 1e-6f;
            if (hi + margin < min[k] || lo - margin > max[k]) return false;
        }
        return true;
    }
};

bool StrictlyInside(const VRBoundingBox& box, const float* p) {
    for (int k = 0; k < 3; ++k)
        if (!(box.min[k] < p[k] && p[k] < box.max[k])) return false;
    return true;
}

}  // namespace

bool VRNewMesh::IsColliding(const float* p0, const float* p1, float* hitPoint, float* hitNormal, int32_t* faceIndex,
                            uint8_t skipHidden, float* distance) {
    if (subsets.empty() || !SegmentBoxTest(p0, p1)) return false;
    const VRMeshFaces faces(*this);
    // Per triangle, whether it is looked at: with skipHidden only the
    // triangles of visible subsets (triangles past the last subset belong
    // to none, and none is visible).
    std::vector<VRSubsetFaces> ranges;
    if (skipHidden) ranges = faces.SubsetRanges();
    size_t subset = 0;

    const SegmentBounds bounds(p0, p1);
    Hit kept;
    float keptDistance = 0.0f;
    const float* corner[3];
    float n[3], point[3];
    for (size_t t = 0; t < faces.Triangles(); ++t) {
        if (skipHidden) {
            while (subset < ranges.size() && t >= ranges[subset].triangleEnd) ++subset;
            if (subset >= ranges.size() || IsHidden(static_cast<int32_t>(subset)) != 0) continue;
        }
        if (!faces.Triangle(t, corner) || !bounds.MayMeet(corner)) continue;
        faces.TriangleNormal(t, corner, n);
        if (SegmentTriangleIntersect(p0, p1, corner[0], corner[1], corner[2], point, n) <= 0) continue;
        const float d = VectorDistanceSquared(p0, point);
        if (kept.found && d > keptDistance) continue;
        kept.found = true;
        keptDistance = d;
        Copy3(point, kept.point);
        Copy3(n, kept.normal);
        kept.face = t;
        if (distance) *distance = d;
    }
    if (!kept.found) return false;
    kept.Write(hitPoint, hitNormal, faceIndex);
    return true;
}

bool VRNewMesh::IsCollidingBBoxOnly(const float* p0, const float* p1) {
    return !subsets.empty() && SegmentBoxTest(p0, p1);
}

bool VRNewMesh::SegmentBoxTest(const float* p0, const float* p1) const {
    if (StrictlyInside(box, p0) || StrictlyInside(box, p1)) return true;
    // The faces in the order z = min, z = max, y = min, x = max, y = max,
    // x = min, as (axis, side); a face's corners run about it so that its
    // two triangles are (0, 1, 2) and (0, 2, 3).
    static const int kFaces[6][2] = {{2, 0}, {2, 1}, {1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const auto& face : kFaces) {
        const int axis = face[0], u = (axis + 1) % 3, v = (axis + 2) % 3;
        const float at = face[1] ? box.max[axis] : box.min[axis];
        float corner[4][3];
        const int steps[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int c = 0; c < 4; ++c) {
            corner[c][axis] = at;
            corner[c][u] = steps[c][0] ? box.max[u] : box.min[u];
            corner[c][v] = steps[c][1] ? box.max[v] : box.min[v];
        }
        float n[3] = {0, 0, 0}, point[3];
        n[axis] = face[1] ? 1.0f : -1.0f;
        if (SegmentTriangleIntersect(p0, p1, corner[0], corner[1], corner[2], point, n) > 0 ||
            SegmentTriangleIntersect(p0, p1, corner[0], corner[2], corner[3], point, n) > 0)
            return true;
    }
    return false;
}

bool VRNewMesh::IsCollidingAllFaces(const float* p0, const float* p1, float* hitPoint, float* hitNormal,
                                    int32_t* faceIndex) const {
    const VRMeshFaces faces(*this);
    if (faces.Triangles() == 0) return false;
    float dir[3];
    ObbVectorSubtract(p1, p0, dir);
    const float length = VectorDot(dir, dir);

    Hit kept;
    Copy3(p1, kept.point);
    const float* corner[3];
    float n[3];
    for (size_t t = 0; t < faces.Triangles(); ++t) {
        if (!faces.Triangle(t, corner)) continue;
        faces.TriangleNormal(t, corner, n);
        const float den = VectorDot(dir, n);
        if (den == 0.0f) continue;
        const float s = -(VectorDot(n, p0) - VectorDot(n, corner[0])) / den;
        if (s < 0.0f) continue;
        const float h[3] = {p0[0] + s * dir[0], p0[1] + s * dir[1], p0[2] + s * dir[2]};
        const float e = VectorDistanceSquared(h, p0);
        if (e > length) continue;
        const int32_t sides = SameSide(corner[0], corner[1], corner[2], h) +
                              SameSide(corner[2], corner[0], corner[1], h) +
                              SameSide(corner[1], corner[2], corner[0], h);
        if (sides != 3 && sides != -3) continue;
        if (!kept.found || e <= VectorDistanceSquared(kept.point, p0)) {
            Copy3(h, kept.point);
            Copy3(n, kept.normal);
            kept.face = t;
        }
        kept.found = true;
    }
    if (!kept.found) return false;
    kept.Write(hitPoint, hitNormal, faceIndex);
    return true;
}

int32_t VRNewMesh::SameSide(const float* a, const float* b, const float* c, const float* d) {
    float ab[3], ac[3], ad[3], c1[3], c2[3];
    ObbVectorSubtract(b, a, ab);
    ObbVectorSubtract(c, a, ac);
    ObbVectorSubtract(d, a, ad);
    VectorCross(ab, ac, c1);
    VectorCross(ab, ad, c2);
    return VectorDot(c1, c2) >= 0.0f ? 1 : -1;
}

bool VRNewMesh::BoxOverlaps(const float* world, const float* otherMax, const float* otherMin,
                            const float* otherWorld) {
    VRBoundingBox other;
    Copy3(otherMax, other.max);
    Copy3(otherMin, other.min);
    return VROrientedBox(box, world).Overlaps(VROrientedBox(other, otherWorld));
}
