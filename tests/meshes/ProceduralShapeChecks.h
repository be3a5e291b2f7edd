// What the procedural shape tests check on a built shape: its groups, its
// invariants, single vectors and which way its triangles face.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Poligoni.h"

namespace proceduraltest {

struct Group {
    std::string name;
    int32_t first;
    int32_t count;
    bool operator==(const Group& o) const { return name == o.name && first == o.first && count == o.count; }
};

inline std::vector<Group> Groups(const Poligoni& s) {
    std::vector<Group> out;
    for (int32_t g = 0; g < s.GroupCount(); ++g) out.push_back({s.groupNames[g], s.groupRanges[2 * g], s.groupRanges[2 * g + 1]});
    return out;
}

inline void ExpectVec(const float* got, float x, float y, float z) {
    EXPECT_NEAR(got[0], x, 1e-5f);
    EXPECT_NEAR(got[1], y, 1e-5f);
    EXPECT_NEAR(got[2], z, 1e-5f);
}

// Every invariant of a finished shape: V = 3T, indexes in range, groups
// contiguous and covering the triangles.
inline void ExpectSound(const Poligoni& s) {
    EXPECT_EQ(s.VertexCount(), 3 * s.TriangleCount());
    for (int32_t idx : s.triangles) EXPECT_TRUE(idx >= 0 && idx < s.VertexCount());
    int32_t next = 0;
    for (const Group& g : Groups(s)) {
        EXPECT_EQ(g.first, next) << g.name;
        next += g.count;
    }
    EXPECT_EQ(next, s.TriangleCount());
}

// A mesh built from a shape code: its triangles and subsets, one frame.
inline void ExpectCounts(const VRNewMesh& m, int32_t triangles, int32_t subsets) {
    int32_t gotSubsets = -1, gotTriangles = -1;
    m.GetInformation(&gotSubsets, nullptr, &gotTriangles, nullptr, nullptr);
    EXPECT_EQ(gotTriangles, triangles);
    EXPECT_EQ(gotSubsets, subsets);
    EXPECT_EQ(m.GetFrames(), 1);
}

// The face normal of triangle t as its index triple orders the corners.
inline void FaceNormal(const Poligoni& s, int32_t t, float* n) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &s.positions[3 * static_cast<size_t>(s.triangles[3 * static_cast<size_t>(t) + k])];
    const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    n[0] = a[1] * b[2] - a[2] * b[1];
    n[1] = a[2] * b[0] - a[0] * b[2];
    n[2] = a[0] * b[1] - a[1] * b[0];
}

// Triangles first .. first + count - 1 whose faces turn toward `centre`
// rather than away from it (none for a shape that faces outward).
inline int32_t FacingInward(const Poligoni& s, int32_t first, int32_t count, const float* centre) {
    int32_t inward = 0;
    for (int32_t t = first; t < first + count; ++t) {
        float n[3], mid[3] = {0, 0, 0};
        FaceNormal(s, t, n);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) mid[j] += s.positions[9 * static_cast<size_t>(t) + 3 * k + j] / 3;
        if (n[0] * (mid[0] - centre[0]) + n[1] * (mid[1] - centre[1]) + n[2] * (mid[2] - centre[2]) <= 0) ++inward;
    }
    return inward;
}

// Whether triangle t has no area, up to rounding (the vault's cells end in
// such slivers where a wall arch and a rib meet).
inline bool Sliver(const Poligoni& s, int32_t t) {
    float n[3];
    FaceNormal(s, t, n);
    return std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) < 1e-5f;
}

// Triangles first .. first + count - 1, slivers aside, whose winding
// disagrees with their vertex normals (the face normal turned away from the
// normals' sum).
inline int32_t FacesAgainstNormals(const Poligoni& s, int32_t first, int32_t count) {
    int32_t against = 0;
    for (int32_t t = first; t < first + count; ++t) {
        float n[3], sum[3] = {0, 0, 0};
        if (Sliver(s, t)) continue;
        FaceNormal(s, t, n);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) sum[j] += s.normals[9 * static_cast<size_t>(t) + 3 * k + j];
        if (n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2] <= 0) ++against;
    }
    return against;
}

}  // namespace proceduraltest
