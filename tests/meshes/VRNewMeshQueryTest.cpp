// Subset control without GL drawing: the name rules, visibility, index
// ranges, materials (forced, replaced, tinted, found by texture file, their
// texture parameters, merged) and the point-in-subset inspection.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "meshes/VRNewMesh.h"

namespace {
namespace QEM_UNITY_ID {

using namespace meshtest;

namespace {

// Three subsets of one triangle each, named as given.
Geometry Named(const std::vector<std::string>& names) {
    // One triangle, one range and one material per name, with the triangles spaced 2 apart in x,
    // so subset i starts at triangle i and vertex 3i.
    Geometry g;
    for (size_t i = 0; i < names.size(); ++i) {
        const float x = static_cast<float>(i) * 2;
        g.positions.insert(g.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        const int32_t v = static_cast<int32_t>(i) * 3;
        g.triangles.insert(g.triangles.end(), {v, v + 1, v + 2});
        g.ranges.insert(g.ranges.end(), {static_cast<int32_t>(i), 1});
    }
    g.names = names;
    return g;
}

// The text before '@' acts as the name and the text after it as the group. Subset 1 has no group.
class SubsetNames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mesh.SetGeometry(Named({"Arm@Body", "Arm", "Leg@Body"}).View()), 0); }
    VRNewMesh mesh;
};

}  // namespace

// GetSubsetIndex accepts the whole name or the whole part before '@', never a shorter prefix, and
// returns the first subset that matches.
TEST_F(SubsetNames, LookupFollowsTheExactPrefixAndGroupRules) {
    EXPECT_EQ(mesh.GetSubsetIndex("Arm"), 0);
    EXPECT_EQ(mesh.GetSubsetIndex("Arm@Body"), 0);
    EXPECT_EQ(mesh.GetSubsetIndex("Ar"), -1);
    EXPECT_EQ(mesh.GetSubsetIndex("Leg"), 2);
    EXPECT_EQ(mesh.GetSubsetIndex("Leg@Bo"), -1);

    using Found = std::vector<int32_t>;
    // With 0, the argument is a prefix of the part before '@', so "Ar" finds 0 and 1 while
    // "Arm@Body" finds nothing. With 1, only subset 1, the name without '@', answers, both for
    // "Arm" and for the empty prefix.
    EXPECT_EQ(mesh.GetSubsetsFromName("Arm", 0), (Found{0, 1}));
    EXPECT_EQ(mesh.GetSubsetsFromName("Arm", 1), (Found{1}));
    EXPECT_EQ(mesh.GetSubsetsFromName("", 1), (Found{1}));
    EXPECT_EQ(mesh.GetSubsetsFromName("", 0), (Found{0, 1, 2}));
    EXPECT_EQ(mesh.GetSubsetsFromName("Ar", 0), (Found{0, 1}));
    EXPECT_EQ(mesh.GetSubsetsFromName("Arm@Body", 0), Found{});
    // For groups the flag works the other way: 0 wants the whole group, and 1 accepts a prefix, so
    // "Bo" matches only with 1.
    EXPECT_EQ(mesh.GetSubsetsFromGroup("Body", 0), (Found{0, 2}));
    EXPECT_EQ(mesh.GetSubsetsFromGroup("Bo", 1), (Found{0, 2}));
    EXPECT_EQ(mesh.GetSubsetsFromGroup("Bo", 0), Found{});
    EXPECT_EQ(mesh.GetSubsetsFromGroup("", 1), (Found{0, 2}));
}

// Subset 1 loses its name. No subset matches "" exactly, yet the empty prefix still finds it.
// HideByName reports 3 matches, and UnhideByName("Arm") now reaches only subset 0.
TEST_F(SubsetNames, AnUnnamedSubsetMatchesOnlyTheEmptyPrefix) {
    mesh.subsets[1].description.reset();
    EXPECT_EQ(mesh.GetSubsetIndex(""), -1);
    EXPECT_EQ(mesh.GetSubsetsFromName("", 1), std::vector<int32_t>{1});
    EXPECT_EQ(mesh.HideByName("", 1), 3);
    EXPECT_EQ(mesh.UnhideByName("Arm", 0), 1);  // subset 0, Arm@Body
    EXPECT_EQ(mesh.IsHidden(0), 0);
    EXPECT_EQ(mesh.IsHidden(1), 1);
}

TEST_F(SubsetNames, HidingByIndexNameAndPrefix) {
    // HideByName returns how many subsets matched. With 1 the name is a prefix (subsets 0 and 1);
    // with 0 it must match whole, so "Ar" hits nothing.
    EXPECT_EQ(mesh.HideByName("Ar", 1), 2);
    EXPECT_EQ(mesh.IsHidden(0), 1);
    EXPECT_EQ(mesh.IsHidden(1), 1);
    EXPECT_EQ(mesh.IsHidden(2), 0);
    EXPECT_EQ(mesh.HideByName("Ar", 0), 0);
    EXPECT_EQ(mesh.IsHiddenByName("Arm"), 1);
    EXPECT_EQ(mesh.IsHiddenByName("Leg"), 0);
    // An unknown name answers -1, unlike 0 for visible.
    EXPECT_EQ(mesh.IsHiddenByName("Foot"), -1);
    EXPECT_EQ(mesh.UnhideByName("Leg@Body", 0), 1);
    EXPECT_EQ(mesh.UnhideAll(), 3);
    EXPECT_EQ(mesh.IsHidden(1), 0);
    EXPECT_EQ(mesh.HideAll(), 3);
    EXPECT_EQ(mesh.IsHidden(2), 1);
    EXPECT_EQ(mesh.Unhide(2), 1);
    EXPECT_EQ(mesh.IsHidden(2), 0);
    EXPECT_EQ(mesh.Hide(2), 1);
    EXPECT_EQ(mesh.IsHidden(2), 1);
}

// Each call gets an index past the 3 subsets, or -1, or material 3 of 3. It must answer -1, and
// then every subset and material must still hold its default.
TEST_F(SubsetNames, IndexesOutsideTheirRangesChangeNothing) {
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    VRMaterial other;
    const struct {
        const char* call;
        std::function<int32_t()> run;
    } rows[] = {
        {"Hide(3)", [&] { return mesh.Hide(3); }},
        {"Unhide(-1)", [&] { return mesh.Unhide(-1); }},
        {"IsHidden(3)", [&] { return mesh.IsHidden(3); }},
        {"SubsetModulateMaterial(3)", [&] { return mesh.SubsetModulateMaterial(3, tint); }},
        {"SubsetSetFrontFace(3)", [&] { return mesh.SubsetSetFrontFace(3, GL_CW); }},
        {"SubsetSetDoubleSide(3)", [&] { return mesh.SubsetSetDoubleSide(3, 1); }},
        {"SubsetForceMaterial(3)", [&] { return mesh.SubsetForceMaterial(3, &other); }},
        {"SubsetSetMaterial(3)", [&] { return mesh.SubsetSetMaterial(3, &other); }},
        {"ChangeTextureParams(3) on 3 materials", [&] { return mesh.ChangeTextureParams(3, 0, 5, 0); }},
        {"ChangeTextureParams(-1)", [&] { return mesh.ChangeTextureParams(-1, 0, 5, 0); }},
        {"GetSubsetFromTriIndex(3)", [&] { return mesh.GetSubsetFromTriIndex(3, nullptr); }},
    };
    for (const auto& row : rows) EXPECT_EQ(row.run(), -1) << row.call;
    for (const VRMeshSubset& s : mesh.subsets) {
        EXPECT_EQ(s.visible, 1);
        EXPECT_EQ(s.modulation[0], 1.0f);
        EXPECT_EQ(s.frontFace, kSubsetFrontCCW);
        EXPECT_EQ(s.doubleSided, 0);
        EXPECT_EQ(s.forced, 0);
    }
    for (int32_t m = 0; m < 3; ++m) EXPECT_EQ(mesh.Material(m)->layer[0].offset[0], 0.0f);
    // A null material is refused with -2, kept apart from the -1 for a bad index.
    EXPECT_EQ(mesh.SubsetSetMaterial(0, nullptr), -2);
    EXPECT_EQ(mesh.SubsetGetMaterial(3), nullptr);
    // Out-of-range string queries return an empty optional instead of failing.
    EXPECT_FALSE(mesh.SubsetGetDescription(-1));
}

TEST_F(SubsetNames, StringsTrianglesAndCounts) {
    mesh.subsets[2].url = "http://x";
    mesh.subsets[2].userProperties = "mass=2";
    EXPECT_EQ(*mesh.SubsetGetDescription(2), "Leg@Body");
    EXPECT_EQ(*mesh.SubsetGetUrl(2), "http://x");
    EXPECT_EQ(*mesh.SubsetGetUserproperties(2), "mass=2");
    // A string never set reads as empty.
    EXPECT_FALSE(mesh.SubsetGetUrl(0));

    std::optional<std::string> name = "untouched";
    // On success, GetSubsetFromTriIndex returns the subset holding the triangle and writes its
    // name. On failure, it leaves the name untouched.
    EXPECT_EQ(mesh.GetSubsetFromTriIndex(1, &name), 1);
    EXPECT_EQ(name, "Arm");
    name = "untouched";
    EXPECT_EQ(mesh.GetSubsetFromTriIndex(-1, &name), -1);
    EXPECT_EQ(name, "untouched");

    // The shader count starts at -1 so that writing 0 is visible. The expected values are 3
    // subsets, 9 vertices, 3 triangles, 3 materials and 0 shaders.
    int32_t s = 0, v = 0, t = 0, m = 0, shaders = -1;
    mesh.GetInformation(&s, &v, &t, &m, &shaders);
    EXPECT_EQ(std::vector<int32_t>({s, v, t, m, shaders}), std::vector<int32_t>({3, 9, 3, 3, 0}));
    // Null pointers mark the counts the caller does not want.
    mesh.GetInformation(nullptr, nullptr, &t, nullptr, nullptr);
    EXPECT_EQ(mesh.GetFrames(), 1);
}

TEST_F(SubsetNames, MaterialsForcedReplacedAndTinted) {
    VRMaterial red;
    red.diffuse[0] = 1;
    red.layer[0].tiling[0] = 4;
    // Prefix "Ar" forces both Arm subsets. The subset keeps a pointer to the caller's material,
    // not a copy.
    EXPECT_EQ(mesh.SubsetForceMaterialByName("Ar", 1, &red), 2);
    EXPECT_EQ(mesh.subsets[1].forcedMaterial, &red);
    // Forcing null clears both the flag and the pointer.
    EXPECT_EQ(mesh.SubsetForceMaterial(1, nullptr), 0);
    EXPECT_EQ(mesh.subsets[1].forced, 0);
    EXPECT_EQ(mesh.subsets[1].forcedMaterial, nullptr);

    // The record takes the giver's values but keeps its own list, marked
    // for recording, and its own keys; the subsets that use it record their
    // geometry again.
    VRMaterial& own = *mesh.Material(2);
    own.displayList = 77;
    own.displayListState = kMaterialListValid;
    own.diffuseKeys.push_back({0, 1, 1, 1});
    red.displayList = 5;
    red.displayListState = kMaterialListValid;
    // Subset 0 now shares material 2 with the Leg subset, so the copy must reach both.
    mesh.subsets[0].materialIndex = 2;
    EXPECT_EQ(mesh.SubsetSetMaterialByName("Leg", 0, &red), 1);
    EXPECT_EQ(own.diffuse[0], 1.0f);
    EXPECT_EQ(own.layer[0].tiling[0], 4.0f);
    EXPECT_EQ(own.displayList, 77u);
    EXPECT_EQ(own.displayListState, kMaterialListStale);
    EXPECT_EQ(own.DiffuseKeyCount(), 1);
    EXPECT_EQ(mesh.SubsetGetMaterial(0), &own);
    EXPECT_EQ(red.displayListState, kMaterialListValid);

    // Writes red's values into each subset's material. Material 0 is no longer used by any subset
    // after the move above, so it keeps its 0.5 diffuse.
    EXPECT_EQ(mesh.SetMaterial(&red), 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(mesh.SubsetGetMaterial(i)->diffuse[0], 1.0f);
    EXPECT_EQ(mesh.Material(0)->diffuse[0], 0.5f);  // used by no subset now
    EXPECT_EQ(mesh.SetMaterial(nullptr), -2);

    const float tint[4] = {-1, 0.5f, 2, 1};
    // The expected result shows negative tint components raised to 0, while 2 is kept, so there is
    // no upper limit of 1.
    EXPECT_EQ(mesh.SubsetModulateMaterial(2, tint), 0);
    EXPECT_EQ(std::vector<float>(mesh.subsets[2].modulation, mesh.subsets[2].modulation + 4),
              std::vector<float>({0, 0.5f, 2, 1}));
    own.displayList = 0;  // no GL here
}

TEST(SubsetMaterials, FoundByTextureFileAndTheirParametersChanged) {
    // Declared first: the materials let go of their records before these go.
    VRTexture brick, grass, other;
    brick.SetName("models\\walls\\brick.png");
    grass.SetName("models/grass.png");
    other.SetName("brick.png.bak");

    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Named({"a", "b", "c"}).View()), 0);
    mesh.Material(0)->SetLayerTexture(0, &other);
    mesh.Material(1)->SetLayerTexture(1, &brick);
    mesh.Material(2)->SetLayerTexture(0, &brick);
    mesh.Material(2)->SetLayerTexture(1, &grass);

    uint8_t second = 7;
    // The match is on the file name after the last '/' or '\' and is case-sensitive, so
    // "brick.png.bak" and "Brick.png" fail. The search starts at the material index given. The
    // layer found is written to the second argument, and a miss writes 0.
    EXPECT_EQ(mesh.FindMaterialByTexture("brick.png", &second, 0), 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(mesh.FindMaterialByTexture("brick.png", &second, 2), 2);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(mesh.FindMaterialByTexture("grass.png", &second, 0), 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(mesh.FindMaterialByTexture("Brick.png", &second, 0), -1);
    EXPECT_EQ(second, 0);
    // A start of 3 equals the material count, and -1 lies below 0; both are refused.
    EXPECT_EQ(mesh.FindMaterialByTexture("brick.png", &second, 3), -1);
    EXPECT_EQ(mesh.FindMaterialByTexture("brick.png", &second, -1), -1);

    // Codes 0..7 reach the layer's transform and amount; the subsets of the
    // material record their geometry again.
    const struct {
        int32_t code;
        uint8_t layer;
        std::function<float(const VRMaterial&)> read;
    } rows[] = {
        {0, 0, [](const VRMaterial& m) { return m.layer[0].offset[0]; }},
        {1, 1, [](const VRMaterial& m) { return m.layer[1].offset[1]; }},
        {2, 0, [](const VRMaterial& m) { return m.layer[0].tiling[0]; }},
        {3, 1, [](const VRMaterial& m) { return m.layer[1].tiling[1]; }},
        {4, 0, [](const VRMaterial& m) { return m.layer[0].rotation[0]; }},
        {6, 1, [](const VRMaterial& m) { return m.layer[1].rotation[2]; }},
        {7, 0, [](const VRMaterial& m) { return m.passAlpha[0]; }},
        {7, 1, [](const VRMaterial& m) { return m.passAlpha[1]; }},
    };
    VRMaterial& m2 = *mesh.Material(2);
    for (const auto& row : rows) {
        // The state is set back to valid on every row, so each code must mark the list stale on
        // its own.
        m2.displayListState = kMaterialListValid;
        EXPECT_EQ(mesh.ChangeTextureParams(2, row.code, 0.25f, row.layer), 0);
        EXPECT_EQ(row.read(m2), 0.25f) << "code " << row.code << " layer " << int(row.layer);
        EXPECT_EQ(m2.displayListState, kMaterialListStale) << "code " << row.code;
    }
    // An unknown code is still answered with 0.
    EXPECT_EQ(mesh.ChangeTextureParams(2, 8, 9.0f, 0), 0);  // no such parameter

    // By file: every material using it, whichever layer.
    EXPECT_EQ(mesh.ChangeTextureParamsByName("brick.png", 2, 3.0f, 1), 0);
    EXPECT_EQ(mesh.Material(1)->layer[1].tiling[0], 3.0f);
    EXPECT_EQ(m2.layer[1].tiling[0], 3.0f);
    EXPECT_EQ(mesh.Material(0)->layer[1].tiling[0], 1.0f);
    EXPECT_EQ(mesh.ChangeTextureParamsByName("none.png", 2, 3.0f, 1), -1);
}

// Equal materials merge into the lowest index, and alpha is ignored in the comparison. Subsets are
// pointed at the survivor, and the duplicates are marked unused.
TEST(SubsetMaterials, UsersAndDuplicatesStayWithinTheSubsetsAndMaterials) {
    VRNewMesh mesh;
    ASSERT_EQ(mesh.SetGeometry(Named({"a", "b", "c", "d"}).View()), 0);
    // Materials 0 and 2 equal, 1 and 3 equal (the alpha does not count).
    mesh.Material(1)->diffuse[0] = 0.9f;
    mesh.Material(3)->diffuse[0] = 0.9f;
    mesh.Material(3)->diffuse[3] = 0.1f;
    EXPECT_EQ(mesh.MergeDuplicateMaterials(), 0);
    std::vector<int32_t> indexes;
    for (const VRMeshSubset& s : mesh.subsets) indexes.push_back(s.materialIndex);
    EXPECT_EQ(indexes, std::vector<int32_t>({0, 1, 0, 1}));
    EXPECT_EQ(mesh.Material(2)->inUse, 0);
    EXPECT_EQ(mesh.Material(3)->inUse, 0);
    EXPECT_EQ(mesh.Material(1)->inUse, 1);

    std::vector<int32_t> users;
    // Returns the number of users and fills the list. The list comes back with one slot per subset
    // and 0 in the unused slots.
    EXPECT_EQ(mesh.SubsetsUsingMaterial(1, users), 2);
    EXPECT_EQ(users, std::vector<int32_t>({1, 3, 0, 0}));
    EXPECT_EQ(mesh.SubsetsUsingMaterial(3, users), 0);

    // Fewer materials than subsets, and a subset naming no material: only
    // the materials that exist are read.
    mesh.materials->resize(2);
    mesh.subsets[2].materialIndex = 1;
    mesh.subsets[3].materialIndex = 9;
    (*mesh.materials)[1].diffuse[0] = 0.5f;  // now equal to material 0
    EXPECT_EQ(mesh.MergeDuplicateMaterials(), 0);
    EXPECT_EQ(mesh.subsets[1].materialIndex, 0);
    EXPECT_EQ(mesh.subsets[2].materialIndex, 0);
    EXPECT_EQ(mesh.subsets[3].materialIndex, 9);
}

TEST(SubsetInspection, APointIsInTheFirstClosedSubsetAroundIt) {
    // Two unit cubes, at 0..1 and 3..4 in x, one subset each.
    VRNewMesh mesh;
    // The second cube is moved to x 3..4 and its subset appended, giving two closed subsets.
    LoadCube(mesh);
    VRNewMesh second;
    LoadCube(second);
    second.Translate(3, 0, 0);
    mesh.Append(second, 1, 1);
    ASSERT_EQ(mesh.SubsetCount(), 2);

    const struct {
        float x, y, z;
        int32_t subset;
    } rows[] = {
        {0.5f, 0.5f, 0.5f, 0}, {3.5f, 0.5f, 0.5f, 1}, {2, 0.5f, 0.5f, -1},
        {0, 0, 0, 0},  // a corner is on the inner side of every face
        {0.5f, 1.5f, 0.5f, -1},
    };
    // A point counts as inside when it is on the inner side of, or on, every face of a subset. The
    // first such subset wins.
    for (const auto& r : rows) EXPECT_EQ(mesh.Inspect(r.x, r.y, r.z), r.subset) << r.x << "," << r.y << "," << r.z;

    // The quads of a subset count when its triangles do not hold the point.
    mesh.quads = {0, 1, 2, 3};
    mesh.quadNormals = {0, 0, -1};
    mesh.quadCount = 1;
    mesh.subsets[1].quadCount = 1;
    EXPECT_EQ(mesh.Inspect(5, 5, 0.5f), 1);
    EXPECT_EQ(mesh.Inspect(5, 5, -0.5f), -1);
    // A mesh with no subsets finds nothing.
    EXPECT_EQ(VRNewMesh().Inspect(0, 0, 0), -1);
}

}  // namespace QEM_UNITY_ID
}  // namespace
