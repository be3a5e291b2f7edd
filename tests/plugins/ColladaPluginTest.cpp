// The COLLADA plug-in as the engine meets it: loaded with dlopen, asked
// through its exports and its table of operations. Every model a test
// loads is first walked whole (every operation on every node, mesh, subset
// and material, and on the ones just outside) for broken promises.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "meshes/formats/DaePlugin.h"
#include "plugins/collada/ReaderProtocol.h"
#include "support/ChildProcesses.h"
#include "support/ColladaDocuments.h"
#include "support/DaeModelWalk.h"
#include "support/ScratchFolder.h"

namespace {

using namespace qemtest::collada;
using qemtest::DaeMeshView;
using qemtest::ReadDaeMesh;

struct Plugin {
    void* handle = nullptr;
    DaeCreateDataFunction createData = nullptr;
    DaeDeleteDataFunction deleteData = nullptr;
    DaeCreateMaterialFunction createMaterial = nullptr;
    DaeDeleteMaterialFunction deleteMaterial = nullptr;
    DaeAbiVersionFunction abiVersion = nullptr;
};

// Loaded once for the program, as the engine keeps it.
const Plugin& ThePlugin() {
    static const Plugin plugin = [] {
        Plugin p;
        p.handle = dlopen(QEM_COLLADA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!p.handle) return p;
        p.createData = reinterpret_cast<DaeCreateDataFunction>(dlsym(p.handle, "createDAEData"));
        p.deleteData = reinterpret_cast<DaeDeleteDataFunction>(dlsym(p.handle, "deleteDAEData"));
        p.createMaterial = reinterpret_cast<DaeCreateMaterialFunction>(dlsym(p.handle, "createDAEMaterial"));
        p.deleteMaterial = reinterpret_cast<DaeDeleteMaterialFunction>(dlsym(p.handle, "deleteDAEMaterial"));
        p.abiVersion = reinterpret_cast<DaeAbiVersionFunction>(dlsym(p.handle, "daePluginAbiVersion"));
        return p;
    }();
    return plugin;
}

// (x, y) area of a triangle, signed by its turn.
double SignedArea(const float* a, const float* b, const float* c) {
    return 0.5 * ((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(c[0]) - a[0]) * (double(b[1]) - a[1]));
}

const float* Position(const DaeMeshView& mesh, int32_t index) {
    return &mesh.positions[static_cast<size_t>(index) * 3];
}

class ColladaPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ThePlugin().handle, nullptr) << dlerror();
    }

    void TearDown() override {
        for (DaeModel* m : m_models) ThePlugin().deleteData(m);
    }

    // The document written to `name` in a scratch folder, loaded; null
    // when the plug-in answers none. Freed at the end of the test.
    const DaeModel* Load(const std::string& document, const std::string& name = "model.dae") {
        const std::string path = m_folder.Make(name);
        std::ofstream(path, std::ios::binary) << document;
        return LoadPath(path);
    }

    const DaeModel* LoadPath(const std::string& path) {
        DaeModel* model = ThePlugin().createData(path.c_str());
        if (!model) return nullptr;
        m_models.push_back(model);
        EXPECT_EQ(qemtest::DaeModelFault(*model, ThePlugin().deleteMaterial), "");
        return model;
    }

    static std::vector<std::string> NodeNames(const DaeModel& model) {
        std::vector<std::string> names;
        for (int32_t n = 0; n < model.nodeCount; ++n) names.emplace_back(model.operations->GetNodeName(&model, n));
        return names;
    }

    static std::vector<float> NodeMatrix(const DaeModel& model, int32_t node) {
        std::vector<float> m(16);
        EXPECT_EQ(model.operations->GetNodeMatrix(&model, node, m.data()), 1);
        return m;
    }

    // The material record's fields, freed at once.
    static DaeMaterialInfo MaterialValues(const DaeModel& model, int32_t material, std::string* diffuseTexture = nullptr,
                                          std::string* secondTexture = nullptr) {
        DaeMaterialInfo* record = model.operations->GetMaterial(&model, material);
        EXPECT_NE(record, nullptr);
        if (!record) return {};
        DaeMaterialInfo values = *record;
        if (diffuseTexture) *diffuseTexture = record->diffuseTexture ? record->diffuseTexture : "(none)";
        if (secondTexture) *secondTexture = record->secondTexture ? record->secondTexture : "(none)";
        ThePlugin().deleteMaterial(record);
        values.diffuseTexture = values.secondTexture = nullptr;
        return values;
    }

    qemtest::ScratchFolder m_folder;
    std::vector<DaeModel*> m_models;
};

TEST_F(ColladaPlugin, ExportsItsInterfaceFromBesideTheEngineLibrary) {
    const Plugin& p = ThePlugin();
    ASSERT_TRUE(p.createData && p.deleteData && p.createMaterial && p.deleteMaterial && p.abiVersion);
    EXPECT_EQ(p.abiVersion(), DAE_PLUGIN_ABI_VERSION);
    const std::filesystem::path module(QEM_COLLADA_PLUGIN);
    EXPECT_EQ(module.filename(), DAE_PLUGIN_FILE_NAME);
    EXPECT_EQ(module.parent_path(), std::filesystem::path(QEM_ENGINE_LIBRARY).parent_path());

    // A record made for the engine has nothing given.
    DaeMaterialInfo* blank = p.createMaterial();
    ASSERT_NE(blank, nullptr);
    for (const float* colour : {blank->ambient, blank->diffuse, blank->emission, blank->specular})
        EXPECT_EQ(std::vector<float>(colour, colour + 3), std::vector<float>(3, DAE_NOT_GIVEN));
    EXPECT_EQ(blank->shininess, DAE_NOT_GIVEN);
    EXPECT_EQ(blank->transparency, 0.0f);
    EXPECT_EQ(blank->diffuseTexture, nullptr);
    EXPECT_EQ(blank->secondTexture, nullptr);
    p.deleteMaterial(blank);
    p.deleteMaterial(nullptr);
    p.deleteData(nullptr);
}

TEST_F(ColladaPlugin, YUpTriangulatedCubeIsOneNodeWithTwelveTriangles) {
    const DaeModel* model = Load(TriangulatedCube());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->upAxis, DAE_UP_Y);
    ASSERT_EQ(model->nodeCount, 1);
    EXPECT_EQ(model->parents[0], -1);
    EXPECT_EQ(NodeNames(*model), std::vector<std::string>{"Cube"});
    ASSERT_EQ(model->meshCount, 1);
    EXPECT_EQ(model->meshNodes[0], 0);

    const DaeMeshView mesh = ReadDaeMesh(*model, 0);
    EXPECT_EQ(mesh.triangles.size(), 12u * 3);
    EXPECT_EQ(mesh.subsetNames, std::vector<std::string>{"Wood"});
    EXPECT_EQ(mesh.triangleRanges, (std::vector<int32_t>{0, 12}));
    EXPECT_EQ(mesh.texFaces, mesh.triangles);
    EXPECT_EQ(mesh.texFaceRanges, mesh.triangleRanges);
    EXPECT_EQ(mesh.texCoords.size() / 2, mesh.positions.size() / 3);
    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
    EXPECT_TRUE(mesh.normalFaces.empty());
    // Corners as written: the file's centimetres are not turned into metres.
    for (const float c : mesh.positions) EXPECT_EQ(std::fabs(c), 1.0f);
    // Each triangle's normals are its face's: one axis, unit length.
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const float* n = &mesh.normals[static_cast<size_t>(mesh.triangles[t]) * 3];
        EXPECT_EQ(std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]), 1.0f);
    }
    // The node's matrix row by row, as written.
    EXPECT_EQ(NodeMatrix(*model, 0), (std::vector<float>{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}));

    ASSERT_EQ(model->materialCount, 1);
    EXPECT_EQ(mesh.subsetMaterials, std::vector<int32_t>{0});
    const DaeMaterialInfo wood = MaterialValues(*model, 0);
    EXPECT_EQ(std::vector<float>(wood.diffuse, wood.diffuse + 3), (std::vector<float>{0.8f, 0.6f, 0.4f}));
    EXPECT_EQ(wood.shininess, 50.0f);
    EXPECT_EQ(wood.transparency, 0.0f);
}

TEST_F(ColladaPlugin, ZUpCubeOfTriangleStripsKeepsItsTrianglesAndDropsLines) {
    const DaeModel* model = Load(StripCube());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->upAxis, DAE_UP_Z);
    EXPECT_EQ(NodeNames(*model), (std::vector<std::string>{"Strips", "Edges"}));
    // The lines-only node is a node without a mesh.
    ASSERT_EQ(model->meshCount, 1);
    EXPECT_EQ(model->meshNodes[0], 0);
    const DaeMeshView mesh = ReadDaeMesh(*model, 0);
    ASSERT_EQ(mesh.triangles.size(), 12u * 3);
    EXPECT_EQ(mesh.subsetNames.size(), 1u);
    EXPECT_TRUE(mesh.texCoords.empty());
    EXPECT_TRUE(mesh.texFaces.empty());
    EXPECT_EQ(mesh.texFaceRanges, (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(mesh.normals.empty());
    // Not turned to Y up: the strips still cover the six faces of the
    // cube, 4 square units each, two triangles a face.
    double area = 0;
    for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
        const float* a = Position(mesh, mesh.triangles[t]);
        const float* b = Position(mesh, mesh.triangles[t + 1]);
        const float* c = Position(mesh, mesh.triangles[t + 2]);
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    EXPECT_NEAR(area, 24.0, 1e-5);
}

TEST_F(ColladaPlugin, ConcavePolygonOfNCornersBecomesNMinusTwoTrianglesInsideIt) {
    const struct {
        int corners;
        const char* element;
    } cases[] = {{6, "polylist"}, {8, "polygons"}, {16, "polylist"}, {30, "polygons"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.corners) + " corners, " + c.element);
        const DaeModel* model = Load(ConcavePolygon(c.corners, c.element));
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->meshCount, 1);
        const DaeMeshView mesh = ReadDaeMesh(*model, 0);
        ASSERT_EQ(mesh.triangles.size(), static_cast<size_t>(c.corners - 2) * 3);
        // Triangles that all turn the polygon's way and add up to its area
        // cover it without overlap.
        const std::vector<float> star = StarCorners(c.corners);
        double polygonArea = 0;
        for (int i = 0; i < c.corners; ++i) {
            const int j = (i + 1) % c.corners;
            polygonArea += 0.5 * (double(star[2 * i]) * star[2 * j + 1] - double(star[2 * j]) * star[2 * i + 1]);
        }
        double area = 0;
        for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
            const double a = SignedArea(Position(mesh, mesh.triangles[t]), Position(mesh, mesh.triangles[t + 1]),
                                        Position(mesh, mesh.triangles[t + 2]));
            EXPECT_GT(a * polygonArea, 0) << "triangle " << t / 3;
            area += a;
        }
        EXPECT_NEAR(area, polygonArea, 1e-4);
    }
}

TEST_F(ColladaPlugin, NestedNodesComeDepthFirstWithTheirParentsAndNames) {
    const DaeModel* model = Load(NestedNodes());
    ASSERT_NE(model, nullptr);
    // The name attribute, else the id, else nothing.
    EXPECT_EQ(NodeNames(*model), (std::vector<std::string>{"Root", "middle", "Leaf", "", "Side"}));
    ASSERT_EQ(model->nodeCount, 5);
    EXPECT_EQ(std::vector<int32_t>(model->parents, model->parents + 5), (std::vector<int32_t>{-1, 0, 1, 1, -1}));
    ASSERT_EQ(model->meshCount, 2);
    EXPECT_EQ(std::vector<int32_t>(model->meshNodes, model->meshNodes + 2), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(NodeMatrix(*model, 4), (std::vector<float>{1, 0, 0, 0, 0, 0, -1, 4, 0, 1, 0, 0, 0, 0, 0, 1}));

    // The same transforms as position, rotation and scale.
    const DaeModelOps& ops = *model->operations;
    float position[3], scale[3], rotation[12];
    EXPECT_EQ(ops.GetNodePosition(model, 0, position), 1);
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(ops.GetNodeScale(model, 2, scale), 1);
    EXPECT_EQ(std::vector<float>(scale, scale + 3), (std::vector<float>{2, 2, 2}));
    const struct {
        int32_t node;
        float angle, x, y, z;
    } rotations[] = {{0, 0, 1, 0, 0}, {1, 90, 0, 0, 1}, {2, 0, 1, 0, 0}, {4, 90, 1, 0, 0}};
    for (const auto& r : rotations) {
        SCOPED_TRACE("node " + std::to_string(r.node));
        const int32_t kind = ops.GetNodeRotationKind(model, r.node);
        ASSERT_NE(kind, DAE_ROTATION_THREE_AXES);
        EXPECT_EQ(ops.GetNodeRotation(model, r.node, kind, rotation), 1);
        const float expected[4] = {r.angle, r.x, r.y, r.z};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(rotation[k], expected[k], 1e-4) << k;
    }
    // Asked for three rotations: the node's in radians, then two of none.
    ops.GetNodeRotation(model, 1, DAE_ROTATION_THREE_AXES, rotation);
    const float three[12] = {0, 0, 1, 1.5707963f, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(rotation[k], three[k], 1e-4) << k;
}

TEST_F(ColladaPlugin, NodeWithTwoMaterialsIsOneMeshOfTwoSubsets) {
    const DaeModel* model = Load(TwoMaterialNode());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshCount, 1);
    const DaeMeshView mesh = ReadDaeMesh(*model, 0);
    EXPECT_EQ(mesh.subsetNames, (std::vector<std::string>{"Red", "Blue"}));
    EXPECT_EQ(mesh.triangleRanges, (std::vector<int32_t>{0, 2, 2, 4}));
    EXPECT_EQ(mesh.triangles.size(), 6u * 3);
    // Each subset's triangles index its own corners: the second subset's
    // start after the first's.
    for (size_t t = 0; t < 6; ++t) EXPECT_LT(mesh.triangles[t], mesh.triangles[6]);
    ASSERT_EQ(mesh.subsetMaterials.size(), 2u);
    const DaeMaterialInfo red = MaterialValues(*model, mesh.subsetMaterials[0]);
    const DaeMaterialInfo blue = MaterialValues(*model, mesh.subsetMaterials[1]);
    EXPECT_EQ(std::vector<float>(red.diffuse, red.diffuse + 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(std::vector<float>(blue.diffuse, blue.diffuse + 3), (std::vector<float>{0, 0, 1}));
}

TEST_F(ColladaPlugin, TexturedModelNamesItsImagesAsWritten) {
    const struct {
        const char* written;
        const char* light;
    } cases[] = {{"textures/brick.png", "light.tga"}, {"Brick_02.JPG", "maps/shadow_map.bmp"},
                 {"../shared/stone.tga", "lightmaps/wall-light.png"}, {"..\\maps\\Wall.BMP", "C:\\maps\\light.tga"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const DaeModel* model = Load(TexturedQuad(c.written, c.light));
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->materialCount, 1);
        std::string diffuse, second;
        const DaeMaterialInfo brick = MaterialValues(*model, 0, &diffuse, &second);
        EXPECT_EQ(diffuse, c.written);
        EXPECT_EQ(second, c.light);
        EXPECT_EQ(std::vector<float>(brick.emission, brick.emission + 3), (std::vector<float>{0.1f, 0.2f, 0.3f}));
        EXPECT_EQ(std::vector<float>(brick.specular, brick.specular + 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));
        EXPECT_EQ(brick.shininess, 32.0f);
        EXPECT_FLOAT_EQ(brick.transparency, 0.25f);
        ASSERT_EQ(model->meshCount, 1);
        const DaeMeshView mesh = ReadDaeMesh(*model, 0);
        EXPECT_EQ(mesh.subsetNames, std::vector<std::string>{"Brick"});
        // The quad's corners keep their texture coordinates.
        ASSERT_EQ(mesh.texCoords.size() / 2, mesh.positions.size() / 3);
        for (size_t v = 0; v < mesh.positions.size() / 3; ++v) {
            EXPECT_EQ(mesh.texCoords[2 * v], mesh.positions[3 * v]);
            EXPECT_EQ(mesh.texCoords[2 * v + 1], mesh.positions[3 * v + 1]);
        }
    }
}

// The transparency each material record gives: the effect's transparent
// colour and transparency read in its opaque mode, where a transparency of
// 0 never leaves a material invisible (exporters write it for opaque).
TEST_F(ColladaPlugin, TransparencyFollowsTheOpaqueModeAndZeroIsNeverInvisible) {
    auto elements = [](const char* mode, const char* colour, const char* transparency) {
        std::string text;
        if (mode) text += std::string("<transparent opaque=\"") + mode + "\"><color>" + colour + "</color></transparent>";
        if (transparency) text += std::string("<transparency><float>") + transparency + "</float></transparency>";
        return text;
    };
    const struct {
        const char* name;
        std::string elements;
        float transparency;
    } cases[] = {
        {"Inverted", elements("A_ONE", "1 1 1 1", "0"), 0.0f},
        {"InvertedAlone", elements(nullptr, nullptr, "0.0"), 0.0f},
        {"RgbOneAtZero", elements("RGB_ONE", "1 1 1 1", "0"), 0.0f},
        {"Opaque", elements("A_ONE", "1 1 1 1", "1"), 0.0f},
        {"HalfOfHalf", elements("A_ONE", "1 1 1 0.5", "0.5"), 0.75f},
        {"QuarterAlone", elements(nullptr, nullptr, "0.25"), 0.75f},
        {"GreyRgbZero", elements("RGB_ZERO", "0.5 0.5 0.5 1", "0.5"), 0.25f},
        {"RgbZeroAtZero", elements("RGB_ZERO", "1 1 1 1", "0"), 0.0f},
        {"AZero", elements("A_ZERO", "0 0 0 0.5", "0.5"), 0.25f},
        {"ClearColour", elements("A_ONE", "1 1 1 0", "1"), 1.0f},
        {"Outside", elements("A_ONE", "1 1 1 1", "1.5"), 0.0f},
        {"None", "", 0.0f},
        // The second of a name is the one assimp calls "Glass 1".
        {"Glass", elements("A_ONE", "1 1 1 1", "0.5"), 0.5f},
        {"Glass", elements("A_ONE", "1 1 1 1", "0"), 0.0f},
    };
    std::vector<TransparencyCase> materials;
    for (const auto& c : cases) materials.push_back({c.name, c.elements});
    const DaeModel* model = Load(TransparencyMaterials(materials));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshCount, int32_t(std::size(cases)));
    for (int32_t k = 0; k < model->meshCount; ++k) {
        SCOPED_TRACE(cases[k].name + std::string(" ") + cases[k].elements);
        const int32_t material = model->operations->GetSubsetMaterial(model, k, 0);
        ASSERT_GE(material, 0);
        EXPECT_NEAR(MaterialValues(*model, material).transparency, cases[k].transparency, 1e-6f);
    }
}

TEST_F(ColladaPlugin, SceneOfCamerasAndLightsHasNodesAndNoMeshes) {
    const DaeModel* model = Load(CamerasOnly());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(NodeNames(*model), (std::vector<std::string>{"Camera", "Lamp"}));
    EXPECT_EQ(model->meshCount, 0);
    EXPECT_EQ(model->upAxis, DAE_UP_Z);
}

TEST_F(ColladaPlugin, SkinnedMeshKeepsThePositionsOfItsGeometry) {
    const DaeModel* model = Load(SkinnedQuad());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshCount, 1);
    EXPECT_EQ(model->operations->GetNodeName(model, model->meshNodes[0]), std::string("Skinned"));
    const DaeMeshView mesh = ReadDaeMesh(*model, 0);
    ASSERT_FALSE(mesh.positions.empty());
    for (size_t v = 0; v < mesh.positions.size(); v += 3) {
        EXPECT_GE(mesh.positions[v], 0.0f);
        EXPECT_LE(mesh.positions[v], 1.0f);
    }
}

TEST_F(ColladaPlugin, UpAxisComesFromTheAssetBlock) {
    const struct {
        const char* written;
        int32_t code;
    } cases[] = {{"X_UP", DAE_UP_X}, {"Y_UP", DAE_UP_Y}, {"Z_UP", DAE_UP_Z}, {"", DAE_UP_Y}, {"\n  Z_UP  \n", DAE_UP_Z}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const DaeModel* model = Load(TriangulatedCube(c.written));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->upAxis, c.code);
        // Coordinates are never turned.
        EXPECT_EQ(NodeMatrix(*model, 0), (std::vector<float>{1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}));
    }
}

TEST_F(ColladaPlugin, AnswersNoneForAMissingFileOrOneThatIsNotCollada) {
    EXPECT_EQ(LoadPath(m_folder.Path() + "missing.dae"), nullptr);
    EXPECT_EQ(LoadPath(m_folder.Make("folder.dae/")), nullptr);
    // Only regular files, and none past the size limit: a FIFO with no
    // writer is not waited for, a device not read.
    const std::string fifo = m_folder.Make("fifo.dae");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadPath(fifo), nullptr);
    EXPECT_EQ(LoadPath("/dev/zero"), nullptr);
    const std::string huge = m_folder.Make("huge.dae");
    std::ofstream(huge, std::ios::binary) << TriangulatedCube();
    std::filesystem::resize_file(huge, (uint64_t{256} << 20) + 1);
    EXPECT_EQ(LoadPath(huge), nullptr);
    const char* const others[] = {
        "",
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
        "<?xml version=\"1.0\"?><X3D><Scene><Shape/></Scene></X3D>",
        "<?xml version=\"1.0\"?><collada version=\"1.4.1\"><asset/></collada>",
        "<!-- <COLLADA> --><scene/>",
        "PK\x03\x04 not a document",
    };
    for (const char* other : others) {
        SCOPED_TRACE(other);
        EXPECT_EQ(Load(other), nullptr);
    }
}

TEST_F(ColladaPlugin, ColladaDocumentThatCannotBeUsedGivesAModelWithNothingInIt) {
    const std::string cube = TriangulatedCube("Z_UP");
    const std::string cases[] = {
        cube.substr(0, cube.size() / 2),
        "<COLLADA version=\"1.4.1\"/>",
        "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_geometries/></COLLADA>",
        "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_visual_scenes><visual_scene id=\"s\">"
        "<node><instance_geometry url=\"#nowhere\"/></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>",
    };
    for (const std::string& broken : cases) {
        SCOPED_TRACE(broken.substr(0, 80));
        const DaeModel* model = Load(broken);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->meshCount, 0);
    }
}

TEST_F(ColladaPlugin, DocumentThatBreaksTheReaderEndsNothingButTheRead) {
    for (const std::string& crashing : ReaderCrashingDocuments()) {
        const DaeModel* model = Load(crashing);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nodeCount, 0);
        EXPECT_EQ(model->meshCount, 0);
        EXPECT_EQ(model->upAxis, DAE_UP_Y);
    }
    // And the next document reads as ever.
    const DaeModel* cube = Load(TriangulatedCube());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->meshCount, 1);
}

// The plug-in's reader processes: children of this process started from
// the reader executable.
std::vector<pid_t> ReaderProcesses() { return qemtest::ChildProcesses(getpid(), "QemColladaReader"); }

// Whether the child has ended, every thread of it, and waits to be reaped
// (it is not reaped here).
bool HasEnded(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// One reader reads document after document; one that ends (killed, or
// broken by a document) is started again for the next.
TEST_F(ColladaPlugin, OneReaderProcessReadsEveryDocumentAndIsStartedAgainAfterItEnds) {
    ASSERT_NE(Load(TriangulatedCube()), nullptr);
    const std::vector<pid_t> first = ReaderProcesses();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_NE(Load(NestedNodes()), nullptr);
    EXPECT_EQ(ReaderProcesses(), first);

    // Killed between documents (and dead before the next one comes, so
    // that the plug-in can tell; a process that is still ending may still
    // take the document and then break off).
    ASSERT_EQ(kill(first[0], SIGKILL), 0);
    for (int i = 0; i < 3000 && !HasEnded(first[0]); ++i) usleep(10000);
    const DaeModel* cube = Load(TriangulatedCube());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->meshCount, 1);
    const std::vector<pid_t> second = ReaderProcesses();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);

    // A document that assimp cannot survive ends the reader that read it.
    const std::string breaking = ReaderCrashingDocuments()[1];
    const DaeModel* broken = Load(breaking);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->meshCount, 0);
    EXPECT_TRUE(ReaderProcesses().empty());
    const DaeModel* again = Load(TriangulatedCube());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->meshCount, 1);
    EXPECT_EQ(ReaderProcesses().size(), 1u);
}

// A reader that a thread started is not ended when that thread ends: the
// documents after it, from any thread, are read by it.
TEST_F(ColladaPlugin, ReaderStartedByAThreadThatEndedReadsOn) {
    std::thread([this] { EXPECT_NE(Load(TriangulatedCube()), nullptr); }).join();
    const std::vector<pid_t> first = ReaderProcesses();
    ASSERT_EQ(first.size(), 1u);
    const DaeModel* cube = Load(TriangulatedCube());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->meshCount, 1);
    EXPECT_EQ(ReaderProcesses(), first);
}

TEST_F(ColladaPlugin, FileIsReadAsColladaWhateverItsName) {
    for (const char* name : {"model.xml", "model.obj", "MODEL.DAE", "model"}) {
        SCOPED_TRACE(name);
        const DaeModel* model = Load(TriangulatedCube(), name);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->meshCount, 1);
    }
}

TEST_F(ColladaPlugin, DocumentsAsExportersWriteThemAreRead) {
    const std::string cube = TriangulatedCube();
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
        return text;
    };
    const struct {
        const char* what;
        std::string document;
        const char* name;
    } cases[] = {
        {"byte order mark", "\xEF\xBB\xBF" + cube, "Cube"},
        {"CR LF line ends", replaced(cube, "\n", "\r\n"), "Cube"},
        {"a Windows-1252 name in a UTF-8 document", replaced(cube, "name=\"Cube\"", "name=\"W\xFCrfel\""), "W\xFCrfel"},
        {"a comment and a document type first",
         replaced(cube, "<COLLADA ", "<!-- exported -->\n<!DOCTYPE COLLADA>\n<COLLADA "), "Cube"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DaeModel* model = Load(c.document);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->meshCount, 1);
        EXPECT_EQ(ReadDaeMesh(*model, 0).triangles.size(), 12u * 3);
        EXPECT_EQ(NodeNames(*model), std::vector<std::string>{c.name});
    }
}

// Instances multiply a model: one within the bound of its document gives
// every instance as a mesh, all answering one geometry held once; one past
// it is refused (the nodes alone past it, before assimp makes them).
TEST_F(ColladaPlugin, InstancedModelIsReadWithinItsDocumentsBoundAndRefusedPastIt) {
    const struct {
        const char* what;
        std::string document;
        int32_t meshes;  // -1: refused
        size_t triangles;
    } cases[] = {
        {"64 instances of 1000 triangles", InstancedGrid(6), 64, 1000},
        {"many one-triangle nodes", TriangleNodes(kManyNodes), kManyNodes, 1},
        {"2048 instances of 1000 triangles", InstancedGrid(11), -1, 0},
        {"4096 instances of 1000 triangles", InstancedGrid(12), -1, 0},
        {"2^30 instances", InstancedGrid(30), -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DaeModel* model = Load(c.document);
        ASSERT_NE(model, nullptr);
        if (c.meshes < 0) {
            EXPECT_EQ(model->tooLarge, 1);
            EXPECT_EQ(model->nodeCount, 0);
            EXPECT_EQ(model->meshCount, 0);
            continue;
        }
        EXPECT_EQ(model->tooLarge, 0);
        ASSERT_EQ(model->meshCount, c.meshes);
        const DaeModelOps& ops = *model->operations;
        int32_t count = 0;
        const float* shared = ops.GetPositions(model, 0, &count);
        for (int32_t k = 0; k < model->meshCount; ++k) {
            int32_t triangles = 0;
            ops.GetTriangles(model, k, &triangles);
            ASSERT_EQ(size_t(triangles), c.triangles) << k;
            ASSERT_EQ(ops.GetPositions(model, k, &count), shared) << k;
        }
    }
}

// A node that instances itself, directly or through another, is never
// followed.
TEST_F(ColladaPlugin, NodesThatInstanceThemselvesGiveAModelWithNothingInIt) {
    const std::string tri = Geometry("tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, "",
                                     "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-vertices\" "
                                     "offset=\"0\"/><p>0 1 2</p></triangles>");
    const char* const cycles[] = {
        "<library_nodes><node id=\"a\"><instance_geometry url=\"#tri\"/><instance_node url=\"#a\"/></node>"
        "</library_nodes>",
        "<library_nodes><node id=\"a\"><instance_node url=\"#b\"/></node><node id=\"b\">"
        "<instance_geometry url=\"#tri\"/><node><instance_node url=\"#a\"/></node></node></library_nodes>",
    };
    for (const char* cycle : cycles) {
        SCOPED_TRACE(cycle);
        const DaeModel* model =
            Load(Document("Y_UP", Geometries(tri) + cycle, "<node id=\"top\"><instance_node url=\"#a\"/></node>"));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->meshCount, 0);
        EXPECT_EQ(model->tooLarge, 0);
    }
    // The reader lives on.
    EXPECT_EQ(ReaderProcesses().size(), 1u);
}

// A skin whose weights reach past its vertices or its sources is refused
// before assimp reads it (the reader lives on); one as exporters write it
// keeps its mesh.
TEST_F(ColladaPlugin, SkinThatReachesPastItsVerticesOrSourcesGivesAModelWithNothingInIt) {
    for (const DocumentCase& c : MismatchedSkins()) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Load(SkinnedQuad()), nullptr);
        const std::vector<pid_t> reader = ReaderProcesses();
        ASSERT_EQ(reader.size(), 1u);
        const DaeModel* model = Load(c.document);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nodeCount, 0);
        EXPECT_EQ(model->meshCount, 0);
        EXPECT_EQ(ReaderProcesses(), reader);
    }
    for (const DocumentCase& c : SkinVariants()) {
        SCOPED_TRACE(c.what);
        const DaeModel* model = Load(c.document);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->meshCount, 1);
    }
}

TEST_F(ColladaPlugin, GeometryOnTwoNodesIsAMeshOnEach) {
    const std::string tri = Geometry("tri", {0, 0, 0, 1, 0, 0, 0, 1, 0}, "",
                                     "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#tri-vertices\" "
                                     "offset=\"0\"/><p>0 1 2</p></triangles>");
    const DaeModel* model = Load(Document("Y_UP", Geometries(tri),
                                          GeometryNode("name=\"A\"", "", "tri") + GeometryNode("name=\"B\"", "", "tri")));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->meshCount, 2);
    EXPECT_EQ(std::vector<int32_t>(model->meshNodes, model->meshNodes + 2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ReadDaeMesh(*model, 0).positions, ReadDaeMesh(*model, 1).positions);
}

}  // namespace

namespace {

// Resident memory of this process, and its peak since the last ResetPeak,
// in bytes.
uint64_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::strlen(field), field) == 0 && line[std::strlen(field)] == ':')
            return std::stoull(line.substr(std::strlen(field) + 1)) * 1024;
    return 0;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

// A reader that forges its replies to a 120-byte document (one taken over
// by its document could): the plug-in, a copy beside the stand-in reader,
// trusts neither the size of the reply nor the counts in it. It grows by at
// most 200 MB, and the load fails: a model with nothing in it, marked too
// large when the reply passes what the document allows.
TEST(ColladaPluginReply, ForgedRepliesNeverCostMoreThanTheDocumentAllows) {
    qemtest::ScratchFolder folder;
    namespace fs = std::filesystem;
    // Copies: a link to the plug-in already loaded would give that one.
    fs::copy_file(QEM_COLLADA_PLUGIN, folder.Path() + "QemCollada.dll");
    fs::copy_file(QEM_FORGED_COLLADA_READER, folder.Path() + "QemColladaReader");
    void* handle = dlopen((folder.Path() + "QemCollada.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto create = reinterpret_cast<DaeCreateDataFunction>(dlsym(handle, "createDAEData"));
    const auto remove = reinterpret_cast<DaeDeleteDataFunction>(dlsym(handle, "deleteDAEData"));
    ASSERT_TRUE(create && remove);

    const uint64_t budget = ReplyBudget(120);
    const uint64_t stream = uint64_t{32} << 20;
    const struct {
        const char* what;
        std::string reply;
        int32_t tooLarge;
    } cases[] = {
        {"the largest size taken, of zeros", "zeros " + std::to_string(budget), 0},
        {"a byte more", "zeros " + std::to_string(budget + 1), 1},
        {"the largest size the reader may hold, of zeros", "zeros " + std::to_string(ReaderMemory(120)), 1},
        {"empty geometries counted at 8 bytes each", "geometries " + std::to_string(stream / 8), 0},
        {"empty geometries counted at the bytes they take", "geometries " + std::to_string(stream / 64), 1},
    };
    constexpr uint64_t kMostGrowth = uint64_t{200} << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string document = c.reply;
        document.resize(120, ' ');
        const std::string path = folder.Path() + "model.dae";
        std::ofstream(path, std::ios::binary) << document;
        ResetPeak();
        const uint64_t before = StatusBytes("VmRSS");
        DaeModel* model = create(path.c_str());
        const uint64_t peak = StatusBytes("VmHWM");
        EXPECT_LE(peak - std::min(peak, before), kMostGrowth) << (peak - before) / 1000000 << " MB";
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nodeCount, 0);
        EXPECT_EQ(model->meshCount, 0);
        EXPECT_EQ(model->tooLarge, c.tooLarge);
        remove(model);
    }
}
