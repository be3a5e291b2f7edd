// Segment tests of meshes (box only, nearest triangle, same-side), oriented
// boxes (placement, overlap table, a randomised cross-check against an
// exact vertex/edge/face search) and the same tests asked through scene
// nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <random>
#include <vector>

#include "MeshFixtures.h"
#include "meshes/VRNewMesh.h"
#include "meshes/VROrientedBox.h"
#include "scene/VRObj.h"

namespace {
namespace QEM_UNITY_ID {

using namespace meshtest;

namespace {

// Quads facing +z, -1..1 in x and y, at the heights given; one subset each,
// two triangles per quad, the second sharing the diagonal from corner 0 to
// corner 2.
Geometry Quads(const std::vector<float>& heights) {
    // For heights {0, -1}, quad 0 uses vertices 0..3 and triangles 0 and 1, and quad 1 uses
    // vertices 4..7 and triangles 2 and 3. ranges holds {first triangle, count} per subset, here
    // {0, 2} and {2, 2}, and the subsets are named q0 and q1.
    Geometry g;
    for (size_t i = 0; i < heights.size(); ++i) {
        const float z = heights[i];
        g.positions.insert(g.positions.end(), {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z});
        const int32_t v = static_cast<int32_t>(i) * 4;
        // Both triangles run counterclockwise seen from +z, matching the +z normal that the hit
        // tests expect.
        g.triangles.insert(g.triangles.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
        g.ranges.insert(g.ranges.end(), {static_cast<int32_t>(i) * 2, 2});
        g.names.push_back("q" + std::to_string(i));
    }
    return g;
}

// The cube -1..1 in one subset.
void CentredCube(VRNewMesh& mesh) {
    // Translate runs before Scale. For the stated -1..1 result the loaded cube spans 0..1: a
    // corner at 1 moves to 0.5 and then to 1, and one at 0 moves to -0.5 and then to -1.
    LoadCube(mesh);
    mesh.Finalize(0);
    mesh.Translate(-0.5f, -0.5f, -0.5f);
    mesh.Scale(2, 2, 2);
}

// The defaults are values that no real answer here gives, so a test can tell which outputs a miss
// left unwritten.
struct SegmentResult {
    bool hit = false;
    Floats point{9, 9, 9}, normal{9, 9, 9};
    int32_t face = 99;
    float distance = -5;
};

// Passes the face, skip flag and distance outputs through, so one call exercises the full
// signature.
SegmentResult Collide(VRNewMesh& mesh, Floats p0, Floats p1, uint8_t skipHidden = 0) {
    SegmentResult r;
    r.hit = mesh.IsColliding(p0.data(), p1.data(), r.point.data(), r.normal.data(), &r.face, skipHidden, &r.distance);
    return r;
}

}  // namespace

TEST(MeshSegments, NearestTriangleHitWithTiesToTheLaterOne) {
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Quads({0, -1}).View()), 0);

    // Straight down the shared diagonal: both triangles of quad 0 at the
    // same distance; the later one answers.
    SegmentResult r = Collide(mesh, {0, 0, 1}, {0, 0, -3});
    ASSERT_TRUE(r.hit);
    EXPECT_EQ(r.face, 1);
    EXPECT_EQ(r.point, (Floats{0, 0, 0}));
    EXPECT_EQ(r.normal, (Floats{0, 0, 1}));
    // The distance is the length from p0 at z 1 to the hit at z 0, that is 1, not the fraction
    // 0.25 of the segment's length of 4.
    EXPECT_FLOAT_EQ(r.distance, 1.0f);

    // From below the nearer quad is quad 1 (triangles 2 and 3).
    r = Collide(mesh, {0.5f, -0.5f, -2}, {0.5f, -0.5f, 2});
    ASSERT_TRUE(r.hit);
    // The point (0.5, -0.5) lies below quad 1's diagonal, in its first triangle, number 2. Coming
    // from z -2, quad 1 at z -1 is met first, at distance 1.
    EXPECT_EQ(r.face, 2);
    EXPECT_FLOAT_EQ(r.distance, 1.0f);

    // Short of every triangle, or beside them: nothing is written.
    for (const auto& ends : {std::vector<Floats>{{0.5f, 0.5f, 3}, {0.5f, 0.5f, 0.5f}},
                             std::vector<Floats>{{3, 3, 1}, {3, 3, -3}}}) {
        r = Collide(mesh, ends[0], ends[1]);
        EXPECT_FALSE(r.hit);
        EXPECT_EQ(r.face, 99);
        EXPECT_EQ(r.distance, -5);
        EXPECT_EQ(r.point, (Floats{9, 9, 9}));
    }
    // A mesh with no geometry misses in both the box-only test and the full test.
    EXPECT_FALSE(VRNewMesh().IsCollidingBBoxOnly(Floats{0, 0, 1}.data(), Floats{0, 0, -1}.data()));
    EXPECT_FALSE(Collide(*std::make_unique<VRNewMesh>(), {0, 0, 1}, {0, 0, -1}).hit);
}

TEST(MeshSegments, HiddenSubsetsArePassedOverOnlyWhenAsked) {
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Quads({0, -1}).View()), 0);
    // Hides subset q0, that is, triangles 0 and 1.
    mesh.Hide(0);
    const struct {
        uint8_t skip;
        int32_t face;
        float z;
    } rows[] = {{0, 1, 0}, {1, 3, -1}};
    // With skip 0, hidden triangles still count, so the tie at quad 0 gives face 1. With skip 1,
    // the segment goes on to quad 1, where the same tie gives triangle 3 at z -1.
    for (const auto& row : rows) {
        const SegmentResult r = Collide(mesh, {0, 0, 1}, {0, 0, -3}, row.skip);
        ASSERT_TRUE(r.hit) << "skip " << int(row.skip);
        EXPECT_EQ(r.face, row.face) << "skip " << int(row.skip);
        EXPECT_FLOAT_EQ(r.point[2], row.z);
    }
    mesh.Hide(1);
    EXPECT_FALSE(Collide(mesh, {0, 0, 1}, {0, 0, -3}, 1).hit);
    // Triangles past the last subset belong to no visible subset.
    mesh.UnhideAll();
    // Subset 1 now covers only triangle 2, which leaves triangle 3 outside every subset.
    mesh.subsets[1].triangleCount = 1;
    // Starting at z -0.5, the segment reaches only quad 1, at (-0.5, 0.5) inside triangle 3. No
    // visible subset holds that triangle, so skip 1 finds nothing.
    EXPECT_EQ(Collide(mesh, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -3}, 1).hit, false);
    // Without skipping, triangle 3 is tested like any other.
    EXPECT_EQ(Collide(mesh, {-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, -3}, 0).face, 3);
}

TEST(MeshSegments, TheBoxTestDecidesWhetherTrianglesAreTried) {
    VRNewMesh cube;
    CentredCube(cube);
    const struct {
        const char* what;
        Floats p0, p1;
        bool box, triangles;
    } rows[] = {
        {"both ends inside", {-0.5f, 0, 0}, {0.5f, 0.2f, 0}, true, false},
        {"one end inside", {0, 0, 0}, {0, 0, 5}, true, true},
        {"through, ends outside", {-3, 0.1f, 0.2f}, {3, 0.1f, 0.2f}, true, true},
        {"beside the box", {-3, 1.5f, 0}, {3, 1.5f, 0}, false, false},
        {"short of the box", {0, 0, 5}, {0, 0, 1.5f}, false, false},
        {"end on a face: not strictly inside, but on a face triangle", {0, 0, 5}, {0.2f, 0.3f, 1}, true, true},
    };
    for (const auto& r : rows) {
        // The two box tests must agree on every row.
        EXPECT_EQ(cube.IsCollidingBBoxOnly(r.p0.data(), r.p1.data()), r.box) << r.what;
        EXPECT_EQ(cube.SegmentBoxTest(r.p0.data(), r.p1.data()), r.box) << r.what;
        // Rows with both ends inside the box pass the box test but hit no triangle, because the
        // segment crosses no face.
        EXPECT_EQ(Collide(cube, r.p0, r.p1).hit, r.triangles) << r.what;
    }
    // The triangles are not tried when the box test fails.
    cube.box.max[0] = -2;
    cube.box.min[0] = -3;
    EXPECT_FALSE(Collide(cube, {0, 0, 0}, {0, 0, 5}).hit);
}

TEST(MeshSegments, AllFacesTestByPlaneAndSameSides) {
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Quads({0, -1}).View()), 0);
    Floats point(3, 9), normal(3, 9);
    int32_t face = 99;
    auto test = [&](Floats p0, Floats p1) {
        return mesh.IsCollidingAllFaces(p0.data(), p1.data(), point.data(), normal.data(), &face);
    };
    // At (0.5, -0.5) the segment crosses triangle 0 at z 0 and triangle 2 at z -1; the nearer,
    // triangle 0, answers.
    ASSERT_TRUE(test({0.5f, -0.5f, 2}, {0.5f, -0.5f, -2}));
    EXPECT_EQ(face, 0);  // the nearer of quad 0's triangle and quad 1's
    EXPECT_EQ(point, (Floats{0.5f, -0.5f, 0}));
    EXPECT_EQ(normal, (Floats{0, 0, 1}));
    // The point (-0.5, 0.5) lies in quad 0's second triangle.
    ASSERT_TRUE(test({-0.5f, 0.5f, 2}, {-0.5f, 0.5f, 0}));  // a hit exactly at p1 counts
    EXPECT_EQ(face, 1);
    EXPECT_EQ(point, (Floats{-0.5f, 0.5f, 0}));
    // face is reset so that the misses below can show they leave it untouched.
    face = 99;
    EXPECT_FALSE(test({-2, 0, 0}, {2, 0, 0}));  // in the plane of quad 0
    EXPECT_FALSE(test({0.5f, 0.5f, 2}, {0.5f, 0.5f, 0.1f}));  // short
    EXPECT_FALSE(test({0.5f, 0.5f, -2}, {0.5f, 0.5f, -3}));   // pointing away
    EXPECT_FALSE(test({5, 5, 2}, {5, 5, -2}));                // beside
    EXPECT_EQ(face, 99);
    // The box and visibility do not matter.
    mesh.HideAll();
    mesh.box.Init();
    EXPECT_TRUE(test({0.5f, -0.5f, 2}, {0.5f, -0.5f, -2}));
    // An empty mesh gives no hit, even when all the pointers are the same.
    EXPECT_FALSE(VRNewMesh().IsCollidingAllFaces(point.data(), point.data(), point.data(), normal.data(), &face));

    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    const float up[3] = {0, 1, 0}, up2[3] = {5, 3, 1}, down[3] = {0, -1, 0}, on[3] = {7, 0, 0};
    // The line through a and b runs along x. up (y = 1) and up2 (y = 3) lie on the same side and
    // give 1, while down (y = -1) lies on the other side and gives -1. on lies on the line itself
    // and also gives 1.
    EXPECT_EQ(VRNewMesh::SameSide(a, b, up, up2), 1);
    EXPECT_EQ(VRNewMesh::SameSide(a, b, up, down), -1);
    EXPECT_EQ(VRNewMesh::SameSide(a, b, up, on), 1);
}

// --- Oriented boxes -------------------------------------------------------------

namespace {

// Copies the corners as given; min is not required to be below max.
VRBoundingBox Box(Floats min, Floats max) {
    VRBoundingBox b;
    for (int k = 0; k < 3; ++k) b.min[k] = min[k], b.max[k] = max[k];
    return b;
}

// Column-major: rotation by `degrees` about z, then the translation.
Floats TurnedAbout(float degrees, float x, float y, float z) {
    // For 90 degrees, c ≈ 0 and s = 1, so the first column (0, 1, 0) sends x to y and the second
    // (-1, 0, 0) sends y to -x. Elements 12..14 hold the translation.
    const float a = degrees * static_cast<float>(M_PI) / 180.0f, c = std::cos(a), s = std::sin(a);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// No rotation, so only the translation remains.
Floats At(float x, float y, float z) { return TurnedAbout(0, x, y, z); }

}  // namespace

TEST(OrientedBoxes, PlacedByTheMatrix) {
    // The x column has length 2; the translation is (5, 6, 7).
    const Floats scaled = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const VROrientedBox b(Box({0, 0, 0}, {1, 2, 3}), scaled.data());
    // The box spans 0..1, 0..2 and 0..3, so its centre and its half extents are both (0.5, 1,
    // 1.5).
    EXPECT_EQ(Floats(b.localCentre, b.localCentre + 3), (Floats{0.5f, 1, 1.5f}));
    EXPECT_EQ(Floats(b.localHalfExtents, b.localHalfExtents + 3), (Floats{0.5f, 1, 1.5f}));
    // Only x is doubled: the half extent 0.5 × 2 = 1, and the centre 0.5 × 2 = 1.
    EXPECT_EQ(Floats(b.scaledHalfExtents, b.scaledHalfExtents + 3), (Floats{1, 1, 1.5f}));
    EXPECT_EQ(Floats(b.scaledCentre, b.scaledCentre + 3), (Floats{1, 1, 1.5f}));
    // The scale is taken out of the axes, which leaves them unit length.
    EXPECT_EQ(Floats(b.rotation, b.rotation + 9), (Floats{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The world centre is the scaled centre plus the translation: (1 + 5, 1 + 6, 1.5 + 7).
    EXPECT_EQ(Floats(b.worldCentre, b.worldCentre + 3), (Floats{6, 7, 8.5f}));

    const Floats turned = TurnedAbout(90, 0, 0, 0);
    // The box 0..2 has local centre (1, 1, 1). Turned 90 degrees, x = 1 goes to y and y = 1 goes
    // to -x, giving (-1, 1).
    const VROrientedBox t(Box({0, 0, 0}, {2, 2, 2}), turned.data());
    EXPECT_NEAR(t.worldCentre[0], -1, 1e-6);
    EXPECT_NEAR(t.worldCentre[1], 1, 1e-6);

    // Columns of length 0: the box is flat along them, its axes stay unit
    // and square to each other.
    const Floats flats[] = {
        {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 1},
    };
    // The three matrices flatten x, then x and y, then all three axes, the last one with a
    // translation of 4.
    for (const Floats& m : flats) {
        const VROrientedBox f(Box({-1, -1, -1}, {1, 1, 1}), m.data());
        for (int i = 0; i < 3; ++i) {
            const float* u = f.rotation + 3 * i;
            for (int j = 0; j < 3; ++j) {
                const float* v = f.rotation + 3 * j;
                // The axes must come out orthonormal even where a column gives no direction.
                EXPECT_NEAR(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], i == j ? 1 : 0, 1e-6) << i << j;
            }
            // Each column here has at most one non-zero entry, so its sum is its length. With half
            // extents of 1, that length is the scaled half extent: for example 3 along z in the
            // second matrix, and 0 along flattened axes.
            EXPECT_EQ(f.scaledHalfExtents[i], m[4 * i] + m[4 * i + 1] + m[4 * i + 2]);
        }
        // A flat box overlaps an identical copy of itself.
        EXPECT_TRUE(f.Overlaps(VROrientedBox(Box({-1, -1, -1}, {1, 1, 1}), m.data())));
    }
    // A flat box still meets what crosses it, and only that.
    const VROrientedBox flat(Box({-1, -1, -1}, {1, 1, 1}), flats[0].data());
    // flats[0] is the plane x = 0, spanning -1..1 in y and z. The unit box at x 0.5 spans
    // -0.5..1.5 and crosses it; at x 1.1 it spans 0.1..2.1 and does not.
    EXPECT_TRUE(flat.Overlaps(VROrientedBox(Box({-1, -1, -1}, {1, 1, 1}), At(0.5f, 0, 0).data())));
    EXPECT_FALSE(flat.Overlaps(VROrientedBox(Box({-1, -1, -1}, {1, 1, 1}), At(1.1f, 0, 0).data())));
}

TEST(OrientedBoxes, OverlapTable) {
    const VRBoundingBox unit = Box({-1, -1, -1}, {1, 1, 1});
    const struct {
        const char* what;
        Floats other;
        bool overlap;
    } rows[] = {
        {"identical", At(0, 0, 0), true},
        {"touching along x", At(2, 0, 0), true},
        {"a little more apart", At(2.01f, 0, 0), false},
        {"touching at a corner", At(2, 2, 2), true},
        {"turned 45 degrees, apart along the diagonal", TurnedAbout(45, 1.9f, 1.9f, 0), false},
        {"turned 45 degrees, overlapping", TurnedAbout(45, 1.6f, 1.6f, 0), true},
        {"turned 45 degrees, beside along x", TurnedAbout(45, 2.45f, 0, 0), false},
        {"turned 45 degrees, reaching in along x", TurnedAbout(45, 2.35f, 0, 0), true},
    };
    const Floats identity = At(0, 0, 0);
    // Touching counts as overlap. For the turned rows, along the diagonal (1,1)/√2 the unturned
    // box reaches √2 ≈ 1.414 and the turned one reaches 1, about 2.414 together. The centre at
    // (1.9, 1.9) is about 2.687 away along that diagonal, and the one at (1.6, 1.6) about 2.263.
    // Along x the turned box reaches √2, so the sum of 2.414 falls between 2.35 and 2.45.
    for (const auto& r : rows) {
        const VROrientedBox a(unit, identity.data()), b(unit, r.other.data());
        EXPECT_EQ(a.Overlaps(b), r.overlap) << r.what;
        // Checked both ways, so the answer must not depend on which box asks.
        EXPECT_EQ(b.Overlaps(a), r.overlap) << r.what << " (other way)";
    }
}

namespace {

// An independent, exact answer for two boxes: they overlap when a corner
// of one lies in the other or an edge of one crosses a face of the other.
struct Solid {
    // The box in doubles: axis[k] is row k of the box's rotation, and half[k] is its scaled half
    // extent plus a margin.
    double centre[3], axis[3][3], half[3];

    // A negative grow shrinks the box and a positive one enlarges it; the random test uses both to
    // set aside near-touching pairs.
    explicit Solid(const VROrientedBox& b, double grow) {
        for (int k = 0; k < 3; ++k) {
            centre[k] = b.worldCentre[k];
            half[k] = b.scaledHalfExtents[k] + grow;
            for (int i = 0; i < 3; ++i) axis[k][i] = b.rotation[3 * k + i];
        }
    }
    // Bit k of c picks the + or - side along axis k, so c = 0..7 covers all eight corners; for
    // example, c = 5 is +x, -y, +z.
    void Corner(int c, double* out) const {
        for (int i = 0; i < 3; ++i) {
            out[i] = centre[i];
            for (int k = 0; k < 3; ++k) out[i] += ((c >> k) & 1 ? half[k] : -half[k]) * axis[k][i];
        }
    }
    // Coordinates of p along the axes, from the centre.
    void Local(const double* p, double* out) const {
        for (int k = 0; k < 3; ++k) {
            out[k] = 0;
            for (int i = 0; i < 3; ++i) out[k] += (p[i] - centre[i]) * axis[k][i];
        }
    }
    // Inclusive: a point exactly on a face counts as inside.
    bool Holds(const double* p) const {
        double l[3];
        Local(p, l);
        for (int k = 0; k < 3; ++k)
            if (std::fabs(l[k]) > half[k]) return false;
        return true;
    }
    // The segment a..b crosses one of the faces.
    bool Crosses(const double* a, const double* b) const {
        double la[3], lb[3];
        Local(a, la);
        Local(b, lb);
        for (int k = 0; k < 3; ++k) {
            for (double side : {-half[k], half[k]}) {
                const double da = la[k] - side, db = lb[k] - side;
                if ((da > 0) == (db > 0) || da == db) continue;
                const double t = da / (da - db);
                bool inside = true;
                for (int j = 0; j < 3; ++j)
                    if (j != k && std::fabs(la[j] + t * (lb[j] - la[j])) > half[j]) inside = false;
                if (inside) return true;
            }
        }
        return false;
    }
};

// Two boxes meet exactly when a corner of one lies in the other or an edge of one crosses a face
// of the other, so both orders are tried. Each of the 12 edges is taken once, from a corner with
// bit k clear to the corner with that bit set.
bool SolidsMeet(const Solid& p, const Solid& q) {
    const std::pair<const Solid*, const Solid*> orders[] = {{&p, &q}, {&q, &p}};
    for (const auto& [x, y] : orders) {
        double corner[8][3];
        for (int c = 0; c < 8; ++c) x->Corner(c, corner[c]);
        for (int c = 0; c < 8; ++c)
            if (y->Holds(corner[c])) return true;
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k)
                if (!((c >> k) & 1) && y->Crosses(corner[c], corner[c | (1 << k)])) return true;
    }
    return false;
}

}  // namespace

TEST(OrientedBoxes, OverlapAgreesWithAnExactSearchOnRandomBoxes) {
    // A fixed seed makes the 3000 pairs the same on every run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1, 1), size(0.1f, 2), place(-2.5f, 2.5f);
    // Builds a unit quaternion, turns it into a rotation, scales each column by a size in 0.1..2,
    // and places the result within -2.5..2.5 on each axis.
    auto randomMatrix = [&] {
        // A random rotation (from a random quaternion) with a random scale.
        float q[4];
        for (float& v : q) v = unit(random);
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float& v : q) v /= n;
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w),
                            2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                            2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
        Floats m(16, 0);
        for (int k = 0; k < 3; ++k) {
            const float s = size(random);
            for (int i = 0; i < 3; ++i) m[4 * k + i] = r[3 * k + i] * s;
        }
        m[12] = place(random), m[13] = place(random), m[14] = place(random), m[15] = 1;
        return m;
    };
    // Each box has its centre in -1..1 and a half size of 0.1..2 on each axis.
    auto randomBox = [&] {
        const Floats c = {unit(random), unit(random), unit(random)};
        const Floats h = {size(random), size(random), size(random)};
        return Box({c[0] - h[0], c[1] - h[1], c[2] - h[2]}, {c[0] + h[0], c[1] + h[1], c[2] + h[2]});
    };
    int decided = 0, overlapping = 0;
    const int pairs = 3000;
    for (int n = 0; n < pairs; ++n) {
        const Floats ma = randomMatrix(), mb = randomMatrix();
        const VROrientedBox a(randomBox(), ma.data()), b(randomBox(), mb.data());
        // Pairs within a hair of touching are left out: rounding decides them.
        const bool surely = SolidsMeet(Solid(a, -1e-3), Solid(b, -1e-3));
        const bool maybe = SolidsMeet(Solid(a, 1e-3), Solid(b, 1e-3));
        if (surely != maybe) continue;
        ++decided;
        overlapping += surely;
        ASSERT_EQ(a.Overlaps(b), surely) << "pair " << n;
    }
    // At least 90% of the pairs must be decided, and the overlapping ones must make up between a
    // fifth and four fifths of those, so both answers get tested.
    EXPECT_GT(decided, pairs * 9 / 10);
    EXPECT_GT(overlapping, decided / 5);
    EXPECT_LT(overlapping, decided * 4 / 5);
}

// --- Through scene nodes ------------------------------------------------------------

namespace {

// Forwards a node's collision calls to its mesh.
class NodeLink : public VRObjNewMesh {
public:
    // Holds only a reference, so the mesh must outlive the link. The drawing, material and texture
    // overrides do nothing.
    explicit NodeLink(VRNewMesh& m) : mesh(m) {}
    int32_t Draw(int32_t, int32_t, int32_t, VRObj*) override { return 0; }
    void CompileDisplayList(int32_t, int32_t, int32_t) override {}
    bool WantsWorldMatrix() const override { return false; }
    // Copies the mesh's current box on each call, so any change to mesh.box shows through.
    void GetBoundingBox(float* max, float* min) const override {
        for (int k = 0; k < 3; ++k) max[k] = mesh.box.max[k], min[k] = mesh.box.min[k];
    }
    int32_t DrawBoundingBox(int32_t) override { return 0; }
    bool IsColliding(const float* s, const float* e, float* point, float* normal, int32_t* face, uint8_t skip,
                     float* distance) override {
        return mesh.IsColliding(s, e, point, normal, face, skip, distance);
    }
    bool IsCollidingBBoxOnly(const float* s, const float* e) override { return mesh.IsCollidingBBoxOnly(s, e); }
    bool BoxOverlaps(const float* world, const float* max, const float* min, const float* otherWorld) override {
        return mesh.BoxOverlaps(world, max, min, otherWorld);
    }
    // Forwards to the mesh, which ThroughNodes observes through collisionMark.
    void SetBoxHit() override { mesh.SetBoxHit(); }
    void ModulateMaterials(float, float, float, float) override {}
    void ForceMaterial(const VRMaterial*) override {}
    void TexturePrefetch() override {}
    void ApplyOpacity(float) override {}

    VRNewMesh& mesh;
};

}  // namespace

TEST(MeshSegments, ThroughANode) {
    VRNewMesh quads;
    ASSERT_EQ(quads.SetGeometry(Quads({0, -1}).View()), 0);
    NodeLink link(quads);
    VRObj node(&link);
    // The node sits at (10, 0, 0), so the segment below is given at x = 10.
    node.SetPosition(10, 0, 0);

    float point[3], normal[3];
    int32_t face = -1, id = -1;
    const float start[3] = {10, 0, 1}, end[3] = {10, 0, -3};
    // Local (0, 0, 0) lies on quad 0's shared diagonal, so the later triangle, 1, answers. The
    // point comes back at x = 10 and the normal is unchanged.
    ASSERT_TRUE(node.IsColliding(start, end, point, normal, &face, &id, 1));
    EXPECT_EQ(face, 1);
    EXPECT_EQ(Floats(point, point + 3), (Floats{10, 0, 0}));
    EXPECT_EQ(Floats(normal, normal + 3), (Floats{0, 0, 1}));

    quads.Hide(0);
    // The node's last argument acts as the skip flag: 1 passes the hidden quad 0 and reaches
    // triangle 3, while 0 still gives face 1.
    ASSERT_TRUE(node.IsColliding(start, end, point, normal, &face, &id, 1));
    EXPECT_EQ(face, 3);
    ASSERT_TRUE(node.IsColliding(start, end, point, normal, &face, &id, 0));
    EXPECT_EQ(face, 1);

    VRNewMesh cube;
    CentredCube(cube);
    NodeLink cubeLink(cube);
    VRObj cubeNode(&cubeLink);
    const float in0[3] = {-0.5f, 0, 0}, in1[3] = {0.5f, 0.5f, 0};
    // As in the mesh-level rows, both ends lie inside the cube's box, but no face is crossed.
    EXPECT_TRUE(cubeNode.IsCollidingBBoxOnly(in0, in1, 1));
    EXPECT_FALSE(cubeNode.IsColliding(in0, in1, point, normal, &face, &id, 1));
}

TEST(OrientedBoxes, ThroughNodes) {
    VRNewMesh a, b;
    CentredCube(a);
    CentredCube(b);
    NodeLink linkA(a), linkB(b);
    VRObj nodeA(&linkA), nodeB(&linkB);
    const Floats identity = At(0, 0, 0);
    // Node A stays at the origin; node B's world matrix is overwritten for each row.
    std::copy(identity.begin(), identity.end(), nodeA.worldMatrix);
    const struct {
        const char* what;
        Floats world;
        bool hit;
    } rows[] = {
        {"2 apart: touching", At(2, 0, 0), true},
        {"2.01 apart", At(2.01f, 0, 0), false},
        {"turned 45 degrees at (1.9, 1.9)", TurnedAbout(45, 1.9f, 1.9f, 0), false},
        {"turned 45 degrees at (1.6, 1.6)", TurnedAbout(45, 1.6f, 1.6f, 0), true},
    };
    for (const auto& r : rows) {
        // The marks are reset for each row: a hit must set them on both meshes, and a miss must
        // leave them at 0.
        a.collisionMark = b.collisionMark = 0;
        std::copy(r.world.begin(), r.world.end(), nodeB.worldMatrix);
        // The cubes span -1..1, so the distances match the OverlapTable rows for the unit box.
        EXPECT_EQ(nodeA.IsCollidingBBox(&nodeB), r.hit) << r.what;
        EXPECT_EQ(a.collisionMark, r.hit ? 1 : 0) << r.what;
        EXPECT_EQ(b.collisionMark, r.hit ? 1 : 0) << r.what;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
