// Whole-mesh transforms: positions, boxes, spheres, normals and tangents
// after Translate, CenterBoundingBox, Rotate, Scale, Normalize and Mirror,
// and the degenerate cases (no extent, negative factors, bad axes).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MeshFixtures.h"
#include "meshes/VRNewMesh.h"

namespace {
namespace QEM_UNITY_ID {

using namespace meshtest;

namespace {

// Checks the sizes first so that lists of different lengths stop the test before any index is
// read; each value that differs is reported with its index.
void ExpectNear(const Floats& got, const Floats& want, float tolerance = 1e-5f) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "value " << i;
}

// Copies the three floats of a box corner into a list so that EXPECT_EQ can compare it with a
// literal.
Floats Max(const VRBoundingBox& b) { return Floats(b.max, b.max + 3); }
Floats Min(const VRBoundingBox& b) { return Floats(b.min, b.min + 3); }

// A box-shaped mesh from `lo` to `hi` given by SetGeometry: two triangles on
// the diagonal plane, with normals (0, 0, 1) and texture coordinates.
void MakeSpan(VRNewMesh& m, const Floats& lo, const Floats& hi) {
    Geometry g;
    // The four corners are lo, (hi.x, lo.y, lo.z), hi and (lo.x, hi.y, hi.z), so the box built
    // from them runs from lo to hi.
    g.positions = {lo[0], lo[1], lo[2], hi[0], lo[1], lo[2], hi[0], hi[1], hi[2], lo[0], hi[1], hi[2]};
    g.triangles = {0, 1, 2, 0, 2, 3};
    g.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    // The texture corners follow the position corners one for one.
    g.textureIndexes = g.triangles;
    g.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    g.ranges = {0, 2};
    g.names = {"Span"};
    ASSERT_EQ(m.SetGeometry(g.View()), 0);
}

TEST(VRNewMeshTransformTest, NormalizeScalesTheLargestExtentToTheSize) {
    VRNewMesh m;
    MakeSpan(m, {0, 0, 0}, {4, 2, 1});
    // The largest extent is x = 4, so the factor is 2 / 4 = 0.5 and the far corner (4, 2, 1)
    // becomes (2, 1, 0.5).
    EXPECT_EQ(m.Normalize(2), 0.5f);
    EXPECT_EQ(Max(m.box), (Floats{2, 1, 0.5f}));
    EXPECT_EQ(Entry(m.positions, 2), (Floats{2, 1, 0.5f}));
    EXPECT_EQ(Max(*m.subsets[0].box), (Floats{2, 1, 0.5f}));
    // Half the new diagonal is (1, 0.5, 0.25), so the radius is the square root of 1 + 0.25 +
    // 0.0625.
    const float radius = std::sqrt(1 + 0.25f + 0.0625f);
    EXPECT_FLOAT_EQ(m.sphereRadius, radius);
    // The reference distance is worked out in double precision and compared after squaring.
    const double reference = radius / (0.5 * std::tan(0.065449846949775));
    EXPECT_FLOAT_EQ(m.referenceDistanceSquared, float(reference * reference));
    ExpectNear(Entry(m.vertexNormals, 0), {0, 0, 1});

    VRNewMesh flat;  // no extent along z: the other two decide
    MakeSpan(flat, {0, 0, 0}, {4, 2, 0});
    // The largest extent is still x = 4, so the factor is 1 / 4.
    EXPECT_EQ(flat.Normalize(1), 0.25f);
}

// A zero extent gives factor 1 and leaves the positions as they were. Normals and the radius must
// stay finite; nothing may become NaN from a division by zero.
TEST(VRNewMeshTransformTest, NormalizeOfAPointChangesNothing) {
    VRNewMesh m;
    Geometry g;
    g.positions = {3, 3, 3};
    g.triangles = {0, 0, 0};
    g.ranges = {0, 1};
    g.names = {"Point"};
    ASSERT_EQ(m.SetGeometry(g.View()), 0);
    EXPECT_EQ(m.Normalize(2), 1.0f);
    EXPECT_EQ(m.positions, (Floats{3, 3, 3}));
    for (float v : m.vertexNormals) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(m.sphereRadius));
}

TEST(VRNewMeshTransformTest, CenterBoundingBoxMovesTheCentreToTheOrigin) {
    VRNewMesh m;
    MakeSpan(m, {1, 1, 1}, {3, 5, 7});
    // The box centre is (2, 3, 4), so the returned move is its negation. The minimum becomes (1 -
    // 2, 1 - 3, 1 - 4).
    const std::array<float, 3> moved = m.CenterBoundingBox();
    EXPECT_EQ(Floats(moved.begin(), moved.end()), (Floats{-2, -3, -4}));
    EXPECT_EQ(Min(m.box), (Floats{-1, -2, -3}));
    EXPECT_EQ(Max(m.box), (Floats{1, 2, 3}));
    EXPECT_EQ(Min(*m.subsets[0].box), (Floats{-1, -2, -3}));
    EXPECT_EQ(Floats(m.sphereCentre, m.sphereCentre + 3), (Floats{0, 0, 0}));
    EXPECT_EQ(Entry(m.positions, 0), (Floats{-1, -2, -3}));
}

TEST(VRNewMeshTransformTest, MirrorReversesTheWindingWithItsCorners) {
    VRNewMesh m;
    MakeSpan(m, {0, 0, 0}, {1, 1, 0});
    m.textureIndexes = {0, 1, 2, 0, 2, 3};
    // Normal indexes unlike the triangles show that every index list swaps the same corners.
    m.normalIndexes = {4, 5, 6, 7, 8, 9};
    m.Mirror(1);
    // Each triangle keeps its first corner and swaps the other two: (0, 1, 2) becomes (0, 2, 1).
    EXPECT_EQ(m.triangles, (Ints{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(m.textureIndexes, (Ints{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(m.normalIndexes, (Ints{4, 6, 5, 7, 9, 8}));
    EXPECT_EQ(Entry(m.positions, 2), (Floats{1, -1, 0}));
    EXPECT_EQ(Min(m.box), (Floats{0, -1, 0}));
    // The faces keep facing +z: negated y and reversed winding cancel.
    ExpectNear(Entry(m.faceNormals, 0), {0, 0, 1});
    ExpectNear(Entry(m.vertexNormals, 0), {0, 0, 1});

    const Floats before = m.positions;
    const Ints order = m.triangles;
    // Axes 3 and -1 are outside 0 to 2, so neither call may change positions or winding.
    for (int32_t bad : {3, -1}) m.Mirror(bad);
    EXPECT_EQ(m.positions, before);
    EXPECT_EQ(m.triangles, order);
}

TEST(VRNewMeshTransformTest, GivenNormalsTurnWithTheGeometry) {
    VRNewMesh m;
    MakeSpan(m, {0, 0, 0}, {1, 1, 0});
    const float d = std::sqrt(0.5f);
    m.vertexNormals = {d, 0, d, 0, 0, 1, 0, 0, 1, 0, 0, 1};

    // A +90 turn about y maps (x, y, z) to (z, y, -x): vertex 1 goes from (1, 0, 0) to (0, 0, -1),
    // and normal (d, 0, d) goes to (d, 0, -d).
    m.Rotate(90, 0, 2, 0);  // the axis is made unit
    ExpectNear(Entry(m.positions, 1), {0, 0, -1});
    ExpectNear(Entry(m.vertexNormals, 0), {d, 0, -d});
    ExpectNear(Entry(m.vertexNormals, 1), {1, 0, 0});
    ExpectNear(Max(m.box), {0, 1, 0});
    ExpectNear(Min(m.box), {0, 0, -1});

    m.Rotate(-90, 0, 1, 0);
    m.Scale(1, 1, 2);  // normals take the inverse transpose
    // Turning back restores (d, 0, d). Halving z gives (d, 0, d/2), which normalises to (2, 0, 1)
    // / sqrt 5.
    ExpectNear(Entry(m.vertexNormals, 0), {2 / std::sqrt(5.0f), 0, 1 / std::sqrt(5.0f)});
    m.Mirror(0);
    ExpectNear(Entry(m.vertexNormals, 0), {-2 / std::sqrt(5.0f), 0, 1 / std::sqrt(5.0f)});

    const Floats before = m.positions;
    m.Rotate(45, 0, 0, 0);  // no axis: nothing turns
    EXPECT_EQ(m.positions, before);
}

TEST(VRNewMeshTransformTest, NegativeScaleKeepsMaxAboveMin) {
    VRNewMesh m;
    MakeSpan(m, {0, 0, 0}, {1, 1, 1});
    // x in [0, 1] maps to [0, -2]. The box must reorder it to min -2 and max 0, with the centre at
    // -1.
    m.Scale(-2, 1, 1);
    EXPECT_EQ(m.box.min[0], -2.0f);
    EXPECT_EQ(m.box.max[0], 0.0f);
    EXPECT_EQ(m.subsets[0].box->min[0], -2.0f);
    EXPECT_FLOAT_EQ(m.sphereCentre[0], -1.0f);
    // A flattening factor leaves finite normals.
    m.Scale(1, 0, 1);
    for (float v : m.vertexNormals) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(m.box.max[1], 0.0f);
}

TEST(VRNewMeshTransformTest, ComputedNormalsAndTangentsAreMadeAgain) {
    VRNewMesh cube;
    LoadCube(cube);
    cube.Finalize(4);  // plain vertex normals, not given
    // Four texture coordinates, with corners 0, 1, 2 on all 12 triangles, give the cube something
    // to build tangents from.
    cube.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    cube.texCoordCount = 4;
    cube.textureIndexes.clear();
    for (size_t t = 0; t < 12; ++t) cube.textureIndexes.insert(cube.textureIndexes.end(), {0, 1, 2});
    cube.textureIndexCount = 12;
    cube.shaderFlag = 1;
    cube.Translate(-0.5f, -0.5f, -0.5f);
    EXPECT_EQ(Min(cube.box), (Floats{-0.5f, -0.5f, -0.5f}));
    // The unit cube now runs from -0.5 to 0.5, so its radius is half the diagonal: sqrt 3 / 2 =
    // sqrt 0.75.
    EXPECT_FLOAT_EQ(cube.sphereRadius, std::sqrt(0.75f));
    cube.Rotate(90, 1, 0, 0);
    // Eight vertices with four floats each give 32 tangent values.
    ASSERT_EQ(cube.tangents.size(), 32u);
    const float d = 1 / std::sqrt(3.0f);
    // Vertex 6 was (0.5, 0.5, 0.5): about x it goes to (0.5, -0.5, 0.5).
    ExpectNear(Entry(cube.positions, 6), {0.5f, -0.5f, 0.5f});
    ExpectNear(Entry(cube.vertexNormals, 6), {d, -d, d});
    // The fourth tangent value of every vertex is a sign, either +1 or -1.
    for (size_t v = 0; v < 8; ++v) {
        const float w = cube.tangents[v * 4 + 3];
        EXPECT_TRUE(w == 1.0f || w == -1.0f);
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
