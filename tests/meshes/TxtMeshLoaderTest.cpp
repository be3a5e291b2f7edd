// Text mesh files into one mesh: groups as subsets with group-relative
// indexes, materials, texture coordinates as written, numbers read as a
// formatted read takes them, and what bad files give. Files are written by
// the tests and loaded with the flag 0x1000 (no textures).
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Passed as the flags of every mesh.Load; the material test checks that no layer texture comes of
// it.
constexpr int32_t kNoTextures = 0x1000;
using Ints = std::vector<int32_t>;
using Floats = std::vector<float>;

// SetUp points the base directory at the scratch folder, so the bare name Load writes is also the
// name mesh.Load resolves. TearDown resets it so later tests do not resolve names against this
// folder.
class TxtMeshLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { SetBaseDirectory(scratch.Path().c_str()); }
    void TearDown() override { SetBaseDirectory(""); }
    int32_t Load(VRNewMesh& mesh, const std::string& text, const std::string& name = "model.txt") {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before mesh.Load opens it. Binary mode writes the text with no newline
        // translation.
        std::ofstream(scratch.Make(name), std::ios::binary) << text;
        return mesh.Load(name.c_str(), kNoTextures, kDefaultCreaseAngle);
    }
    ScratchFolder scratch;
};

// Two groups of one triangle each whose indexes both read 0 1 2, a material
// per group, texture coordinates for the second, and a third group that
// never ends.
const char kTwoGroups[] =
    "TEXTURE 0 : stone.png\n"
    "MATERIAL\n AMBIENT: 0.5\n DIFFUSE: 1 0.5 0\n SPECULAR: 0.1 0.2 0.3\n EMISSION: 0 0 0.5\n"
    " SHININESS: 20\n TRANSPARENCY: 0.5\n TEXTUREID: 0\n"
    "MATERIAL AMBIENT: 1 DIFFUSE: 0 1 0 SPECULAR: 0 0 0 EMISSION: 0 0 0 SHININESS: 0 TRANSPARENCY: 0\n"
    " TEXTUREID: -1\n"
    "GROUP\n MATERIALID: 0\n"
    " VERTEX: 0 0 0\n VERTEX: 1 0 0\n VERTEX: 0 1 0\n INDEXES: 0 1 2\nENDGROUP\n"
    "GROUP\n MATERIALID: 1\n"
    " VERTEX: 0 0 2\n VERTEX: 2 0 2\n VERTEX: 0 2 2\n INDEXES: 0 1 2\n"
    " TEXCOORD: 0 0\n TEXCOORD: 1 0\n TEXCOORD: 0.25 0.75\n TEXINDEXES: 0 1 2\nENDGROUP\n"
    "GROUP\n VERTEX: 5 5 5\nINDEXES: 0 0 0\n";

}  // namespace

TEST_F(TxtMeshLoaderTest, GroupsBecomeSubsetsWithTheirOwnTriangles) {
    VRNewMesh mesh;
    // Every file in this test file loads with 1, even empty or broken ones.
    ASSERT_EQ(Load(mesh, kTwoGroups), 1);
    // Seven vertices: three from each closed group and one from the open group, whose vertex is
    // kept even though the group forms no subset.
    EXPECT_EQ(mesh.vertexCount, 7);
    // Group indexes are relative to the group, so the second group's 0 1 2 becomes 3 4 5 and the
    // open group's 0 0 0 becomes 6 6 6. That third triangle counts toward triangleCount.
    EXPECT_EQ(mesh.triangles, (Ints{0, 1, 2, 3, 4, 5, 6, 6, 6}));
    EXPECT_EQ(mesh.triangleCount, 3);
    ASSERT_EQ(mesh.SubsetCount(), 2);  // the open group is none
    EXPECT_EQ(mesh.subsets[0].firstIndex, 0);
    EXPECT_EQ(mesh.subsets[1].firstIndex, 3);
    EXPECT_EQ(mesh.subsets[1].triangleCount, 1);
    EXPECT_EQ(mesh.subsets[0].textureTriangleCount, 0);
    EXPECT_EQ(mesh.subsets[1].textureTriangleCount, 1);
    EXPECT_EQ(mesh.subsets[1].firstTextureIndex, 0);
    EXPECT_EQ(mesh.subsets[0].materialIndex, 0);
    EXPECT_EQ(mesh.subsets[1].materialIndex, 1);
    // Triangle 1 belongs to the second subset; triangle 2 comes from the open group, so no subset
    // holds it and the result is -1.
    EXPECT_EQ(mesh.GetSubsetFromTriIndex(1, nullptr), 1);
    EXPECT_EQ(mesh.GetSubsetFromTriIndex(2, nullptr), -1);
    // The texture indexes are relative to the second group's own coordinates, starting at 0
    // because the first group has none.
    EXPECT_EQ(mesh.textureIndexes, (Ints{0, 1, 2}));
    EXPECT_EQ(mesh.texCoordCount, 3);
    // The third coordinate (0.25, 0.75) sits at floats 4 and 5, as written in the file.
    EXPECT_FLOAT_EQ(mesh.texCoords[4], 0.25f);  // not flipped
    EXPECT_FLOAT_EQ(mesh.texCoords[5], 0.75f);
    EXPECT_EQ(mesh.GetFrames(), 1);
    EXPECT_EQ(mesh.translucent, (Ints{0, 0}));

    // Box, face normals and unit vertex normals of the facing triangles.
    EXPECT_EQ((Floats{mesh.box.max[0], mesh.box.max[1], mesh.box.max[2]}), (Floats{5, 5, 5}));
    EXPECT_EQ((Floats{mesh.box.min[0], mesh.box.min[1], mesh.box.min[2]}), (Floats{0, 0, 0}));
    // Both closed triangles wind counter-clockwise seen from +z, which gives a face normal of (0,
    // 0, 1).
    for (int t = 0; t < 2; ++t)
        EXPECT_EQ((Floats(mesh.faceNormals.begin() + 3 * t, mesh.faceNormals.begin() + 3 * t + 3)),
                  (Floats{0, 0, 1}));
    // Vertex 4 is (2, 0, 2) of the second group; its normal has z equal to 1.
    EXPECT_FLOAT_EQ(mesh.vertexNormals[3 * 4 + 2], 1.0f);
    ASSERT_TRUE(mesh.subsets[1].box);  // the subset boxes of the load
}

TEST_F(TxtMeshLoaderTest, MaterialsTakeTheirColoursAndTheAmbientFactor) {
    VRNewMesh mesh;
    ASSERT_EQ(Load(mesh, kTwoGroups), 1);
    ASSERT_EQ(mesh.MaterialCount(), 2);
    const VRMaterial& m = *mesh.Material(0);
    // AMBIENT is one factor on the diffuse colour: 0.5 * (1, 0.5, 0) gives (0.5, 0.25, 0), with
    // alpha 1. The second material's 1 * (0, 1, 0) gives (0, 1, 0).
    EXPECT_EQ((Floats(m.ambient, m.ambient + 4)), (Floats{0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_EQ((Floats(m.diffuse, m.diffuse + 4)), (Floats{1.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ((Floats(m.specular, m.specular + 3)), (Floats{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ((Floats(m.emission, m.emission + 3)), (Floats{0.0f, 0.0f, 0.5f}));
    EXPECT_FLOAT_EQ(m.shininess, 20.0f);
    EXPECT_FLOAT_EQ(m.transparency, 0.5f);
    EXPECT_EQ(m.LayerTexture(0), nullptr);  // no textures under 0x1000
    EXPECT_EQ((Floats(mesh.Material(1)->ambient, mesh.Material(1)->ambient + 3)), (Floats{0, 1, 0}));
}

TEST_F(TxtMeshLoaderTest, ANameHoldingTxtAnywhereIsReadAsText) {
    VRNewMesh mesh;
    // The name does not end in .txt, yet it loads the same two subsets and three triangles.
    ASSERT_EQ(Load(mesh, kTwoGroups, "model_txt_v2.aam"), 1);
    EXPECT_EQ(mesh.SubsetCount(), 2);
    EXPECT_EQ(mesh.triangleCount, 3);
}

TEST_F(TxtMeshLoaderTest, NumbersAreReadAsAFormattedReadTakesThemInAnyLocale) {
    // Values on the lines after their keyword, reals with exponents, and
    // integers with base prefixes ("0x2" is 2, "01" octal 1); a comma
    // locale changes nothing.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The string setlocale returns can be overwritten by the next setlocale call, so it is copied
    // before the locale changes.
    const std::string saved = old ? old : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    VRNewMesh mesh;
    ASSERT_EQ(Load(mesh, "GROUP VERTEX:\n 1.5e1\n -0.25 .5 VERTEX: 0 0 0 VERTEX: 1 1 1\n"
                         "INDEXES:\n0x2\n01 0 ENDGROUP\n"),
              1);
    // Restored before the expectations, so the remaining checks and later tests run in the saved
    // locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // "1.5e1" reads as 15 and ".5" as 0.5, even though the values start on the lines after
    // VERTEX:.
    EXPECT_EQ((Floats(mesh.positions.begin(), mesh.positions.begin() + 3)), (Floats{15.0f, -0.25f, 0.5f}));
    // "0x2", "01" and "0" read as 2, 1 and 0.
    EXPECT_EQ(mesh.triangles, (Ints{2, 1, 0}));
    if (!comma) GTEST_LOG_(INFO) << "no comma locale here; the C locale was used";
}

TEST_F(TxtMeshLoaderTest, EntriesNamingNothingAreDropped) {
    struct Case {
        const char* name;
        std::string text;
        Ints triangles;
        Ints textureIndexes;
        Ints subsetTriangles;
    };
    const std::string three = "VERTEX: 0 0 0 VERTEX: 1 0 0 VERTEX: 0 1 0 ";
    const std::string uv = "TEXCOORD: 0 0 TEXCOORD: 1 0 TEXCOORD: 0 1 ";
    // A bad corner drops only its own triangle. In the first case, 7 lies past the 3 vertices, so
    // "0 1 7" goes and the next INDEXES is kept. A triangle or ENDGROUP with no open group is
    // skipped. A texture index of 3 past 3 coordinates drops that TEXINDEXES only.
    const Case cases[] = {
        {"a corner past the group's vertices", "GROUP " + three + "INDEXES: 0 1 7 INDEXES: 0 1 2 ENDGROUP",
         {0, 1, 2}, {}, {1}},
        {"a negative corner", "GROUP " + three + "INDEXES: -1 1 2 ENDGROUP", {}, {}, {0}},
        {"a corner that is no number", "GROUP " + three + "INDEXES: 0 x 2 ENDGROUP", {}, {}, {0}},
        {"a textured corner past the coordinates",
         "GROUP " + three + uv + "INDEXES: 0 1 2 TEXINDEXES: 0 1 3 TEXINDEXES: 2 1 0 ENDGROUP", {0, 1, 2},
         {2, 1, 0}, {1}},
        {"a triangle outside a group", "INDEXES: 0 1 2 GROUP " + three + "INDEXES: 2 1 0 ENDGROUP INDEXES: 0 1 2",
         {2, 1, 0}, {}, {1}},
        {"an ENDGROUP of no group", "GROUP " + three + "INDEXES: 0 1 2 ENDGROUP ENDGROUP", {0, 1, 2}, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRNewMesh mesh;
        ASSERT_EQ(Load(mesh, c.text), 1);
        EXPECT_EQ(mesh.triangles, c.triangles);
        EXPECT_EQ(mesh.triangleCount, static_cast<int32_t>(c.triangles.size() / 3));
        EXPECT_EQ(mesh.textureIndexes, c.textureIndexes);
        Ints counts;
        for (const VRMeshSubset& s : mesh.subsets) counts.push_back(s.triangleCount);
        EXPECT_EQ(counts, c.subsetTriangles);
        // Three face-normal floats per kept triangle, so dropped triangles get no normal.
        EXPECT_EQ(mesh.faceNormals.size(), c.triangles.size());
    }
}

TEST_F(TxtMeshLoaderTest, ShortAndEmptyFilesLoadWithNothingMadeUp) {
    struct Case {
        const char* name;
        const char* text;
        int32_t vertices, materials, subsets;
    };
    const Case cases[] = {
        {"empty", "", 0, 0, 0},
        {"a material cut short", "MATERIAL AMBIENT: 1 DIFFUSE: 1 1", 0, 1, 0},
        {"keywords without numbers", "GROUP VERTEX: VERTEX: MATERIALID: 7 ENDGROUP", 2, 0, 1},
        {"a material index naming no material",
         "MATERIAL AMBIENT: 1 DIFFUSE: 1 1 1 SPECULAR: 0 0 0 EMISSION: 0 0 0 SHININESS: 0 TRANSPARENCY: 0 "
         "TEXTUREID: -1 GROUP MATERIALID: 3 ENDGROUP",
         0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRNewMesh mesh;
        ASSERT_EQ(Load(mesh, c.text), 1);
        EXPECT_EQ(mesh.vertexCount, c.vertices);
        EXPECT_EQ(mesh.positions.size(), static_cast<size_t>(c.vertices) * 3);
        EXPECT_EQ(mesh.MaterialCount(), c.materials);
        ASSERT_EQ(mesh.SubsetCount(), c.subsets);
        for (const VRMeshSubset& s : mesh.subsets) EXPECT_EQ(s.materialIndex, 0);
        EXPECT_EQ(mesh.triangleCount, 0);
    }
    // A token of one zero byte where the texture's ':' is looked for.
    VRNewMesh zero;
    // The explicit length of 25 keeps the embedded zero byte and the text after it; as a plain C
    // string the text would stop at the zero.
    ASSERT_EQ(Load(zero, std::string("TEXTURE \0 : a.png TEXTURE", 25)), 1);
    EXPECT_EQ(zero.vertexCount, 0);

    // The cut material reads what is there and 0 for the rest.
    VRNewMesh mesh;
    ASSERT_EQ(Load(mesh, "MATERIAL AMBIENT: 1 DIFFUSE: 1 1"), 1);
    // DIFFUSE got two of its three numbers, so the third is 0.
    EXPECT_EQ((Floats(mesh.Material(0)->diffuse, mesh.Material(0)->diffuse + 3)), (Floats{1, 1, 0}));
    EXPECT_FLOAT_EQ(mesh.Material(0)->transparency, 0.0f);
}

}  // namespace QEM_UNITY_ID
}  // namespace
