// COLLADA models merged into one mesh through the plug-in, over the tests'
// stand-in plug-in, which answers exactly the model each test describes:
// meshes placed in the world by their nodes, indexes raised past the
// meshes before, materials, the up axis, what forged answers give, the
// failures and the module that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/formats/DaeLoader.h"
#include "platform/SharedLibrary.h"
#include "scene/VRScene.h"
#include "support/ForkedChild.h"
#include "support/StandInDaeFixture.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

StandInDaeNode Node(const std::string& name, int32_t parent, const std::array<float, 16>& rows) {
    StandInDaeNode n;
    n.name = name;
    n.parent = parent;
    n.matrix = rows;
    return n;
}

// A model of one node at the origin holding `mesh`, with one material.
StandInDaeModel OneMesh(const StandInDaeMesh& mesh) {
    StandInDaeModel model;
    model.nodes = {Node("Only", -1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})};
    model.meshes = {mesh};
    model.materials.resize(1);
    return model;
}

// The mesh's subsets as (first triangle, triangles, first texture face,
// texture faces, material).
std::vector<std::array<int32_t, 5>> Subsets(const VRNewMesh& m) {
    std::vector<std::array<int32_t, 5>> out;
    for (const VRMeshSubset& s : m.subsets)
        out.push_back({s.firstIndex / 3, s.triangleCount, s.firstTextureIndex / 3, s.textureTriangleCount, s.materialIndex});
    return out;
}

std::vector<std::pair<int32_t, int32_t>> g_progress;
void RecordProgress(int32_t a, int32_t b) { g_progress.emplace_back(a, b); }

class DaeMeshLoaderTest : public StandInDaeTest {};

class DaeModuleLoading : public StandInDaeTest {
protected:
    DaeModuleLoading() : StandInDaeTest(false) {}
};

}  // namespace

// Mesh A (100 positions) on node Base, moved 10 along x; mesh B (50
// positions) on Arm under Base, stretched 2 along x and moved 5 along y.
// B's indexes come after A's; its normals are turned by the inverse
// transpose; its subsets start after A's triangles; the position, rotation
// and scale the module also gives are superseded by the matrices.
TEST_F(DaeMeshLoaderTest, MeshesAreMergedInTheWorldWithTheirIndexesRaised) {
    StandInDaeModel model;
    model.nodes = {Node("Base", -1, {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
                   Node("Arm", 0, {2, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1})};
    model.nodes[0].rotation = {45, 0, 0, 1};
    model.nodes[1].position = {99, 99, 99};
    model.nodes[1].scale = {3, 3, 3};
    model.nodes[1].rotationKind = DAE_ROTATION_THREE_AXES;
    model.nodes[1].rotation = {1, 0, 0, 1.5f, 0, 1, 0, 0.5f, 0, 0, 1, 0.25f};
    StandInDaeMesh a = StandInTriangles(33), b = StandInTriangles(16);
    a.positions.insert(a.positions.end(), {7, 7, 7});
    a.texCoords.insert(a.texCoords.end(), {0.5f, 0.5f});
    b.positions.insert(b.positions.end(), {7, 7, 7, 8, 8, 8});
    b.texCoords.insert(b.texCoords.end(), {0.5f, 0.5f, 0.5f, 0.5f});
    for (size_t v = 0; v < 100; ++v) a.normals.insert(a.normals.end(), {0, 0, 1});
    for (size_t v = 0; v < 50; ++v) b.normals.insert(b.normals.end(), {1, 1, 0});
    a.normalFaces = a.triangles;
    b.normalFaces = b.triangles;
    b.node = 1;
    b.triangleRanges = b.texFaceRanges = {0, 10, 10, 6};
    b.subsetNames = {"first", "second"};
    b.subsetMaterials = {1, -1};
    model.meshes = {a, b};
    model.materials.resize(2);

    g_progress.clear();
    SceneLoadCallback = RecordProgress;
    VRNewMesh m;
    // "dae" anywhere in the name chooses the plug-in.
    const int32_t loaded = m.Load(Write(model, "merge.dae.txt").c_str(), 0, kDefaultCreaseAngle);
    SceneLoadCallback = nullptr;
    ASSERT_EQ(loaded, 0) << Errors();
    EXPECT_EQ(Errors(), "");
    EXPECT_EQ(g_progress, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 50}}));

    ASSERT_EQ(m.vertexCount, 150);
    ASSERT_EQ(m.triangleCount, 49);
    EXPECT_EQ(m.texCoordCount, 150);
    EXPECT_EQ(m.textureIndexCount, 49);
    EXPECT_EQ(m.MaterialCount(), 2);
    EXPECT_EQ(Subsets(m), (std::vector<std::array<int32_t, 5>>{{0, 33, 0, 33, 0}, {33, 10, 33, 10, 1}, {43, 6, 43, 6, 0}}));
    EXPECT_STREQ(m.subsets[2].Name(), "second");
    for (size_t k = 0; k < b.triangles.size(); ++k) {
        EXPECT_EQ(m.triangles[33 * 3 + k], b.triangles[k] + 100) << k;
        EXPECT_EQ(m.textureIndexes[33 * 3 + k], b.texFaces[k] + 100) << k;
        EXPECT_EQ(m.normalIndexes[33 * 3 + k], b.normalFaces[k] + 100) << k;
    }
    for (size_t k = 0; k < a.triangles.size(); ++k) EXPECT_EQ(m.triangles[k], a.triangles[k]) << k;

    // A moved by Base; B stretched and moved by Arm, then by Base.
    const float* p = m.positions.data();
    EXPECT_EQ(Floats(p + 3, p + 6), (Floats{11, 0, 0}));
    EXPECT_EQ(Floats(p + 300 + 3, p + 300 + 6), (Floats{12, 5, 0}));
    EXPECT_EQ(Floats(p + 447, p + 450), (Floats{26, 13, 8}));
    ASSERT_EQ(m.separateNormalIndexes, 1);
    const float* n = m.vertexNormals.data();
    EXPECT_EQ(Floats(n, n + 3), (Floats{0, 0, 1}));
    const float s = 1 / std::sqrt(1.25f);
    EXPECT_NEAR(n[300], 0.5f * s, 1e-6);
    EXPECT_NEAR(n[301], s, 1e-6);
    EXPECT_EQ(n[302], 0.0f);
    EXPECT_EQ(m.box.max[0], 43.0f);
    EXPECT_EQ(m.box.max[1], 13.0f);
}

// The root of the merged model turns to Y up: X up by +90 degrees about z,
// Z up by -90 degrees about x, Y up (and a code of no axis) not at all.
TEST_F(DaeMeshLoaderTest, ModelIsTurnedToYUp) {
    const struct {
        int32_t upAxis;
        Floats positions;
    } cases[] = {
        {DAE_UP_X, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {DAE_UP_Y, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {DAE_UP_Z, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {7, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upAxis);
        StandInDaeMesh tri = StandInTriangles(1);
        tri.positions = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        StandInDaeModel model = OneMesh(tri);
        model.upAxis = c.upAxis;
        VRNewMesh m;
        ASSERT_EQ(m.LoadDAE(Write(model).c_str(), 0x1004), 0);
        ASSERT_EQ(m.positions.size(), 9u);
        for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(m.positions[k], c.positions[k], 1e-6) << k;
    }
}

// Exporters write the extension in capitals as often as not: "dae" in any
// letter case chooses the plug-in.
TEST_F(DaeMeshLoaderTest, CapitalExtensionChoosesThePlugIn) {
    for (const char* name : {"upper.DAE", "mixed.Dae"}) {
        SCOPED_TRACE(name);
        VRNewMesh m;
        ASSERT_EQ(m.Load(Write(OneMesh(StandInTriangles(2)), name).c_str(), 0x1004, kDefaultCreaseAngle), 0)
            << Errors();
        EXPECT_EQ(m.triangleCount, 2);
        EXPECT_EQ(Errors(), "");
    }
}

// What the records give: given colour components (not -1), the
// shininess, a transparency the merged mesh does not take (alphas 1), a
// diffuse texture that makes the diffuse white, the second texture's name;
// a material without a record keeps its defaults; no materials at all
// give the one grey default. Each record, and the one createDAEMaterial
// makes, goes back to the plug-in.
TEST_F(DaeMeshLoaderTest, MaterialsTakeWhatTheRecordsGive) {
    StandInDaeModel model = OneMesh(StandInTriangles(2));
    model.meshes[0].triangleRanges = model.meshes[0].texFaceRanges = {0, 1, 1, 1};
    model.meshes[0].subsetNames = {"a", "b"};
    model.meshes[0].subsetMaterials = {1, 2};
    model.materials.resize(2);
    StandInDaeMaterial& first = model.materials[0];
    first.ambient = {0.1f, 0.1f, 0.1f};
    first.diffuse = {-1, 0.2f, 0.3f};
    first.specular = {0.7f, 0.7f, 0.7f};
    first.shininess = 40;
    first.transparency = 0.25f;
    StandInDaeMaterial& second = model.materials[1];
    second.diffuse = {0.2f, 0.2f, 0.2f};
    second.diffuseTexture = "maps/wall.png";
    second.secondTexture = "light.png";
    model.materialCount = 3;

    VRNewMesh m;
    ASSERT_EQ(m.LoadDAE(Write(model).c_str(), 0x1004), 0);
    ASSERT_EQ(m.MaterialCount(), 3);
    const VRMaterial& a = *m.Material(0);
    EXPECT_EQ(Floats(a.diffuse, a.diffuse + 4), (Floats{0.5f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(Floats(a.ambient, a.ambient + 4), (Floats{0.1f, 0.1f, 0.1f, 1}));
    EXPECT_EQ(Floats(a.specular, a.specular + 4), (Floats{0.7f, 0.7f, 0.7f, 1}));
    EXPECT_EQ(Floats(a.emission, a.emission + 4), (Floats{0, 0, 0, 1}));
    EXPECT_EQ(a.shininess, 40.0f);
    EXPECT_EQ(a.transparency, 0.0f);
    const VRMaterial& b = *m.Material(1);
    EXPECT_EQ(Floats(b.diffuse, b.diffuse + 4), (Floats{1, 1, 1, 1}));
    EXPECT_EQ(b.textureName, "maps/wall.png");
    EXPECT_EQ(b.secondTextureName, "light.png");
    const VRMaterial& c = *m.Material(2);
    EXPECT_EQ(Floats(c.specular, c.specular + 4), (Floats{0.05f, 0.05f, 0.05f, 1}));
    EXPECT_EQ(Subsets(m)[1][4], 2);

    model.materials.clear();
    model.materialCount = kStandInHeld;
    model.meshes[0].subsetMaterials = {0, -1};
    const auto made = Counter("standInDaeMaterialsMade");
    ASSERT_NE(made, nullptr);
    const int32_t madeBefore = made();
    VRNewMesh plain;
    ASSERT_EQ(plain.LoadDAE(Write(model).c_str(), 0x1004), 0);
    EXPECT_EQ(made(), madeBefore + 1);
    ASSERT_EQ(plain.MaterialCount(), 1);
    const VRMaterial& grey = *plain.Material(0);
    for (const float* colour : {grey.ambient, grey.diffuse, grey.specular})
        EXPECT_EQ(Floats(colour, colour + 4), (Floats{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(grey.transparency, 0.0f);
    EXPECT_EQ(Subsets(plain)[1][4], 0);
}

// Whatever the plug-in answers, the mesh holds together: faces naming what
// the mesh does not have are left out (a triangle with the texture face
// drawn with it), runs are held inside the faces, materials and nodes
// outside the model become 0, negative counts count as none.
TEST_F(DaeMeshLoaderTest, ForgedAnswersAreHeldToTheArrays) {
    using Change = std::function<void(StandInDaeModel&)>;
    using Subset = std::array<int32_t, 5>;
    const struct {
        const char* what;
        Change change;
        int32_t triangles, texFaces;
        std::vector<Subset> subsets;
    } cases[] = {
        {"as given", [](StandInDaeModel&) {}, 4, 4, {{0, 4, 0, 4, 0}}},
        {"a triangle naming position 12 of 12", [](StandInDaeModel& m) { m.meshes[0].triangles[5] = 12; }, 3, 3,
         {{0, 3, 0, 3, 0}}},
        {"a negative texture index", [](StandInDaeModel& m) { m.meshes[0].texFaces[6] = -1; }, 3, 3, {{0, 3, 0, 3, 0}}},
        {"a normal index past the normals", [](StandInDaeModel& m) { m.meshes[0].normalFaces[0] = 12; }, 3, 3,
         {{0, 3, 0, 3, 0}}},
        {"a bad texture face drawn with no triangle",
         [](StandInDaeModel& m) {
             m.meshes[0].texFaceRanges = {0, 0};
             m.meshes[0].texFaces[0] = 99;
         },
         4, 3, {{0, 4, 0, 0, 0}}},
        {"runs past the end", [](StandInDaeModel& m) { m.meshes[0].triangleRanges = m.meshes[0].texFaceRanges = {2, 10}; },
         4, 4, {{2, 2, 2, 2, 0}}},
        {"negative runs", [](StandInDaeModel& m) { m.meshes[0].triangleRanges = {-3, -1}; }, 4, 4, {{0, 0, 0, 4, 0}}},
        {"runs for fewer subsets than names", [](StandInDaeModel& m) { m.meshes[0].subsetNames = {"a", "b"}; }, 4, 4,
         {{0, 4, 0, 4, 0}, {0, 0, 0, 0, 0}}},
        {"a subset material past the materials", [](StandInDaeModel& m) { m.meshes[0].subsetMaterials = {2}; }, 4, 4,
         {{0, 4, 0, 4, 0}}},
        {"the second of two materials", [](StandInDaeModel& m) { m.meshes[0].subsetMaterials = {1}; }, 4, 4,
         {{0, 4, 0, 4, 1}}},
        {"fewer positions claimed than the triangles name",
         [](StandInDaeModel& m) { m.meshes[0].counts[kStandInPositions] = 6; }, 2, 2, {{0, 2, 0, 2, 0}}},
        {"normal faces for some triangles only", [](StandInDaeModel& m) { m.meshes[0].normalFaces.resize(6); }, 4, 4,
         {{0, 4, 0, 4, 0}}},
        {"negative counts",
         [](StandInDaeModel& m) {
             m.meshes[0].counts.fill(-5);
             m.materialCount = -2;
         },
         0, 0, {}},
        {"no operations", [](StandInDaeModel& m) { m.noOperations = true; }, 0, 0, {}},
        {"null operations", [](StandInDaeModel& m) { m.missingOperations = ~0u; }, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInDaeMesh mesh = StandInTriangles(4);
        mesh.normals.assign(36, 0);
        mesh.normalFaces = mesh.triangles;
        StandInDaeModel model = OneMesh(mesh);
        model.materials.resize(2);
        c.change(model);
        VRNewMesh m;
        ASSERT_EQ(m.LoadDAE(Write(model).c_str(), 0x1004), 0) << Errors();
        EXPECT_EQ(m.triangleCount, c.triangles);
        EXPECT_EQ(m.textureIndexCount, c.texFaces);
        EXPECT_EQ(Subsets(m), c.subsets);
        for (const int32_t i : m.triangles) EXPECT_TRUE(i >= 0 && i < m.vertexCount);
        for (const int32_t i : m.textureIndexes) EXPECT_TRUE(i >= 0 && i < m.texCoordCount);
        EXPECT_GE(m.MaterialCount(), 1);
    }
    EXPECT_EQ(Errors(), "");
}

// A mesh whose node is outside the model hangs on node 0; nodes whose
// parents are outside the model, or would be their own ancestors, are top
// nodes.
TEST_F(DaeMeshLoaderTest, ForgedNodesAndParentsBecomeNodeZeroAndTopNodes) {
    StandInDaeMesh mesh = StandInTriangles(1);
    mesh.positions = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    StandInDaeModel model = OneMesh(mesh);
    auto moved = [](float x) { return std::array<float, 16>{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; };
    // 0 -> 1 -> 2 -> 0 is a cycle: node 0, its first node, becomes a top
    // node; 3 names a parent outside the model.
    model.nodes = {Node("a", 1, moved(1)), Node("b", 2, moved(10)), Node("c", 0, moved(100)), Node("d", 9, moved(1000))};
    const struct {
        int32_t node;
        float x;
    } cases[] = {{0, 1}, {1, 111}, {2, 101}, {3, 1000}, {4, 1}, {-1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        model.meshes[0].node = c.node;
        VRNewMesh m;
        ASSERT_EQ(m.LoadDAE(Write(model).c_str(), 0x1004), 0);
        EXPECT_EQ(m.positions[0], c.x);
    }
}

// Each failure is one error and -1, the model goes back to the plug-in and
// the mesh keeps what it held.
TEST_F(DaeMeshLoaderTest, FailuresReportOneErrorAndKeepTheMesh) {
    VRNewMesh m;
    ASSERT_EQ(m.LoadDAE(Write(OneMesh(StandInTriangles(2)), "good.dae").c_str(), 0x1004), 0);
    StandInDaeModel none;
    none.none = true;
    StandInDaeModel noNodes = OneMesh(StandInTriangles(1));
    noNodes.nodes.clear();
    StandInDaeModel noMeshes = OneMesh(StandInTriangles(1));
    noMeshes.meshes.clear();
    StandInDaeModel negative = OneMesh(StandInTriangles(1));
    negative.nodeCount = -1;
    StandInDaeModel tooLarge = OneMesh(StandInTriangles(1));
    tooLarge.tooLarge = true;
    std::filesystem::create_directory(scratch.Path() + "folder.dae");
    // The plug-in reads the file itself: it never gets one the scripts
    // may not read (a FIFO with no writer would block it).
    ASSERT_EQ(mkfifo(scratch.Make("fifo.dae").c_str(), 0600), 0);
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"missing.dae", "VRNewMesh - File not found:  missing.dae\n"},
        {Write(none, "none.dae"), "VRNewMesh - File not found:  none.dae\n"},
        {Write(noNodes, "nonodes.dae"), "VRNewMesh - Error while loading file:  nonodes.dae\n"},
        {Write(noMeshes, "nomeshes.dae"), "VRNewMesh - Error while loading file:  nomeshes.dae\n"},
        {Write(negative, "negative.dae"), "VRNewMesh - Error while loading file:  negative.dae\n"},
        {Write(tooLarge, "large.dae"), "VRNewMesh - Model too large for its file:  large.dae\n"},
        {"folder.dae", "VRNewMesh: File refused:"},
        {"fifo.dae", "VRNewMesh: File refused:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        EXPECT_EQ(m.LoadDAE(c.name.c_str(), 0x1004), -1);
        EXPECT_EQ(Errors().substr(0, c.error.size()), c.error);
        EXPECT_EQ(std::count(Errors().begin(), Errors().end(), '\n'), 1);
        EXPECT_EQ(m.triangleCount, 2);
    }
}

// The loaders use the engine's own module only: a good one in the module
// folder (where a script's downloads land) or in the base folder (beside a
// script) is never loaded, and the load reports the module missing, as the
// test program's folder holds none. Modules that cannot be used are
// reported without detail and tried again at the next load. The module
// stays loaded, so this runs in a process of its own.
TEST_F(DaeModuleLoading, OnlyTheEnginesFolderIsSearchedAndAModuleThatCannotBeUsedIsReported) {
    const std::string model = Write(OneMesh(StandInTriangles(1)));
    const std::string besideScript = scratch.Path() + DAE_PLUGIN_FILE_NAME;
    std::filesystem::copy_file(StandInDaeFolder() + DAE_PLUGIN_FILE_NAME, besideScript);
    ForkedChild child([&](const ForkedChild::Channel&) {
        int failures = 0;
        auto expect = [&](bool ok) { failures += ok ? 0 : 1; };
        SetModuleDirectory(StandInDaeFolder().c_str());
        VRNewMesh notFound;
        expect(notFound.LoadDAE(model.c_str(), 0x1004) == -1);
        expect(Errors() == std::string(kDaePluginLoadError) + " \n");
        expect(!SharedLibrary::IsLoaded(besideScript) && !Counter("standInDaeLive"));
        SetModuleDirectory("");
        for (const char* variant : {"oldabi", "nodelete", "missing"}) {
            Errors().clear();
            expect(LoadDaePluginFrom(StandInDaeFolder(variant)) == nullptr);
            expect(Errors() == std::string(kDaePluginLoadError) + " \n");
        }
        expect(LoadDaePluginFrom(StandInDaeFolder()) != nullptr);
        VRNewMesh loaded;
        expect(loaded.LoadDAE(model.c_str(), 0x1004) == 0 && loaded.triangleCount == 1);
        return failures;
    });
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace QEM_UNITY_ID
}  // namespace
