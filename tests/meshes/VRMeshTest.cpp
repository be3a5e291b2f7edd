// The older mesh loaded from RTG files written by the tests: what the reader
// makes of objects, polygons, materials and texture coordinates, the reader
// chosen by the name and its errors, bad input, the queue of deferred loads,
// and the queries and transforms that need no GL.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meshes/MeshLoader.h"
#include "meshes/VRMesh.h"
#include "scene/EngineServices.h"
#include "scene/VRObj.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using qemtest::ScratchFolder;

namespace {

// Loads RTG and other mesh files written into a scratch folder, and checks the geometry,
// materials, subsets, bounds and errors that the loader leaves in VRMesh. The fixture routes
// engine errors and warnings into these two lists, cleared in SetUp, and points the base directory
// at the folder. TearDown drains queued loads before it removes the handlers. Load writes a file
// and builds a VRMesh from its name, so each test states its input as text and then inspects the
// result, including collisions, normalising and the queue of deferred loads.
std::vector<std::string> errors, warnings;
int CaptureError(const char* text) {
    errors.push_back(text);
    return 0;
}
int CaptureWarning(const char* text) {
    warnings.push_back(text);
    return 0;
}

// The material list's header and one material of the colours given.
std::string Material(const char* ambient, float transparency) {
    std::ostringstream out;
    out << "MATERIAL\nAMBIENT " << ambient << "\nDIFFUSE 0.4 0.5 0.6\nSPECULAR 0.7 0.8 0.9\nEMMISION 0.1 0.1 0.1\n"
        << "SHININESS 12\nTRANSPARENCY " << transparency << "\n";
    return out.str();
}

// A cube from -1 to 1 of six quads, each counter-clockwise seen from
// outside; vertex i is (+-1, +-1, +-1) by bits 0, 1 and 2 of i.
std::string CubeRtg() {
    std::ostringstream out;
    out << "OUTPUT_TEX_COORDS off\nMATERIAL_LIST 1\n" << Material("0.1 0.2 0.3", 0.3f);
    out << "OBJECT_START cube v8 p6\nUSES_MATERIAL 0\nVERTEX list\n";
    for (int i = 0; i < 8; ++i)
        out << ((i & 1) ? 1 : -1) << " " << ((i & 2) ? 1 : -1) << " " << ((i & 4) ? 1 : -1) << "\n";
    // Faces in order +z, -z, +x, -x, +y, -y. For example, i = 5 has bits 1, 0, 1 and so is (1, -1,
    // 1), a corner of the +z and +x faces.
    out << "POLYGON list\nv 4 5 7 6\nv 1 0 2 3\nv 5 1 3 7\nv 0 4 6 2\nv 6 7 3 2\nv 0 1 5 4\n";
    return out.str();
}

class VRMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        errors.clear();
        warnings.clear();
        SetEngineErrorHandler(CaptureError);
        SetEngineWarningHandler(CaptureWarning);
        SetBaseDirectory(folder.Path().c_str());
    }
    void TearDown() override {
        while (PendingMeshLoads() > 0) LoadPendingMesh();
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
    }
    // Written in binary so the text reaches the file byte for byte.
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(folder.Make(name), std::ios::binary) << text;
    }
    // The flags go straight to the VRMesh constructor, which loads at once unless kVRMeshQueued is
    // set.
    std::unique_ptr<VRMesh> Load(const std::string& name, const std::string& text, int32_t flags = 0) {
        Write(name, text);
        return std::make_unique<VRMesh>(name.c_str(), flags);
    }

    ScratchFolder folder;
};

// Index lists are 16-bit; widening them lets EXPECT_EQ compare them with int lists.
std::vector<int> Ints(const std::vector<uint16_t>& v) { return std::vector<int>(v.begin(), v.end()); }

}  // namespace

TEST_F(VRMeshTest, CubeOfOutwardQuadsHoldsItsCentreAndNotAPointOutside) {
    auto mesh = Load("cube.rtg", CubeRtg());
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(mesh->VertexCount(), 8);
    EXPECT_EQ(mesh->QuadCount(), 6);
    EXPECT_EQ(mesh->TriangleCount(), 0);
    ASSERT_EQ(mesh->SubsetCount(), 1);
    ASSERT_EQ(mesh->materials.size(), 1u);
    // Inspect answers 0 for points inside the closed cube and -1 for points outside it, such as x
    // = 3 or z = -1.5.
    EXPECT_EQ(mesh->Inspect(0, 0, 0), 0);
    EXPECT_EQ(mesh->Inspect(0.9f, -0.9f, 0.5f), 0);
    EXPECT_EQ(mesh->Inspect(3, 0, 0), -1);
    EXPECT_EQ(mesh->Inspect(0, 0, -1.5f), -1);
    // +z face: normal (0, 0, 1).
    EXPECT_FLOAT_EQ(mesh->quadNormals[2], 1.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(mesh->box.max[k], 1.0f);
        EXPECT_FLOAT_EQ(mesh->box.min[k], -1.0f);
    }
    ASSERT_TRUE(mesh->subsets[0].box);
    EXPECT_FLOAT_EQ(mesh->subsets[0].box->min[1], -1.0f);
    // The radius is the half diagonal, sqrt(3) for a cube of side 2.
    EXPECT_FLOAT_EQ(mesh->radius, std::sqrt(3.0f));
    // The view distance is the radius divided by half the tangent of a fixed angle, and it is
    // stored squared.
    const float distance = static_cast<float>(std::sqrt(3.0) / (0.5 * std::tan(0.065449846949775)));
    EXPECT_FLOAT_EQ(mesh->viewDistanceSquared, distance * distance);

    // Transparency t is every colour's alpha (not 1 - t).
    const VRMaterial& m = mesh->materials[0];
    EXPECT_FLOAT_EQ(m.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(m.specular[1], 0.8f);
    EXPECT_FLOAT_EQ(m.shininess, 12.0f);
    EXPECT_FLOAT_EQ(m.transparency, 0.3f);
    for (const float* c : {m.ambient, m.diffuse, m.specular, m.emission}) EXPECT_FLOAT_EQ(c[3], 0.3f);
}

// Three objects of 4, 3 and 5 vertices with texture coordinates, index
// counters and polygon normals on: indexes count from each object's first
// vertex (texture coordinate), and the pentagon is a quad and a fan.
TEST_F(VRMeshTest, ObjectsIndexFromTheirFirstVertexAndPolygonsSplitIntoQuadsAndTriangles) {
    // Subsets follow objects: quad uses material 1, tri names 7 and falls back to 0, and pent
    // names none.
    const std::string text =
        "SHOW_INDEX_COUNTERS on\nOUTPUT_VERT_NORMS off\nOUTPUT_POLY_NORMS on\nOUTPUT_TEX_COORDS on\n"
        "MATERIAL_LIST 2\n" +
        Material("0 0 0", 0) + Material("1 1 1", 0) +
        "OBJECT_START quad v4 t4 p1\nUSES_MATERIAL 1\nVERTEX list\n"
        "0 0 0 0\n1 1 0 0\n2 1 1 0\n3 0 1 0\n"
        "TEXCOORD\n0 0 0\n1 1 0\n2 1 1\n3 0.25 0.75\n"
        "POLYGON 0\nv 0 1 2 3 n 0 0 1 t 0 1 2 3\n"
        "OBJECT_START tri v3 t3 p2\nUSES_MATERIAL 7\nVERTEX list\n"
        "0 0 0 1\n1 1 0 1\n2 0 1 1\n"
        "TEXCOORD\n0 0 0\n1 1 0\n2 0 1\n"
        "POLYGON 0\nv 0 1 2 n 0 0 1 t 2 1 0\nv 0 1 9 n 0 0 1 t 0 1 2\n"
        "OBJECT_START pent v5 t0 p1\nVERTEX list\n"
        "0 0 0 2\n1 2 0 2\n2 2 1 2\n3 1 2 2\n4 0 1 2\n"
        "POLYGON 0\nv 0 1 2 3 4 n 0 0 1 t 0 0 0 0 0\n";
    auto mesh = Load("objects.rtg", text);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(mesh->VertexCount(), 12);
    // The third object's polygon names texture coordinates it has none of:
    // it is skipped like the second object's polygon naming vertex 9.
    EXPECT_EQ(Ints(mesh->quads), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Ints(mesh->triangles), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(Ints(mesh->textureQuads), (std::vector<int>{0, 1, 2, 3}));
    // tri's texture indexes 2 1 0 land after quad's four coordinates, giving 6 5 4.
    EXPECT_EQ(Ints(mesh->textureTriangles), (std::vector<int>{6, 5, 4}));
    ASSERT_EQ(mesh->TexCoordCount(), 7);
    // quad's fourth coordinate (0.25, 0.75) sits at words 6 and 7, with v stored as 1 - 0.75 =
    // 0.25.
    EXPECT_FLOAT_EQ(mesh->texCoords[6], 0.25f);
    EXPECT_FLOAT_EQ(mesh->texCoords[7], 0.25f);
    ASSERT_EQ(mesh->SubsetCount(), 3);
    EXPECT_EQ(mesh->subsets[0].materialIndex, 1);
    EXPECT_EQ(mesh->subsets[1].materialIndex, 0);  // material 7 is none of the two
    EXPECT_EQ(mesh->subsets[1].triangleCount, 1);
    EXPECT_EQ(mesh->subsets[2].triangleCount + mesh->subsets[2].quadCount, 0);
    // Three materials for the two listed.
    EXPECT_EQ(mesh->materials.size(), 3u);

    // Without texture coordinates the pentagon loads as (0,1,2,3) + (0,3,4).
    auto pentagon = Load("pent.rtg",
                         "OBJECT_START pent v5 p1\nVERTEX list\n0 0 0\n2 0 0\n2 1 0\n1 2 0\n0 1 0\n"
                         "POLYGON list\nv 0 1 2 3 4\n");
    EXPECT_EQ(Ints(pentagon->quads), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Ints(pentagon->triangles), (std::vector<int>{0, 3, 4}));
    float hit[3], normal[3];
    int32_t face = -1;
    const float start[3] = {0.3f, 1.2f, 1}, end[3] = {0.3f, 1.2f, -1};
    // The segment through (0.3, 1.2) meets triangle (0, 3, 4) at z 0, so the answer is face 0 with
    // a +z normal.
    ASSERT_TRUE(pentagon->IsColliding(start, end, hit, normal, &face));
    EXPECT_EQ(face, 0);
    EXPECT_FLOAT_EQ(hit[2], 0.0f);
    EXPECT_FLOAT_EQ(normal[2], 1.0f);
    // Quads are never tested.
    const float inQuad[3] = {1.5f, 0.5f, 1}, inQuadEnd[3] = {1.5f, 0.5f, -1};
    EXPECT_FALSE(pentagon->IsColliding(inQuad, inQuadEnd, hit, normal, &face));
}

TEST_F(VRMeshTest, SegmentsReportTheNearerTriangleAndNothingShortOfTheMesh) {
    auto mesh = Load("two.rtg",
                     "OBJECT_START two v6 p2\nVERTEX list\n"
                     "-1 -1 0\n1 -1 0\n0 1 0\n-1 -1 -2\n1 -1 -2\n0 1 -2\n"
                     "POLYGON list\nv 3 4 5\nv 0 1 2\n");
    // Triangle 0 lies at z -2 and triangle 1 at z 0.
    float hit[3], normal[3];
    int32_t face = -1;
    const float start[3] = {0, 0, 5}, through[3] = {0, 0, -5}, shortEnd[3] = {0, 0, 1};
    // From z 5 downward the nearer hit is triangle 1 at z 0; from z -5 upward it is triangle 0.
    ASSERT_TRUE(mesh->IsColliding(start, through, hit, normal, &face));
    EXPECT_EQ(face, 1);
    EXPECT_FLOAT_EQ(hit[2], 0.0f);
    const float back[3] = {0, 0, -5}, front[3] = {0, 0, 5};
    ASSERT_TRUE(mesh->IsColliding(back, front, hit, normal, &face));
    EXPECT_EQ(face, 0);
    // Ending at z 1, the segment stops before the mesh, so there is no hit.
    EXPECT_FALSE(mesh->IsColliding(start, shortEnd, hit, normal, &face));
    // Through a scene node placed at (10, 0, 0): the hit in the world.
    VRObj node(mesh.get());
    node.SetPosition(10, 0, 0);
    const float worldStart[3] = {10, 0, 5}, worldEnd[3] = {10, 0, -5};
    int32_t id = -1;
    ASSERT_TRUE(node.IsColliding(worldStart, worldEnd, hit, normal, &face, &id, 0));
    EXPECT_FLOAT_EQ(hit[0], 10.0f);
    EXPECT_FLOAT_EQ(hit[2], 0.0f);
    EXPECT_EQ(face, 1);
    // A node's nearest distance is lowered to the hit's.
    float nearest = 1000.0f;
    // nearest comes back as 25, the squared distance 5 * 5 from the start to the hit.
    ASSERT_TRUE(mesh->IsColliding(start, through, hit, normal, &face, &nearest));
    EXPECT_FLOAT_EQ(nearest, 25.0f);
}

TEST_F(VRMeshTest, TheNameChoosesTheReaderAndBadNamesReport) {
    Write("box.rtg", CubeRtg());
    Write("geo/box.rtg", CubeRtg());
    Write("geobox.rtg", CubeRtg());
    // RTG text under an .obj name is refused, so the extension alone decides.
    Write("model.obj", CubeRtg());
    Write("scene.WRL", "#VRML V2.0 utf8\n");
    // geobox.rtg returns 1 but loads no vertices from cube text, while geo/box.rtg loads all 8, so
    // the file's own name matters and the folder part doesn't. An upper-case WRL is accepted. The
    // errors carry the loader's own messages, and the missing file's message includes its full
    // path.
    struct Case {
        const char* name;
        int32_t result;
        int32_t vertices;
        std::string error;
    } cases[] = {
        {"box.rtg", 1, 8, ""},
        {"geo/box.rtg", 1, 8, ""},  // only the file's own name counts
        {"geobox.rtg", 1, 0, ""},
        {"scene.WRL", 1, 0, ""},
        {"model.obj", 0, 0, "MESHLOADER->LoadShape : Estensione non valida.\n "},
        {"missing.rtg", 0, 0, "MESHLOADER->LoadShape() : File not found\n " + folder.Path() + "missing.rtg"},
        {"", 0, 0, "MESHLOADER->LoadShape() : Non e' stato specificato nessun file.\n "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        VRMesh mesh;
        EXPECT_EQ(mesh.LoadFile(c.name, 0), c.result);
        EXPECT_EQ(mesh.VertexCount(), c.vertices);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
        }
        if (c.vertices == 0) {
            // An empty mesh has a zero box and radius.
            EXPECT_EQ(mesh.box.max[0], 0.0f);
            EXPECT_EQ(mesh.box.min[2], 0.0f);
            EXPECT_EQ(mesh.radius, 0.0f);
        }
    }
}

TEST_F(VRMeshTest, FacesPastSixteenBitIndexesAreDroppedWithOneWarning) {
    std::string text = "OBJECT_START big v65540 p4\nVERTEX list\n";
    // Vertices 65537 and 65538 lie off the origin, so the first triangle has area and is dropped
    // only for its indexes.
    for (int i = 0; i < 65540; ++i) text += (i == 65537 ? "1 0 0\n" : i == 65538 ? "0 1 0\n" : "0 0 0\n");
    // Two faces use an index of 65536 or more; a triangle and a quad follow within range.
    text += "POLYGON list\nv 65536 65537 65538\nv 0 1 65539\nv 0 1 2\nv 0 1 2 3\n";
    auto mesh = Load("big.rtg", text);
    EXPECT_EQ(Ints(mesh->triangles), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(mesh->QuadCount(), 1);
    // One warning for the whole file, however many faces are dropped.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "MESHLOADER->LoadShape : more than 65536 vertices, faces dropped: " + folder.Path() + "big.rtg");
}

// Files cut short or holding nonsense load what was read and report nothing.
TEST_F(VRMeshTest, BadFilesLoadWhatWasRead) {
    // A vertex or polygon cut short is not kept. A count larger than the lines given keeps what is
    // there, and huge counts read only the lines present. A polygon before any object, or a
    // material list cut short, gives nothing, and non-numbers stop the read.
    const struct {
        const char* text;
        int vertices, triangles;
    } cases[] = {
        {"OBJECT_START t v3 p1\nVERTEX list\n0 0 0\n1 0 0\n0 1", 2, 0},
        {"OBJECT_START t v3 p1\nVERTEX list\n0 0 0\n1 0 0\n0 1 0\nPOLYGON list\nv 0 1", 3, 0},
        {"OBJECT_START t v3 p9\nVERTEX list\n0 0 0\n1 0 0\n0 1 0\nPOLYGON list\nv 0 1 2\n", 3, 1},
        {"OBJECT_START t v2000000000 p2000000000\nVERTEX list\n1 2 3\nPOLYGON\n", 1, 0},
        {"POLYGON list\nv 0 1 2\nOBJECT_START\n", 0, 0},
        {"MATERIAL_LIST 1000000\nMATERIAL\nAMBIENT 1 1", 0, 0},
        {"OBJECT_START t vx p-5\nVERTEX list\nx y z\nUSES_MATERIAL -3\nPOLYGON\n", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto mesh = Load("bad.rtg", c.text);
        EXPECT_EQ(mesh->VertexCount(), c.vertices);
        EXPECT_EQ(mesh->TriangleCount(), c.triangles);
        // Even on broken input, every kept triangle has its normal and every subset's material
        // index is in range.
        EXPECT_EQ(mesh->triangleNormals.size(), mesh->triangles.size());
        for (const VRMeshSubset& s : mesh->subsets) EXPECT_LT(s.materialIndex, static_cast<int32_t>(mesh->materials.size()));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(VRMeshTest, NormalizeScaleAndCentreMoveTheVerticesAndBoxes) {
    auto mesh = Load("box.rtg",
                     "OBJECT_START b v4 p1\nVERTEX list\n0 0 0\n4 0 0\n4 2 1\n0 2 1\nPOLYGON list\nv 0 1 2\n");
    // The largest extent is 4 in x, so the returned scale is 2 / 4 = 0.5. Vertex 2 (4,2,1) becomes
    // (2,1,0.5), so positions[7] = 1.
    EXPECT_FLOAT_EQ(mesh->Normalize(2), 0.5f);
    EXPECT_FLOAT_EQ(mesh->box.max[0], 2.0f);
    EXPECT_FLOAT_EQ(mesh->positions[7], 1.0f);
    ASSERT_TRUE(mesh->subsets[0].box);
    EXPECT_FLOAT_EQ(mesh->subsets[0].box->max[1], 1.0f);

    // After normalising, the box spans 0 to 2, 0 to 1 and 0 to 0.5. The offset moves its centre to
    // the origin: -1, -0.5, -0.25.
    const std::array<float, 3> offset = mesh->CenterBoundingBox();
    EXPECT_FLOAT_EQ(offset[0], -1.0f);
    EXPECT_FLOAT_EQ(offset[2], -0.25f);
    EXPECT_FLOAT_EQ(mesh->box.min[0], -1.0f);
    EXPECT_FLOAT_EQ(mesh->positions[0], -1.0f);

    // The triangle (0,0,0) (4,0,0) (4,2,1) turned over in x: its normal too.
    const float before[3] = {mesh->triangleNormals[0], mesh->triangleNormals[1], mesh->triangleNormals[2]};
    // Normalised and centred, the edges (2,0,0) and (2,1,0.5) give a normal along (0, -1, 2), so
    // its y part is negative.
    EXPECT_LT(before[1], 0.0f);
    // This normal's x part is 0, and mirroring in x negates the whole normal; the box's min and
    // max in x swap back to -1 and 1.
    mesh->Scale(-1, 1, 1);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(mesh->triangleNormals[k], -before[k] + 0.0f);
    EXPECT_FLOAT_EQ(mesh->box.max[0], 1.0f);
    EXPECT_FLOAT_EQ(mesh->box.min[0], -1.0f);

    // Without extent nothing changes.
    VRMesh empty;
    // With no extent, Normalize returns 1 and changes nothing.
    EXPECT_FLOAT_EQ(empty.Normalize(2), 1.0f);
    EXPECT_EQ(empty.box.max[0], 0.0f);
}

TEST_F(VRMeshTest, QueuedLoadsWaitAndRunOnePerCallInOrderWithTheirFolder) {
    Write("sub/a.rtg", CubeRtg());
    Write("sub/b.rtg", CubeRtg());
    Write("sub/c.rtg", CubeRtg());
    // Queued meshes take the base directory that is current when they are made, and it is switched
    // back before any load runs.
    SetBaseDirectory((folder.Path() + "sub/").c_str());
    auto a = std::make_unique<VRMesh>("a.rtg", kVRMeshQueued);
    auto b = std::make_unique<VRMesh>("b.rtg", kVRMeshQueued);
    auto c = std::make_unique<VRMesh>("c.rtg", kVRMeshQueued);
    SetBaseDirectory(folder.Path().c_str());
    EXPECT_EQ(PendingMeshLoads(), 3);
    EXPECT_EQ(a->SubsetCount(), 0);

    // One call loads one mesh, the first one queued.
    LoadPendingMesh();
    EXPECT_EQ(a->VertexCount(), 8);
    EXPECT_EQ(c->VertexCount(), 0);
    // The folder current before the load is current again.
    EXPECT_EQ(std::string(BaseDirectory()), folder.Path());

    b.reset();  // released before its turn: its load goes with it
    EXPECT_EQ(PendingMeshLoads(), 1);
    LoadPendingMesh();
    EXPECT_EQ(c->VertexCount(), 8);
    EXPECT_EQ(PendingMeshLoads(), 0);
    LoadPendingMesh();  // nothing queued: nothing happens
    EXPECT_TRUE(errors.empty());
}

}  // namespace QEM_UNITY_ID
}  // namespace
