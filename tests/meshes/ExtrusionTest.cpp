// Ear clipping of outlines and their extrusion into prisms: the triangles
// found for simple, crossing and degenerate outlines, and the roof, base
// and walls built from them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshes/ProceduralShapeChecks.h"
#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Extrusion.h"
#include "meshes/procedural/VRShapeType.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using namespace proceduraltest;

// kSquare runs counter-clockwise in the x-y plane, so its signed area is +1. kClockwiseSquare has
// the same four corners in the other order. Both are flat x, y pairs.
const std::vector<float> kSquare = {0, 0, 1, 0, 1, 1, 0, 1};
const std::vector<float> kClockwiseSquare = {0, 0, 0, 1, 1, 1, 1, 0};

// Returns the number of floats, not of points; the Extrusion constructor takes both a point count
// and this float count.
int32_t Floats(const std::vector<float>& v) { return static_cast<int32_t>(v.size()); }

TEST(ExtrusionTest, EarClippingTable) {
    // Each expected triangle is six floats, three x, y corners. `complete` is what
    // EarClipTriangulate returns when every point ended up in a triangle.
    struct Row {
        const char* name;
        std::vector<float> outline;
        bool complete;
        std::vector<float> triangles;
    };
    const Row rows[] = {
        {"square", kSquare, true, {0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1}},
        {"clockwise square", kClockwiseSquare, true, {0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 0, 0}},
        {"collinear", {0, 0, 1, 0, 2, 0}, false, {}},
        // Signed area 0: walked in reverse, one ear, then no more.
        {"bow-tie", {0, 0, 1, 1, 1, 0, 0, 1}, false, {0, 1, 1, 0, 1, 1}},
        // The repeated point is a corner of, or inside, every candidate.
        {"repeated point", {0, 0, 1, 0, 1, 0, 0, 1}, false, {}},
        {"two points", {0, 0, 1, 0}, false, {}},
        {"no points", {}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The two 9s must survive, which proves EarClipTriangulate appends to `out` rather than
        // clearing it. The slice below skips them.
        std::vector<float> out = {9, 9};  // output is appended to
        EXPECT_EQ(EarClipTriangulate(row.outline, out), row.complete);
        EXPECT_EQ(std::vector<float>(out.begin() + 2, out.end()), row.triangles);
    }
}

// A concave outline (a five-pointed star, listed either way) is cut into
// n - 2 counter-clockwise triangles that cover exactly its area.
TEST(ExtrusionTest, ConcaveOutlinesAreCoveredExactly) {
    std::vector<float> star;
    // Ten points 36 degrees apart, alternating radius 1.0 (tips) and 0.4 (notches). The angle
    // rises, so the star is counter-clockwise and concave at every notch.
    for (int i = 0; i < 10; ++i) {
        const double a = i * 3.14159265358979 / 5, r = i % 2 ? 0.4 : 1.0;
        star.push_back(static_cast<float>(r * std::cos(a)));
        star.push_back(static_cast<float>(r * std::sin(a)));
    }
    std::vector<float> reversed;
    // Copies the pairs from the end backwards, keeping each x before its y, so the point order is
    // reversed.
    for (size_t i = star.size(); i > 0; i -= 2) reversed.insert(reversed.end(), {star[i - 2], star[i - 1]});
    EXPECT_GT(OutlineSignedArea(star), 0.0f);
    EXPECT_FLOAT_EQ(OutlineSignedArea(reversed), -OutlineSignedArea(star));
    for (const auto* outline : {&star, &reversed}) {
        std::vector<float> out;
        ASSERT_TRUE(EarClipTriangulate(*outline, out));
        // Ten points give 10 - 2 = 8 triangles of six floats each, 48 in all.
        ASSERT_EQ(out.size(), 6u * 8);
        float covered = 0;
        for (size_t t = 0; t < out.size(); t += 6) {
            const float area = OutlineSignedArea(std::vector<float>(out.begin() + t, out.begin() + t + 6));
            // Every triangle must come out counter-clockwise, even when the outline was clockwise.
            EXPECT_GT(area, 0.0f);
            covered += area;
        }
        // All parts are positive, so a sum equal to the star's area rules out both overlaps and
        // gaps.
        EXPECT_NEAR(covered, OutlineSignedArea(star), 1e-5f);
    }
}

TEST(ExtrusionTest, PointInTriangleCountsEdgesAndCorners) {
    struct Row {
        float x, y;
        bool inside;
    };
    for (const Row& row : {Row{0.25f, 0.25f, true}, Row{0.5f, 0, true}, Row{0, 0, true}, Row{1, 0, true},
                           Row{0.6f, 0.6f, false}, Row{-0.01f, 0.5f, false}}) {
        SCOPED_TRACE(std::to_string(row.x) + ", " + std::to_string(row.y));
        // The triangle is (0,0), (1,0), (0,1). (0.6, 0.6) lies past the edge x + y = 1, since 1.2
        // > 1. (-0.01, 0.5) lies just left of x = 0. Corners and edge points count as inside.
        EXPECT_EQ(PointInTriangle(0, 0, 1, 0, 0, 1, row.x, row.y), row.inside);
    }
}

TEST(ExtrusionTest, SquarePrismGroupsTexturesAndFacing) {
    // Arguments are point count, outline, float count, height and flip. The outline's y becomes
    // the mesh's z.
    Extrusion e(4, kSquare.data(), Floats(kSquare), 2.0f, 0);
    e.Build(nullptr);
    ExpectSound(e);
    // 2 roof + 2 base + 4 edges × 2 wall triangles = 12.
    ASSERT_EQ(e.TriangleCount(), 12);
    EXPECT_EQ(Groups(e), (std::vector<Group>{{"Roof", 0, 2}, {"Base", 2, 2}, {"Side", 4, 8}}));
    // The first ear (0, 1), (0, 0), (1, 0) written a, c, b on the roof and
    // a, b, c on the base; v one lower.
    ExpectVec(&e.positions[0], 0, 2, 1);
    // The roof sits at y = 2, the height.
    ExpectVec(&e.positions[3], 1, 2, 0);
    ExpectVec(&e.positions[6], 0, 2, 0);
    // On the roof u is x and v is minus the outline y: (0,1) gives (0,-1) and (1,0) gives (1,0).
    EXPECT_EQ(std::vector<float>(e.texCoords.begin(), e.texCoords.begin() + 6), (std::vector<float>{0, -1, 1, 0, 0, 0}));
    // Float 18 is vertex 6, the first corner of the first base triangle, at y = 0.
    ExpectVec(&e.positions[18], 0, 0, 1);
    EXPECT_EQ(std::vector<float>(e.texCoords.begin() + 12, e.texCoords.begin() + 18),
              (std::vector<float>{0, 0, 0, -1, 1, -1}));
    // The roof normal points up (+y) and the base normal, at vertex 6, points down.
    ExpectVec(&e.normals[0], 0, 1, 0);
    ExpectVec(&e.normals[18], 0, -1, 0);
    // The first wall: edge (0, 0)-(1, 0), u from 1 to 0, v 0 at the base.
    ExpectVec(&e.positions[36], 0, 0, 0);
    ExpectVec(&e.positions[39], 1, 0, 0);
    ExpectVec(&e.positions[42], 1, 2, 0);
    EXPECT_EQ(std::vector<float>(e.texCoords.begin() + 24, e.texCoords.begin() + 30),
              (std::vector<float>{1, -1, 0, -1, 0, 0}));
}

TEST(ExtrusionTest, WallsFaceOutwardForClockwiseOutlinesOrWhenFlipped) {
    struct Row {
        const std::vector<float>* outline;
        int32_t flip;
        int32_t inward;  // of the 8 wall triangles
    };
    // The middle of the prism: the square's centre at half the height 2.
    const float centre[3] = {0.5f, 1.0f, 0.5f};
    for (const Row& row : {Row{&kClockwiseSquare, 0, 0}, Row{&kSquare, 0, 8}, Row{&kSquare, 1, 0},
                           Row{&kClockwiseSquare, 1, 8}}) {
        SCOPED_TRACE(std::to_string(row.outline == &kSquare) + " flip " + std::to_string(row.flip));
        Extrusion e(4, row.outline->data(), Floats(*row.outline), 2.0f, row.flip);
        e.Build(nullptr);
        // Triangles 4 to 11 are the walls. Without flip, the counter-clockwise kSquare gives all 8
        // facing the centre; flip 1 or a clockwise outline turns them out.
        EXPECT_EQ(FacingInward(e, 4, 8, centre), row.inward);
        // Roof and base face up and down whichever way the outline runs.
        EXPECT_EQ(FacingInward(e, 0, 4, centre), 0);
    }
}

TEST(ExtrusionTest, HeightsCountsAndPartialRoofs) {
    struct Row {
        const char* name;
        int32_t count;
        std::vector<float> outline;
        float height;
        std::vector<Group> groups;
        float roofY;
    };
    // Height 0 builds only the roof. Count -1 uses every pair, and counts past the given points
    // stop at them. Seven floats give three points and drop the lone 7. The bow-tie and collinear
    // outlines keep all their walls (4 and 3 edges) even where the roof is partial or empty.
    const Row rows[] = {
        {"height 0", 4, kSquare, 0, {{"Roof", 0, 2}}, 0},
        {"negative height", 4, kSquare, -2, {{"Roof", 0, 2}, {"Base", 2, 2}, {"Side", 4, 8}}, -2},
        {"every pair", -1, kSquare, 1, {{"Roof", 0, 2}, {"Base", 2, 2}, {"Side", 4, 8}}, 1},
        {"more than given", 9, kSquare, 1, {{"Roof", 0, 2}, {"Base", 2, 2}, {"Side", 4, 8}}, 1},
        {"three of four", 3, kSquare, 1, {{"Roof", 0, 1}, {"Base", 1, 1}, {"Side", 2, 6}}, 1},
        {"no points", 0, kSquare, 1, {{"Roof", 0, 0}, {"Base", 0, 0}, {"Side", 0, 0}}, 0},
        {"odd float count", -1, {0, 0, 1, 0, 1, 1, 7}, 1, {{"Roof", 0, 1}, {"Base", 1, 1}, {"Side", 2, 6}}, 1},
        {"bow-tie", 4, {0, 0, 1, 1, 1, 0, 0, 1}, 1, {{"Roof", 0, 1}, {"Base", 1, 1}, {"Side", 2, 8}}, 1},
        {"collinear", 3, {0, 0, 1, 0, 2, 0}, 1, {{"Roof", 0, 0}, {"Base", 0, 0}, {"Side", 0, 6}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Extrusion e(row.count, row.outline.data(), Floats(row.outline), row.height, 0);
        e.Build(nullptr);
        ExpectSound(e);
        EXPECT_EQ(Groups(e), row.groups);
        // positions[1] is the y of the first roof vertex, so it exists only when the roof has
        // triangles.
        if (row.groups[0].count > 0) {
            EXPECT_FLOAT_EQ(e.positions[1], row.roofY);
        }
    }
}

TEST(ExtrusionTest, TheMeshFormBuildsOnlyTheExtrusionCode) {
    // The square prism, flipped, has 12 triangles in 3 groups. The same arguments with the box
    // shape type build nothing.
    ExpectCounts(VRNewMesh(kShapeExtrusion, 4, kSquare.data(), Floats(kSquare), 2.0f, 1), 12, 3);
    ExpectCounts(VRNewMesh(kShapeBox, 4, kSquare.data(), Floats(kSquare), 2.0f, 1), 0, 0);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
