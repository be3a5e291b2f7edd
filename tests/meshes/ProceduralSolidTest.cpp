// Spheres, boxes, wall slabs, rectangles and pyramids: counts, groups,
// corners, texture steps and which way their faces turn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshes/ProceduralShapeChecks.h"
#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Piramide.h"
#include "meshes/procedural/Poliedro.h"
#include "meshes/procedural/Rettangolo2d.h"
#include "meshes/procedural/Sfera.h"
#include "meshes/procedural/VRShapeType.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using namespace proceduraltest;

TEST(ProceduralSolidTest, SphereStartsWithAZeroAreaPoleTriangleAndHasUnitNormals) {
    Sfera s(2.0f, 1.0f, 4);
    s.Build(nullptr);
    ExpectSound(s);
    ASSERT_EQ(s.TriangleCount(), 32);
    EXPECT_EQ(Groups(s), (std::vector<Group>{{"Sphere", 0, 32}}));
    const float r = 2.0f * std::sqrt(0.5f);
    ExpectVec(&s.positions[0], 0, 2, 0);
    ExpectVec(&s.positions[3], 0, 2, 0);
    ExpectVec(&s.positions[6], r, r, 0);
    // The second corner of the first row is at longitude 90 degrees: +z.
    ExpectVec(&s.positions[9 * 1 + 3], 0, r, r);
    for (size_t v = 0; v < s.normals.size(); v += 3) {
        const float len = std::sqrt(s.positions[v] * s.positions[v] + s.positions[v + 1] * s.positions[v + 1] +
                                    s.positions[v + 2] * s.positions[v + 2]);
        ExpectVec(&s.normals[v], s.positions[v] / len, s.positions[v + 1] / len, s.positions[v + 2] / len);
    }
    // Texture (i/n, 1 - j/n), stored one lower.
    EXPECT_FLOAT_EQ(s.texCoords[2], 0.25f);
    EXPECT_FLOAT_EQ(s.texCoords[3], 0.0f);
    EXPECT_FLOAT_EQ(s.texCoords[5], -0.25f);
    const float centre[3] = {0, 0, 0};
    // Only the four zero-area triangles at the top pole do not face out
    // (the bottom row ends a rounding error away from its pole).
    EXPECT_EQ(FacingInward(s, 0, 32, centre), 4);
}

TEST(ProceduralSolidTest, SphereRowsAndSlices) {
    struct Row {
        int32_t segments;
        float slice;
        int32_t triangles;
        float lowest;  // the lowest y of a unit sphere
    };
    const Row rows[] = {
        {10, 0.3f, 80, static_cast<float>(std::cos(0.4 * 3.141592653589))},  // 10 x 0.3f is above 3: 4 rows
        {4, 1.5f, 32, -1},
        {4, -0.2f, 32, -1},
        {4, 0.5f, 16, 0},
        {0, 1.0f, 0, 0},
        {-3, 1.0f, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.segments) + " " + std::to_string(row.slice));
        Sfera s(1.0f, row.slice, row.segments);
        s.Build(nullptr);
        ExpectSound(s);
        EXPECT_EQ(Groups(s), (std::vector<Group>{{"Sphere", 0, row.triangles}}));
        if (row.triangles == 0) continue;
        float lowest = 1;
        for (size_t v = 1; v < s.positions.size(); v += 3) lowest = std::min(lowest, s.positions[v]);
        EXPECT_NEAR(lowest, row.lowest, 1e-5f);
    }
}

TEST(ProceduralSolidTest, BoxSubdivisionsAndTextureSteps) {
    for (int32_t d : {0, 1, -3, 2}) {
        SCOPED_TRACE(d);
        Poliedro box(0, 0, 0, 2, 1, 4, d);
        box.Build(nullptr);
        ExpectSound(box);
        const int32_t t = d == 2 ? 48 : 12;
        EXPECT_EQ(Groups(box), (std::vector<Group>{{"Box", 0, t}}));
        const float centre[3] = {1, 0.5f, 2};
        EXPECT_EQ(FacingInward(box, 0, t, centre), 0);
    }
    // The first face (z = z0) in quarters: its first quad's triangles run
    // from texture (0, 1) at F2 = P1 to (0.5, 0.5).
    Poliedro box(0, 0, 0, 2, 1, 4, 2);
    box.Build(nullptr);
    ExpectVec(&box.positions[0], 2, 0, 0);
    const std::vector<float> firstTexture(box.texCoords.begin(), box.texCoords.begin() + 6);
    // Written swapped: t2, t4, then (t2.u, t4.v); v one lower.
    EXPECT_EQ(firstTexture, (std::vector<float>{0, 0, 0.5f, -0.5f, 0, -0.5f}));
    float n[3];
    FaceNormal(box, 0, n);
    EXPECT_LT(n[2], 0);
}

TEST(ProceduralSolidTest, WallSlabGrowsSidewaysAndFacesOutward) {
    // A base line along +x grows toward -z by the thickness.
    Poliedro wall(0, 0, 0, 2, 3, 0, 0.5f, 1);
    wall.Build(nullptr);
    ExpectSound(wall);
    EXPECT_EQ(wall.TriangleCount(), 12);
    ExpectVec(wall.corners[4], 2, 0, -0.5f);
    ExpectVec(wall.corners[6], 0, 3, -0.5f);
    const float centre[3] = {1, 1.5f, -0.25f};
    EXPECT_EQ(FacingInward(wall, 0, 12, centre), 0);
    // A base line of no length keeps its corners numbers.
    Poliedro point(1, 0, 1, 1, 2, 1, 0.5f, 1);
    point.Build(nullptr);
    for (float v : point.positions) EXPECT_FALSE(std::isnan(v));
}

TEST(ProceduralSolidTest, RectangleCountsSidesAndOrientations) {
    struct Row {
        int32_t orientation, sides, segments, triangles;
        float normal[3];  // of the first triangle
    };
    const Row rows[] = {
        {2, 2, 3, 36, {0, 0, 1}},   // front then back per cell
        {2, 0, 3, 18, {0, 0, 1}},
        {2, 1, 3, 18, {0, 0, -1}},
        {1, 0, 1, 2, {0, 1, 0}},   // from (0, 0, 0) to (w, 0, -d): faces +y
        {0, 0, 1, 2, {-1, 0, 0}},
        {7, 9, 1, 4, {0, 0, 1}},   // unknown codes act as 2
        {2, 2, 0, 0, {0, 0, 0}},
        {2, 2, -4, 4, {0, 0, 1}},  // a negative count builds one cell
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.orientation) + " " + std::to_string(row.sides) + " " +
                     std::to_string(row.segments));
        // Corners apart on every axis, so that each orientation has a plane.
        Rettangolo2d r(0, 0, 0, 2, row.orientation == 1 ? 0.0f : 1.0f, -3, row.orientation, row.sides, row.segments);
        r.Build(nullptr);
        ExpectSound(r);
        EXPECT_EQ(Groups(r), (std::vector<Group>{{"Plane", 0, row.triangles}}));
        if (row.triangles == 0) continue;
        float n[3];
        FaceNormal(r, 0, n);
        Poligoni::Normalize(n);
        ExpectVec(n, row.normal[0], row.normal[1], row.normal[2]);
    }
    // Texture (r/n, c/n): u toward P3, v toward P1.
    Rettangolo2d r(0, 0, 0, 1, 1, 0, 2, 0, 2);
    r.Build(nullptr);
    ExpectVec(&r.positions[3], 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(r.texCoords[2], 0.5f);
    EXPECT_FLOAT_EQ(r.texCoords[3], -1.0f);
}

TEST(ProceduralSolidTest, PyramidIgnoresSignsAndFacesOutward) {
    Piramide a(-2, -1), b(2, 1);
    a.Build(nullptr);
    b.Build(nullptr);
    ExpectSound(b);
    EXPECT_EQ(a.positions, b.positions);
    EXPECT_EQ(Groups(b), (std::vector<Group>{{"Side", 0, 4}, {"Bottom", 4, 2}}));
    ExpectVec(&b.positions[6], 1, 1, -1);
    ExpectVec(&b.normals[9 * 4], 0, -1, 0);
    const float centre[3] = {1, 0.25f, -1};
    EXPECT_EQ(FacingInward(b, 0, 6, centre), 0);
}

TEST(ProceduralSolidTest, ShapeCodesBuildTheirDefaults) {
    struct Row {
        int32_t code, segments;
        std::vector<float> params;
        int32_t triangles, subsets;
        float box[6];
    };
    const Row rows[] = {
        {kShapeBox, 3, {}, 12, 1, {0, 0, 0, 1, 1, 1}},
        {kShapeBox, 3, {-1, -1, -1, -1, -1, -1, 0.2f}, 12, 1, {0, 0, 0, 1, 1, 1}},  // no corner: no wall
        {kShapeBox, 2, {0, 0, 0, 2, 1, 4}, 48, 1, {0, 0, 0, 2, 1, 4}},
        {kShapeBox, -1, {0, 0, 0, 2, 1, 0, 0.5f}, 12, 1, {0, 0, -0.5f, 2, 1, 0}},
        {kShapeRectangle, -1, {}, 4, 1, {-0.5f, -0.5f, 0, 0.5f, 0.5f, 0}},
        {kShapeRectangle, 2, {0, 0, 0, 1, 0, -1, 1, 0}, 8, 1, {0, 0, -1, 1, 0, 0}},
        {kShapePyramid, 7, {}, 6, 2, {0, 0, -1, 1, 1, 0}},
        {kShapePyramid, 7, {-2, 3}, 6, 2, {0, 0, -2, 2, 3, 0}},
        {kShapeSphere, -1, {}, 800, 1, {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f}},
        {kShapeSphere, 10, {1, 0.3f}, 80, 1, {-0.951057f, 0.309017f, -0.904508f, 0.951057f, 1, 0.904508f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("code " + std::to_string(row.code) + " segments " + std::to_string(row.segments));
        VRNewMesh m(row.code, row.segments, row.params);
        ExpectCounts(m, row.triangles, row.subsets);
        float max[3], min[3];
        m.GetBoundingBox(max, min);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(min[k], row.box[k], 1e-5f) << k;
            EXPECT_NEAR(max[k], row.box[3 + k], 1e-5f) << k;
        }
    }
    VRNewMesh sphere(kShapeSphere);
    int32_t triangles = 0;
    sphere.GetInformation(nullptr, nullptr, &triangles, nullptr, nullptr);
    EXPECT_EQ(triangles, 2 * 30 * 30);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
