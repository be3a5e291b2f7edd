// AAM model files into one mesh: the reader's tokens and numbers, the
// header counts, materials, objects, groups and faces, frames, the BINARY
// runs, and what bad files give. Files are written by the tests, with the
// flags 0x1004 (no textures, plain normals).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/VRVertexAttribSet.h"
#include "meshes/formats/AAMData.h"
#include "scene/EngineServices.h"
#include "scene/VRScene.h"
#include "support/AamWriter.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Every Load below, and the wrap test as a base value, passes these flags, so changing them shifts
// the expectations of the whole file.
constexpr int32_t kFlags = 0x1004;

// Each handler appends the engine's text plus a line feed, so tests compare whole transcripts
// exactly, and an empty string means no message came; a trailing space such as in "Wrong object "
// shows up as written.
std::string g_errors, g_warnings;
// The return value goes back to the engine; the tests look only at the recorded text.
int CaptureError(const char* text) {
    g_errors += text;
    g_errors += '\n';
    return 0;
}
int CaptureWarning(const char* text) {
    g_warnings += text;
    g_warnings += '\n';
    return 0;
}

// Each test gets its own scratch folder as the base directory, so the bare names given to Load
// resolve inside it and tests never see each other's files.
class AAMLoaderTest : public ::testing::Test {
protected:
    // The strings are globals, so they are cleared before the handlers go in; otherwise messages
    // from an earlier test would stay in this one's transcript.
    void SetUp() override {
        g_errors.clear();
        g_warnings.clear();
        SetEngineErrorHandler(CaptureError);
        SetEngineWarningHandler(CaptureWarning);
        SetBaseDirectory(scratch.Path().c_str());
    }
    // Runs before the fixture's members are destroyed, so the base directory stops pointing at the
    // scratch folder and the handlers are set to null before later tests run.
    void TearDown() override {
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
    }
    // Writes the bytes as `name` and loads them.
    int32_t Load(VRNewMesh& mesh, const std::string& bytes, const std::string& name = "model.aam") {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the whole file is on disk before Load opens it.
        std::ofstream(scratch.Make(name), std::ios::binary) << bytes;
        // Only the name is passed; the path comes from the base directory, as the "File not found"
        // message in the bad-files test shows by joining the two.
        return mesh.Load(name.c_str(), kFlags, kDefaultCreaseAngle);
    }

    ScratchFolder scratch;
};

// Reads tokens from bytes through a fresh reader.
std::vector<std::string> Tokens(const std::string& bytes, int count) {
    std::vector<std::string> out;
    // fmemopen in read mode serves the string's own bytes as a FILE, so no scratch file is needed;
    // `bytes` outlives `f` because `f` is closed before returning.
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    AAMData reader;
    // Each token is copied into a std::string at once, so a later call cannot change an entry
    // already taken.
    for (int i = 0; i < count; ++i) out.emplace_back(reader.NextToken(f));
    std::fclose(f);
    return out;
}

}  // namespace

// Each case gives raw bytes and a token count; "\n" in a wanted list is the marker the reader
// returns at the end of data, not a token from the text.
TEST(AAMDataTest, TokensSplitAtBlanksAndDelimitersAndEndAtMarkers) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string bytes;
        int count;
        V want;
    };
    const Case cases[] = {
        {"comma between reals", "1.0,2.0 ", 2, {"1.0", "2.0"}},
        {"a brace alone", " { x ", 2, {"{", "x"}},
        {"a brace ending a word is lost", "abc{ d ", 2, {"abc", "d"}},
        {"two quoted words", "\"ab cd\" ", 2, {"ab", "cd"}},
        {"an empty quoted part gives nothing", "\"\" x ", 1, {"x"}},
        {"five blank lines are skipped", "\n\n\n\n\nx ", 1, {"x"}},
        {"the sixth line feed is the end marker", "\n\n\n\n\n\nx ", 2, {"\n", "x"}},
        {"a byte 0xFF ends the read and drops the word", "ab\xFF" "cd ", 2, {"\n", "cd"}},
        {"the end of the file drops an unfinished word", "ab", 1, {"\n"}},
        {"tabs and CR separate", "a\tb\r\nc ", 3, {"a", "b", "c"}},
    };
    // The case name is streamed after the check, so a failure names the rule that broke.
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.bytes, c.count), c.want) << c.name;

    // A word is cut after 255 characters; the rest is the next token.
    const std::string longWord(300, 'w');
    // 300 characters come back as 255 and then the remaining 45.
    EXPECT_EQ(Tokens(longWord + " ", 2), (V{std::string(255, 'w'), std::string(45, 'w')}));
}

TEST(AAMDataTest, LinesAndSkipping) {
    // The CR before the LF is not part of the line, so ReadLine gives "Red stone"; SkipTo then
    // passes over "key" and "x" to reach "Obj:".
    const std::string bytes = "Name: Red stone\r\nkey x Obj: y";
    FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    AAMData reader;
    EXPECT_STREQ(reader.NextToken(f), "Name:");
    EXPECT_STREQ(reader.ReadLine(f), "Red stone");
    EXPECT_STREQ(reader.SkipTo(f, "Obj:", "nothing"), "Obj:");
    // The search starts after the first match and finds no second "Obj:", so it runs to the end
    // and gives null; ReadLine there gives the end marker.
    EXPECT_EQ(reader.SkipTo(f, "Obj:", nullptr), nullptr);
    EXPECT_STREQ(reader.ReadLine(f), "\n");  // at the end of the file
    std::fclose(f);
}

TEST_F(AAMLoaderTest, OneObjectGivesItsSubsetMaterialsAndTurnedVertices) {
    VRNewMesh m;
    // Load gives 1 for a model; the bad-files test shows 0 for a missing or unreadable file and -1
    // for the ".dae" name.
    ASSERT_EQ(Load(m, AamFile(AamQuad(), false)), 1);
    EXPECT_EQ(g_errors + g_warnings, "");
    int32_t s = 0, v = 0, t = 0, mats = 0;
    m.GetInformation(&s, &v, &t, &mats, nullptr);
    // Two materials: the file's one plus the default record added after them (see Material(1)
    // below).
    EXPECT_EQ(std::vector<int32_t>({s, v, t, mats}), std::vector<int32_t>({1, 4, 2, 2}));
    // Vertices are turned from (x, y, z) to (x, z, -y): (1, 2, 3) becomes (1, 3, -2).
    EXPECT_EQ(std::vector<float>(m.positions.begin(), m.positions.begin() + 3), std::vector<float>({1, 3, -2}));
    EXPECT_EQ(m.triangles, std::vector<int32_t>({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m.textureIndexes, std::vector<int32_t>({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m.texCoords, std::vector<float>({0, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(m.GetFrames(), 1);

    const VRMeshSubset& g = m.subsets[0];
    EXPECT_EQ(g.description, "Box");
    EXPECT_EQ(g.userProperties, "mass=2 kind=\"crate\"");
    EXPECT_EQ(g.materialIndex, 0);
    EXPECT_EQ(g.triangleCount, 2);
    EXPECT_EQ(g.textureTriangleCount, 2);
    EXPECT_EQ(g.twoCoordinateSets, 0);
    ASSERT_TRUE(g.box);

    const VRMaterial& red = *m.Material(0);
    EXPECT_EQ(red.name, "Red");
    EXPECT_FLOAT_EQ(red.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(red.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(red.transparency, 0.25f);
    // Every colour carries alpha 0.75, which is 1 minus the transparency 0.25.
    for (const float* colour : {red.ambient, red.diffuse, red.specular, red.emission})
        EXPECT_FLOAT_EQ(colour[3], 0.75f);
    EXPECT_FLOAT_EQ(red.shininess, 64.0f);
    EXPECT_FLOAT_EQ(m.Material(1)->diffuse[0], 0.5f);  // the default record
}

TEST_F(AAMLoaderTest, ABinaryTwinGivesTheSameMesh) {
    AamModel model = AamQuad();
    // Values whose text would be rounded: the binary runs keep them exact,
    // so the text gives them as %g prints them.
    model.objects[0].frames[0][4] = 2.5f;
    model.objects[0].texCoords[2] = 0.75f;
    VRNewMesh text, binary;
    ASSERT_EQ(Load(text, AamFile(model, false), "text.aam"), 1);
    ASSERT_EQ(Load(binary, AamFile(model, true), "binary.aam"), 1);
    EXPECT_EQ(g_errors + g_warnings, "");
    // Exact equality, not a tolerance, so any drift between the text and binary parsing fails
    // here.
    EXPECT_EQ(binary.positions, text.positions);
    EXPECT_EQ(binary.triangles, text.triangles);
    EXPECT_EQ(binary.smoothingGroups, text.smoothingGroups);
    EXPECT_EQ(binary.textureIndexes, text.textureIndexes);
    EXPECT_EQ(binary.texCoords, text.texCoords);
    EXPECT_EQ(binary.vertexNormals, text.vertexNormals);
    ASSERT_EQ(binary.SubsetCount(), text.SubsetCount());
    EXPECT_EQ(binary.subsets[0].description, text.subsets[0].description);
    EXPECT_EQ(binary.subsets[0].triangleCount, text.subsets[0].triangleCount);
    ASSERT_EQ(binary.MaterialCount(), text.MaterialCount());
    EXPECT_TRUE(binary.Material(0)->Equals(*text.Material(0)));
}

TEST_F(AAMLoaderTest, BinaryRunsStartAfterOneSeparatorByte) {
    // "V_List: 1", one line feed, then the floats 1, 2, 3; a face of two
    // equal corners after one blank; a texture face of 12 bytes.
    std::string vertex = "BINARY\nGEOMETRY NObj: 1\nNFrames: 1\nMatCount: 0\nObj: 0 P\nMatID: -1\nV_List: 1\n";
    // The raw floats follow the single line feed after "V_List: 1", since the reader takes exactly
    // one byte after the count as the separator.
    for (float f : {1.0f, 2.0f, 3.0f}) PutFloat(vertex, f);
    vertex += "\nTV_List: 1\n";
    PutFloat(vertex, 0.5f);
    PutFloat(vertex, 0.25f);
    vertex += "\nI_List: 1\nNEWGROUP: 0\nI: ";
    // Corners 0, 1, 1 repeat a vertex, so this face and its texture face are dropped; the last
    // word is the smoothing group.
    for (int32_t c : {0, 1, 1, 5}) PutWord(vertex, static_cast<uint32_t>(c));
    vertex += "\nTI: ";
    for (int32_t c : {0, 0, 0}) PutWord(vertex, static_cast<uint32_t>(c));
    vertex += "\nENDGROUP\n}\n";
    VRNewMesh m;
    ASSERT_EQ(Load(m, vertex), 1);
    EXPECT_EQ(m.positions, std::vector<float>({1, 3, -2}));
    EXPECT_EQ(m.texCoords, std::vector<float>({0.5f, 0.25f}));
    EXPECT_EQ(m.triangleCount, 0);  // the face and its texture face dropped
    EXPECT_EQ(m.textureIndexCount, 0);

    // After CR LF the line feed is the first raw byte: x is read from
    // "\n" and the first three bytes of 1.0f.
    std::string crlf = "BINARY\nGEOMETRY NObj: 1\nNFrames: 1\nObj: 0 P\nMatID: -1\nV_List: 1\r\n";
    // With CR LF, the CR is taken as the separator, so the LF becomes the first byte of x and each
    // float is shifted by one byte.
    for (float f : {1.0f, 2.0f, 3.0f}) PutFloat(crlf, f);
    VRNewMesh shifted;
    ASSERT_EQ(Load(shifted, crlf, "crlf.aam"), 1);
    ASSERT_EQ(shifted.vertexCount, 1);
    EXPECT_NE(shifted.positions[0], 1.0f);
}

TEST_F(AAMLoaderTest, FramesRepeatTheFirstFramesTopology) {
    AamModel model = AamTwoFrames();
    const AamObject o = model.objects[0];
    VRNewMesh m;
    ASSERT_EQ(Load(m, AamFile(model, false)), 1);
    EXPECT_EQ(m.GetFrames(), 2);
    EXPECT_EQ(m.vertexCount, 6);
    // Each frame adds its own copy of the vertices, so frame 1's triangle uses 3..5, giving six
    // vertices and a second subset starting at index 3.
    EXPECT_EQ(m.triangles, std::vector<int32_t>({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m.smoothingGroups, std::vector<int32_t>({7, 7}));
    EXPECT_EQ(m.texCoords, std::vector<float>({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(m.textureIndexes, std::vector<int32_t>({0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(m.SubsetCount(), 2);
    EXPECT_EQ(m.subsets[1].firstIndex, 3);
    EXPECT_EQ(m.subsets[1].firstTextureIndex, 3);
    EXPECT_EQ(m.subsets[1].description, "Box");
    EXPECT_EQ(m.GetSubsetFromTriIndex(1, nullptr), 1);
    // Frame 1's vertices are the second list, turned.
    EXPECT_EQ(std::vector<float>(m.positions.begin() + 9, m.positions.begin() + 12), std::vector<float>({0, 1, 0}));

    // Frames the file does not hold are not made.
    model.frames = 5;
    // Frames 2 to 4 copy frame 1, so the file holds five frames.
    model.objects[0].frames.resize(5, o.frames[1]);
    std::string cut = AamFile(model, false);
    VRNewMesh fewer;
    // The header now claims 9 frames but only 5 are in the file: five frames of one triangle each
    // give GetFrames 5 and triangleCount 5.
    ASSERT_EQ(Load(fewer, cut.replace(cut.find("NFrames: 5"), 10, "NFrames: 9"), "cut.aam"), 1);
    EXPECT_EQ(fewer.GetFrames(), 5);
    EXPECT_EQ(fewer.triangleCount, 5);
}

TEST_F(AAMLoaderTest, FacesWithEqualOrForeignCornersAreDroppedWithTheirTextureFaces) {
    AamModel model = AamQuad();
    AamGroup& g = model.objects[0].groups[0];
    // This face repeats corner 3, and the face added next names vertex 9 of a quad with 4
    // vertices; both are dropped, leaving the quad's two faces and the last one.
    g.faces.insert(g.faces.begin() + 1, AamFace{{3, 3, 7, 0}, {{1, 1, 1}}});
    g.faces.push_back(AamFace{{0, 1, 9, 0}, {{2, 2, 2}}});
    // A texture index outside the object's texture vertices becomes its
    // first one.
    g.faces.push_back(AamFace{{1, 2, 3, 0}, {{1, 2, 99}}});
    VRNewMesh m;
    ASSERT_EQ(Load(m, AamFile(model, false)), 1);
    EXPECT_EQ(m.triangleCount, 3);
    EXPECT_EQ(m.triangles, std::vector<int32_t>({0, 1, 2, 0, 2, 3, 1, 2, 3}));
    EXPECT_EQ(m.textureIndexes, std::vector<int32_t>({0, 1, 2, 0, 2, 3, 1, 2, 0}));
    EXPECT_EQ(m.subsets[0].triangleCount, 3);
    EXPECT_EQ(m.subsets[0].textureTriangleCount, 3);
}

TEST_F(AAMLoaderTest, TwoTextureFacesPerFaceMakeATwoSetGroup) {
    AamModel model = AamQuad();
    // Each of the two faces gets a second texture face, so 2 faces x 2 sets give
    // textureTriangleCount 4, and textureIndexes interleave per face: first set, then second set.
    for (AamFace& face : model.objects[0].groups[0].faces) face.textureFaces.push_back({3, 2, 1});
    VRNewMesh m;
    ASSERT_EQ(Load(m, AamFile(model, false)), 1);
    const VRMeshSubset& g = m.subsets[0];
    EXPECT_EQ(g.twoCoordinateSets, 1);
    EXPECT_EQ(g.spare, 2);  // the second-layer count
    EXPECT_EQ(g.textureTriangleCount, 4);
    EXPECT_EQ(m.textureIndexes, std::vector<int32_t>({0, 1, 2, 3, 2, 1, 0, 2, 3, 3, 2, 1}));
}

TEST_F(AAMLoaderTest, WrongObjectNumberKeepsThePreviousNameAndNoMaterialIsTheDefault) {
    VRNewMesh m;
    ASSERT_EQ(Load(m, AamFile(AamQuadAndWrongObject(), false)), 1);
    // The second object still becomes its own subset, reusing "Box" as its name, with its vertices
    // placed after the first object's four, so its triangles use 4..7.
    EXPECT_EQ(g_warnings, "Wrong object \n");  // message and empty detail
    ASSERT_EQ(m.SubsetCount(), 2);
    EXPECT_EQ(m.subsets[1].description, "Box");
    EXPECT_EQ(m.subsets[1].materialIndex, 1);  // the record after the materials
    EXPECT_EQ(m.subsets[1].firstIndex, 6);
    EXPECT_EQ(std::vector<int32_t>(m.triangles.begin() + 6, m.triangles.end()), std::vector<int32_t>({4, 5, 6, 4, 6, 7}));
}

TEST_F(AAMLoaderTest, GroupMaterialsComeFromTheObjectsBlock) {
    AamModel model = AamQuad();
    model.materials =
        "MatCount: 2\n"
        "Name: Plain\nClass: Standard\nAm: 1 1 1\nDi: 1 1 1\nSp: 0 0 0\nTr: 0\nSh: 0\nTx: N\nTS: N\n}\n"
        "Name: Many\nClass: Multi\nNSubs: 2\n"
        "Am: 0 0 0\nDi: 0 1 0\nSp: 0 0 0\nTr: 0\nSh: 0\nSI: 0.5 0.5 0.5\nTx: N\nTS: N\n"
        "DifKeys: 2 0 1 0 0 10 0 1 0\nOpKeys: 1 5 0.5\n}\n"
        "Am: 0 0 0\nDi: 0 0 1\nSp: 0 0 0\nTr: 0\nSh: 0\nTx: N\nTS: N\n}\n";
    AamObject& o = model.objects[0];
    o.material = 1;
    // Object 0 points at the Multi block with groups 1, 0 and 7; `plain` at the one-entry block
    // with group 5; `past` at block 2, beyond "MatCount: 2".
    o.groups = {{1, {o.groups[0].faces[0]}}, {0, {o.groups[0].faces[1]}}, {7, {}}};
    AamObject plain = o;
    plain.material = 0;
    plain.groups = {{5, {}}};
    AamObject past = o;
    past.material = 2;
    past.groups = {{0, {}}};
    model.objects = {o, plain, past};
    VRNewMesh m;
    ASSERT_EQ(Load(m, AamFile(model, false)), 1);
    // Four records: Plain at 0, the Multi block's two entries at 1 and 2 with the suffixes _0 and
    // _1, and the default at 3.
    EXPECT_EQ(m.MaterialCount(), 4);
    std::vector<int32_t> materials;
    for (const VRMeshSubset& s : m.subsets) materials.push_back(s.materialIndex);
    // Multi block entries 1 and 2; a value past them, the default; a block
    // of one entry whatever the value; a block past "MatCount:".
    EXPECT_EQ(materials, std::vector<int32_t>({2, 1, 3, 0, 3}));
    EXPECT_EQ(m.Material(1)->name, "Many_0");
    EXPECT_EQ(m.Material(2)->name, "Many_1");
    EXPECT_FLOAT_EQ(m.Material(2)->diffuse[2], 1.0f);
    // "SI" sets the emission; "DifKeys" holds two keys of four floats each and "OpKeys" one key of
    // time and value.
    EXPECT_FLOAT_EQ(m.Material(1)->emission[0], 0.5f);
    ASSERT_EQ(m.Material(1)->DiffuseKeyCount(), 2);
    EXPECT_EQ(m.Material(1)->diffuseKeys[1], (std::array<float, 4>{10, 0, 1, 0}));
    ASSERT_EQ(m.Material(1)->OpacityKeyCount(), 1);
    EXPECT_EQ(m.Material(1)->opacityKeys[0], (std::array<float, 2>{5, 0.5f}));
}

TEST_F(AAMLoaderTest, TextureFacesTakeTheWrapModeOfTheFlags) {
    const std::pair<int32_t, int32_t> cases[] = {{0, kWrapRepeat}, {0xF0, kWrapClamp}, {0xC0, kWrapClampS},
                                                 {0x80, kWrapClampT}};
    for (const auto& [flags, wrap] : cases) {
        // The same name is rewritten on each pass, so every load reads a fresh copy under the
        // flags of that case.
        std::ofstream(scratch.Make("wrap.aam"), std::ios::binary) << AamFile(AamQuad(), false);
        VRNewMesh m;
        ASSERT_EQ(m.Load("wrap.aam", kFlags | flags, kDefaultCreaseAngle), 1);
        EXPECT_EQ(m.subsets[0].wrapMode, wrap) << "flags " << flags;
    }
}

TEST_F(AAMLoaderTest, ColoursAndVertexAttributes) {
    AamModel model = AamQuad();
    // Attribute sizes 1, 2 and 5 give 8 floats per vertex; the 80-character name is cut to 63.
    const std::string attributes = "Desc: weight 1 Desc: " + std::string(80, 'n') + " 2 Desc: odd 5\n";
    model.objects[0].extra = "C_List: 2\n0.1 0.2 0.3 0.4 0.5 0.6\nVA_List: per_vertex 3 " + attributes +
                             "1 10 11 2 20 21 3 30 31 4 40 41\n";
    VRNewMesh byVertex;
    ASSERT_EQ(Load(byVertex, AamFile(model, false)), 1);
    // A short colour list leaves the other vertices white.
    EXPECT_EQ(byVertex.colours, std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 1, 1, 1, 1, 1}));
    ASSERT_TRUE(byVertex.vertexAttribs);
    const VRVertexAttribSet& set = *byVertex.vertexAttribs;
    ASSERT_EQ(set.attributes.size(), 3u);
    EXPECT_EQ(set.attributes[1].name, std::string(63, 'n'));
    EXPECT_EQ(set.floatsPerVertex, 8);
    // Sizes outside 1 to 4 keep their room and read nothing.
    const std::vector<float> want = {1, 10, 11, 0, 0, 0, 0, 0, 2, 20, 21, 0, 0, 0, 0, 0,
                                     3, 30, 31, 0, 0, 0, 0, 0, 4, 40, 41, 0, 0, 0, 0, 0};
    EXPECT_EQ(set.data, want);

    // per_layer lists each attribute's values for all vertices in turn, yet gives the same
    // interleaved data as per_vertex.
    model.objects[0].extra = "C_List: 0\nVA_List: per_layer 3 " + attributes + "1 2 3 4 10 11 20 21 30 31 40 41\n";
    VRNewMesh byLayer;
    ASSERT_EQ(Load(byLayer, AamFile(model, false), "layer.aam"), 1);
    ASSERT_TRUE(byLayer.vertexAttribs);
    EXPECT_EQ(byLayer.vertexAttribs->data, want);
}

TEST_F(AAMLoaderTest, RawIntegersTakeBasePrefixesAndTokensTheirDecimalPart) {
    AamModel model = AamQuad();
    std::string text = AamFile(model, false);
    // Integers take C prefixes: "02" is 2, "0x3" is 3 and "010" is octal 8, the face's smoothing
    // group; "1.9x" is read as 1 frame.
    text.replace(text.find("I: 0 2 3 1"), 10, "I: 0 02 0x3 010");
    text.replace(text.find("NFrames: 1"), 10, "NFrames: 1.9x");
    VRNewMesh m;
    ASSERT_EQ(Load(m, text), 1);
    EXPECT_EQ(m.GetFrames(), 1);
    EXPECT_EQ(m.triangles, std::vector<int32_t>({0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m.smoothingGroups, std::vector<int32_t>({1, 8}));
}

std::vector<std::pair<int32_t, int32_t>> g_progress;
// Records each pair the loader reports, in order, so the test checks both the count and the
// values.
void RecordProgress(int32_t a, int32_t b) { g_progress.emplace_back(a, b); }

TEST_F(AAMLoaderTest, ProgressGoesToTheSceneCallback) {
    AamModel model = AamQuad();
    model.objects.push_back(model.objects[0]);
    g_progress.clear();
    // The callback is global, so it is reset before the ASSERT; a failing assertion would
    // otherwise leave it set for later tests.
    SceneLoadCallback = RecordProgress;
    VRNewMesh m;
    const int32_t loaded = Load(m, AamFile(model, false));
    SceneLoadCallback = nullptr;
    ASSERT_EQ(loaded, 1);
    // One material block, then each object: (block count + o) x 100 /
    // (objects + block count).
    EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 33}, {0, 66}}));
}

TEST_F(AAMLoaderTest, BadFilesGiveAClearErrorOrWhatTheyHold) {
    VRNewMesh missing;
    EXPECT_EQ(missing.Load("none.aam", kFlags, kDefaultCreaseAngle), 0);
    EXPECT_EQ(g_errors, "VRNewMesh: File not found: " + scratch.Path() + "none.aam\n");

    g_errors.clear();
    VRNewMesh dae;
    // The name alone leads to -1 and the library error; no file of that name is written.
    EXPECT_EQ(dae.Load("a.dae.aam", kFlags, kDefaultCreaseAngle), -1);
    EXPECT_EQ(g_errors, "Cannot load QemCollada.dll \n");

    // A file with nothing of the format in it (no header keyword, no
    // object) is no model: the error of a file that cannot be read, never
    // an empty mesh.
    for (const char* bytes : {"", "just some words\nin a text file\n"}) {
        g_errors.clear();
        VRNewMesh text;
        EXPECT_EQ(Load(text, bytes, "notes.aam"), 0);
        EXPECT_EQ(g_errors, "VRNewMesh: File not found: " + scratch.Path() + "notes.aam\n");
        EXPECT_EQ(text.vertexCount, 0);
        EXPECT_TRUE(text.subsets.empty());
    }

    // Huge and negative counts in a short file.
    g_errors.clear();
    const auto start = std::chrono::steady_clock::now();
    // Claimed counts far beyond the bytes present: a vertex list of one, huge header counts with a
    // negative texture count, and a binary run of two bytes for 100000 vertices.
    for (const char* bytes :
         {"GEOMETRY NObj: 1\nNFrames: 1\nObj: 0 A\nMatID: 0\nV_List: 2000000000\n1 2 3\nTV_List: 0\n",
          "GEOMETRY NObj: 2000000000\nNFrames: 2000000000\nMatCount: 2000000000\nObj: 0 A\nV_List: 1 1 2 3\n"
          "TV_List: -5\nI_List: 2000000000\nNEWGROUP: 0\nI: 0 0 0 0\n}\n",
          "BINARY\nGEOMETRY NObj: 1\nNFrames: 3\nObj: 0 A\nV_List: 100000\n\x01\x02"}) {
        VRNewMesh m;
        ASSERT_EQ(Load(m, bytes, "short.aam"), 1);
        EXPECT_LE(m.vertexCount, 1);
        EXPECT_EQ(m.triangleCount, 0);
    }
    // The time limit catches reads that keep going to the claimed counts instead of stopping at
    // the end of the file.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(g_errors, "");
}

}  // namespace QEM_UNITY_ID
}  // namespace
