// Geometry handed over as a script gives it: the length checks, the index
// checks that leave the mesh as it was, and what is built from a request
// that passes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "meshes/ScriptGeometry.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

using Floats = std::vector<float>;

// A quad of 2 x 2 in the xy plane, counter-clockwise from +z, with texture
// coordinates and texture faces, one subset over both triangles.
struct QuadRequest {
    // Four vertices of three floats each, which is the 12 floats that counts[0] = 4 calls for;
    // removing one gives the first length message.
    Floats positions = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    Floats texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    Floats faces = {0, 1, 2, 0, 2, 3};
    Floats texFaces = {0, 1, 2, 0, 2, 3};
    Floats normals;
    // Subsets take three values each, so counts[5] = 1 calls for 3 floats; the quad test reads the
    // first two back as firstIndex 0 and triangleCount 2.
    Floats subsets = {0, 2, 0};
    Floats smoothing;
    std::vector<std::string> descriptions = {"quad"};
    // The counts follow the order of `values` in View: vertices, texture coordinates, faces,
    // texture faces, normals and subsets. Each is counted in items, not floats, so the lengths
    // needed are 4 * 3, 4 * 2, 2 * 3, 2 * 3, 0 * 3 and 1 * 3.
    std::array<int32_t, ScriptGeometry::kParts> counts = {4, 4, 2, 2, 0, 1};
    bool hasSmoothing = false;

    // Builds a new ScriptGeometry on every call, so LengthError and Apply in one test each work on
    // their own copy of the request.
    ScriptGeometry View() const {
        ScriptGeometry g;
        g.counts = counts;
        g.values = {positions, texCoords, faces, texFaces, normals, subsets};
        g.descriptions = descriptions;
        g.hasSmoothingGroups = hasSmoothing;
        g.smoothingGroups = smoothing;
        return g;
    }
};

// Returns nullptr on success; otherwise it returns the message the tests compare.
const char* Apply(const QuadRequest& r, VRNewMesh& mesh) { return r.View().Apply(mesh); }

}  // namespace

TEST(ScriptGeometry, QuadBuildsWithExtraValuesIgnoredAndNormalsComputed) {
    QuadRequest r;
    // Adds a fifth vertex (9, 9, 9) and a fourth subset value beyond what the counts call for. The
    // vertex count of 4 and the box edge of 2 below show that both extras are never read.
    r.positions.insert(r.positions.end(), {9, 9, 9});  // more than needed
    r.subsets.push_back(7);
    VRNewMesh mesh;
    ASSERT_EQ(r.View().LengthError(), nullptr);
    ASSERT_EQ(Apply(r, mesh), nullptr);
    EXPECT_EQ(mesh.vertexCount, 4);
    EXPECT_EQ(mesh.triangleCount, 2);
    EXPECT_EQ(mesh.textureIndexCount, 2);
    EXPECT_EQ(mesh.triangles, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(mesh.SubsetCount(), 1);
    EXPECT_EQ(mesh.subsets[0].firstIndex, 0);
    EXPECT_EQ(mesh.subsets[0].triangleCount, 2);
    EXPECT_EQ(mesh.SubsetGetDescription(0), std::optional<std::string>("quad"));
    EXPECT_EQ(mesh.MaterialCount(), 1);
    // counts[4] is 0, so the normals are computed. Both triangles wind counter-clockwise seen from
    // +z, so the z component at 3 * v + 2 is 1 for every vertex.
    for (int32_t v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(mesh.vertexNormals[3 * v + 2], 1.0f) << v;
    EXPECT_FLOAT_EQ(mesh.box.max[0], 2.0f);
}

// Each problem gives its message and the mesh keeps its earlier geometry.
TEST(ScriptGeometry, EachProblemNamesItselfAndLeavesTheMesh) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::function<void(QuadRequest&)> spoil;
        const char* message;
    };
    // Each row spoils one thing in an otherwise valid quad. The messages are compared byte for
    // byte, doubled spaces included. Normals of count 4 need 12 floats, so 11 fail the length
    // check; count 2 with 6 floats passes that check but differs from the 4 vertices. Indexes 7
    // and -1 and NaN all fall outside vertices 0..3.
    const Row rows[] = {
        {[](QuadRequest& r) { r.positions.pop_back(); },
         "Parameters 1 e 2: the number of vertices specified in the vector is less than required"},
        {[](QuadRequest& r) { r.texCoords.pop_back(); },
         "Parameters 3 e 4: the number of vertices specified in the vector is less than required"},
        {[](QuadRequest& r) { r.faces.pop_back(); },
         "Parameters 5 e 6: the number of faces specified in the vector is less than required"},
        {[](QuadRequest& r) { r.texFaces.pop_back(); },
         "Parameters 7 e 8:  the number of faces specified in the vector is less than required"},
        {[](QuadRequest& r) { r.counts[4] = 4, r.normals = Floats(11, 1.0f); },
         "Parameters 9 e 10:  the number of normals specified in the vector is less than required"},
        {[](QuadRequest& r) { r.subsets.pop_back(); },
         "Parameters 11 e 12:  the number of subsets specified in the vector is less than required"},
        {[](QuadRequest& r) { r.descriptions.clear(); },
         "Parameters 13: the number of descriptions specified in the vector is less than required"},
        {[](QuadRequest& r) { r.hasSmoothing = true, r.smoothing = {1}; },
         "Parameter 14:  the number of smoothing groups specified in the vector is less than required"},
        {[](QuadRequest& r) { r.faces[4] = 7; }, "Parameters 5 e 6: a face index is out of range"},
        {[](QuadRequest& r) { r.faces[0] = -1; }, "Parameters 5 e 6: a face index is out of range"},
        {[nan](QuadRequest& r) { r.faces[1] = nan; }, "Parameters 5 e 6: a face index is out of range"},
        {[](QuadRequest& r) { r.texFaces[5] = 4; }, "Parameters 7 e 8: a texture face index is out of range"},
        {[](QuadRequest& r) { r.subsets = {1, 2, 0}; }, "Parameters 11 e 12: a subset is out of range"},
        {[](QuadRequest& r) { r.subsets = {0, -1, 0}; }, "Parameters 11 e 12: a subset is out of range"},
        {[](QuadRequest& r) { r.counts[4] = 2, r.normals = Floats(6, 1.0f); },
         "Parameters 9 e 10: one normal per vertex is needed"},
        {[](QuadRequest& r) { r.counts[1] = -1; }, "A count is negative"},
    };
    // Each row gets a fresh mesh that first takes a valid quad described "earlier". If that
    // description and the 2 triangles survive the spoiled Apply, the failed request changed
    // nothing.
    for (const Row& row : rows) {
        VRNewMesh mesh;
        QuadRequest earlier;
        earlier.descriptions = {"earlier"};
        ASSERT_EQ(Apply(earlier, mesh), nullptr);
        QuadRequest r;
        row.spoil(r);
        const char* message = Apply(r, mesh);
        ASSERT_NE(message, nullptr) << row.message;
        EXPECT_STREQ(message, row.message);
        EXPECT_EQ(mesh.SubsetGetDescription(0), std::optional<std::string>("earlier")) << row.message;
        EXPECT_EQ(mesh.triangleCount, 2) << row.message;
    }
}

TEST(ScriptGeometry, FewerTextureFacesArePaddedAndLongDescriptionsCut) {
    QuadRequest r;
    // One texture face, so 3 indexes are needed; index 3 is still within the 4 texture
    // coordinates.
    r.counts[3] = 1;
    r.texFaces = {1, 2, 3};
    r.descriptions = {std::string(300, 'd')};
    VRNewMesh mesh;
    ASSERT_EQ(Apply(r, mesh), nullptr);
    // The mesh still takes one texture face per face (2). The face that is not given is filled
    // with zeros, and the 300-character description is cut to 255.
    EXPECT_EQ(mesh.textureIndexCount, 2);
    EXPECT_EQ(mesh.textureIndexes, (std::vector<int32_t>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(mesh.SubsetGetDescription(0), std::optional<std::string>(std::string(255, 'd')));
}

// Given normals are kept; smoothing groups (one per face) are taken.
TEST(ScriptGeometry, GivenNormalsAndSmoothingGroups) {
    QuadRequest r;
    // Four given normals, all (0, 1, 0). vertexNormals[1] is the y component of vertex 0, so
    // reading 1 there shows they were kept, not replaced by the computed (0, 0, 1).
    r.counts[4] = 4;
    r.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    VRNewMesh mesh;
    ASSERT_EQ(Apply(r, mesh), nullptr);
    EXPECT_FLOAT_EQ(mesh.vertexNormals[1], 1.0f);

    QuadRequest grouped;
    grouped.hasSmoothing = true;
    // One group per face, matching counts[2] = 2. Faces 0 1 2 and 0 2 3 share vertices 0 and 2,
    // which is where the two extra vertices come from.
    grouped.smoothing = {1, 2};
    VRNewMesh split;
    ASSERT_EQ(Apply(grouped, split), nullptr);
    // The two shared corners get one copy per group.
    EXPECT_EQ(split.vertexCount, 6);
}

}  // namespace QEM_UNITY_ID
}  // namespace
