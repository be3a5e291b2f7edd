// Procedural shapes: the shape writer's conventions, the revolved builders'
// counts, groups, positions and normals, and the shapes built into a mesh.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/procedural/Cerchio.h"
#include "meshes/procedural/Cilindro.h"
#include "meshes/procedural/Cono.h"
#include "meshes/procedural/ConoTr.h"
#include "meshes/procedural/Tubo.h"
#include "meshes/procedural/VRShapeType.h"
#include "meshes/ProceduralShapeChecks.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using namespace proceduraltest;

// Expects conversion to truncate toward zero, so 2.9 gives 2 and -2.9 gives -2, while values
// outside the int range and NaN all give INT_MIN.
TEST(ProceduralShapeTest, FloatParametersConvertByTruncationOrTheMostNegativeInt) {
    EXPECT_EQ(ShapeParamToInt(2.9f), 2);
    EXPECT_EQ(ShapeParamToInt(-2.9f), -2);
    EXPECT_EQ(ShapeParamToInt(3e9f), INT_MIN);
    EXPECT_EQ(ShapeParamToInt(-3e9f), INT_MIN);
    EXPECT_EQ(ShapeParamToInt(NAN), INT_MIN);
}

// A 10-segment disc appended at triangle 4 lands at vertex 12, float offset 36, so its corners and
// data sit behind four unused triangles, and Append returns the new total of 14 triangles.
TEST(ProceduralShapeTest, AppendMovesTheOtherShapesTrianglesAndIndexes) {
    Cerchio disc(0.0f, 0.0f, 0.0f, 1.0f, 0, 10);
    disc.Build(nullptr);
    Poligoni whole;
    ASSERT_TRUE(whole.Allocate(14));
    EXPECT_EQ(whole.Append(disc, 4), 14);
    EXPECT_EQ(whole.triangles[12], 12);
    EXPECT_EQ(whole.textureIndexes[3 * 13 + 2], 3 * 13 + 2);
    EXPECT_EQ(whole.positions[36 + 1], disc.positions[1]);
    // The disc faces down, so its first normal's y is -1.
    EXPECT_EQ(whole.normals[36 + 1], -1.0f);
}

// Radius 1, height 2, capped, 4 segments: two side triangles per segment plus one per segment on
// each cap gives 8 + 4 + 4 = 16.
TEST(ProceduralShapeTest, TheFourSegmentCappedCylinder) {
    Cilindro c(1.0f, 2.0f, 1, 4);
    c.Build(nullptr);
    ExpectSound(c);
    ASSERT_EQ(c.TriangleCount(), 16);
    EXPECT_EQ(Groups(c), (std::vector<Group>{{"Side", 0, 8}, {"Top", 8, 4}, {"Bottom", 12, 4}}));
    // The first side triangle takes two top corners at theta 0 and 90 degrees, then the bottom
    // corner at theta 0.
    ExpectVec(&c.positions[0], 1, 2, 0);
    ExpectVec(&c.positions[3], 0, 2, 1);
    ExpectVec(&c.positions[6], 1, 0, 0);
    // Smooth side normals point out of the axis; caps up and down.
    ExpectVec(&c.normals[0], 1, 0, 0);
    ExpectVec(&c.normals[3], 0, 0, 1);
    ExpectVec(&c.normals[9 * 8], 0, 1, 0);
    ExpectVec(&c.normals[9 * 12], 0, -1, 0);
    // Stored v is the computed v minus 1.
    EXPECT_FLOAT_EQ(c.texCoords[1], 0.0f);
    EXPECT_FLOAT_EQ(c.texCoords[5], -1.0f);
}

TEST(ProceduralShapeTest, FlatCylinderKeepsPositionsAndGivesFaceNormals) {
    // Only the normals differ with smooth off. The first quad spans +x to +z, so its face normal
    // is (s, 0, s).
    Cilindro smooth(1.0f, 2.0f, 1, 4), flat(1.0f, 2.0f, 1, 4);
    flat.smooth = 0;
    smooth.Build(nullptr);
    flat.Build(nullptr);
    EXPECT_EQ(smooth.positions, flat.positions);
    const float s = std::sqrt(0.5f);
    for (int k = 0; k < 6; ++k) ExpectVec(&flat.normals[3 * k], s, 0, s);
    ExpectVec(&flat.normals[9 * 12], 0, -1, 0);
}

// One-sided, the disc is a fan of 8 triangles wound to face -y.
TEST(ProceduralShapeTest, DiscFacingAndRim) {
    Cerchio one(0.5f, 0, 8);
    one.Build(nullptr);
    ExpectSound(one);
    EXPECT_EQ(one.TriangleCount(), 8);
    EXPECT_EQ((std::vector<int32_t>(one.triangles.begin(), one.triangles.begin() + 3)), (std::vector<int32_t>{0, 1, 2}));
    ExpectVec(&one.normals[0], 0, -1, 0);
    // The rim point at theta 0 is the third corner of the first triangle.
    EXPECT_FLOAT_EQ(one.texCoords[4], 0.5f);
    EXPECT_FLOAT_EQ(one.texCoords[5], -1.0f);

    // Double-sided adds a second fan after the first with two corners swapped, here {24, 26, 25}
    // for triangle 8, facing +y, and both fans share the single group.
    Cerchio both(0.5f, 1, 8);
    both.Build(nullptr);
    EXPECT_EQ(both.TriangleCount(), 16);
    EXPECT_EQ(Groups(both), (std::vector<Group>{{"Circle", 0, 16}}));
    EXPECT_EQ((std::vector<int32_t>(both.triangles.begin() + 24, both.triangles.begin() + 27)),
              (std::vector<int32_t>{24, 26, 25}));
    ExpectVec(&both.normals[9 * 8], 0, 1, 0);
}

TEST(ProceduralShapeTest, ConeFrustumAndTubeCounts) {
    Cono cone(1.0f, 2.0f, 1, 6);
    cone.Build(nullptr);
    ExpectSound(cone);
    EXPECT_EQ(Groups(cone), (std::vector<Group>{{"Side", 0, 6}, {"Bottom", 6, 6}}));
    for (int t = 0; t < 6; ++t) {
        // Each side triangle's third corner is the apex, and its normal points straight up rather
        // than along the slant.
        ExpectVec(&cone.positions[9 * t + 6], 0, 2, 0);
        ExpectVec(&cone.normals[9 * t + 6], 0, 1, 0);
    }

    // Open frustum, 5 segments: two triangles per segment and no caps.
    ConoTr open(1.0f, 0.5f, 1.0f, 0, 5);
    open.Build(nullptr);
    ExpectSound(open);
    EXPECT_EQ(Groups(open), (std::vector<Group>{{"Side", 0, 10}}));

    // Tube with 3 segments: outer and inner walls give 12 side triangles, and the two ring-shaped
    // bases give 12 more.
    Tubo tube(1.0f, 0.5f, 1.0f, 1, 3);
    tube.Build(nullptr);
    ExpectSound(tube);
    EXPECT_EQ(Groups(tube), (std::vector<Group>{{"Side", 0, 12}, {"Bases", 12, 12}}));
    // The inner wall faces the axis.
    ExpectVec(&tube.normals[9 * 2], 0, 0, -1);

    // A cap flag of 2 gives the same counts as flag 1.
    Cilindro twice(1.0f, 1.0f, 2, 4);
    twice.Build(nullptr);
    EXPECT_EQ(twice.TriangleCount(), 16);
    EXPECT_EQ(twice.GroupCount(), 3);
}

TEST(ProceduralShapeTest, RadiusZeroGivesZeroSmoothNormals) {
    // A zero radius leaves zero-length smooth normals. The test expects them to stay zero, not
    // NaN.
    Cilindro c(0.0f, 1.0f, 0, 4);
    c.Build(nullptr);
    ExpectVec(&c.normals[0], 0, 0, 0);
    EXPECT_FALSE(std::isnan(c.normals[0]));
}

struct MeshCase {
    int32_t code;
    int32_t segments;
    std::vector<float> params;
    int32_t triangles;
    int32_t subsets;
};

TEST(ProceduralShapeTest, CreateProceduralTable) {
    // Codes 17 and -1 build nothing. A segment count of -1 or -5 falls back to 20 segments, so a
    // double-sided disc has 40 triangles and an open tube has 80.
    const std::vector<MeshCase> cases = {
        {17, 10, {}, 0, 0},
        {-1, 10, {}, 0, 0},
        {1, -1, {}, 40, 1},                  // default disc, double-sided, 20 segments
        {2, 4, {1, 2}, 16, 3},               // p3 missing: capped
        {2, 4, {1, 2, 0}, 8, 1},
        {13, 4, {1, 2}, 16, 3},              // code 13 with p3 missing: all defaults, 4 segments
        {4, 6, {1, 2, 0}, 6, 1},
        {5, 5, {0.5f, 1, 1, 0}, 10, 1},
        {12, 3, {0.5f, 1, 1, 1}, 24, 2},
        {12, -5, {0.5f, 1, 1, 0}, 80, 1},   // negative count: 20 segments
    };
    for (const MeshCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        ExpectCounts(VRNewMesh(c.code, c.segments, c.params), c.triangles, c.subsets);
    }
    // Code 2 keeps p1 and p2 when only p3 is missing; code 13 then falls
    // back to the default cylinder (height 1), with flat side normals.
    VRNewMesh tall(kShapeCylinder, 4, {0.5f, 2}), flat(kShapeFlatCylinder, 4, {0.5f, 2});
    EXPECT_FLOAT_EQ(tall.box.max[1], 2.0f);
    EXPECT_FLOAT_EQ(flat.box.max[1], 1.0f);
    EXPECT_FLOAT_EQ(flat.box.max[0], 0.5f);
    ExpectVec(&tall.vertexNormals[0], 1, 0, 0);
    ExpectVec(&flat.vertexNormals[0], std::sqrt(0.5f), 0, std::sqrt(0.5f));

    // The extrusion entry builds an outline only for the extrusion's code.
    const float square[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Given the cylinder's code, the outline is ignored: no triangles and the default crease
    // angle.
    VRNewMesh notExtrusion(kShapeCylinder, 4, square, 8, 1.0f, false);
    ExpectCounts(notExtrusion, 0, 0);
    EXPECT_FLOAT_EQ(notExtrusion.creaseAngle, kDefaultCreaseAngle);

    // With no count the cylinder uses 30 segments: 2 side and 2 cap triangles each, 120 in all.
    VRNewMesh thirty(kShapeCylinder);
    int32_t triangles = 0;
    thirty.GetInformation(nullptr, nullptr, &triangles, nullptr, nullptr);
    EXPECT_EQ(triangles, 120);
}

TEST(ProceduralShapeTest, AnOverLargeShapeStaysEmpty) {
    // Two million segments is too large to build. The mesh stays empty but still reports one
    // frame.
    VRNewMesh m(kShapeTube, 2000000, {});
    int32_t triangles = -1;
    m.GetInformation(nullptr, nullptr, &triangles, nullptr, nullptr);
    EXPECT_EQ(triangles, 0);
    EXPECT_EQ(m.GetFrames(), 1);
    const float p[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A later call on the same mesh, with all disc parameters at -1, is expected to return 0.
    EXPECT_EQ(m.CreateProcedural(kShapeDisc, 8, p), 0);
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
