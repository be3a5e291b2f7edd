// The older mesh read from VRML scenes written by the tests: transforms and
// their stack, index lists, materials and their subsets, anchors, texture
// coordinates, files in the shape exporters write them, and bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "meshes/MeshLoader.h"
#include "meshes/VRMesh.h"
#include "scene/EngineServices.h"
#include "support/ScratchFolder.h"
#include "support/VrmlFiles.h"

namespace {
namespace QEM_UNITY_ID {

using qemtest::ScratchFolder;

namespace {

// Every error and warning text the engine reports lands here through Capture. SetUp empties it, so
// a test that ends with messages.empty() proves that all of its loads were silent, not only the
// last one.
std::vector<std::string> messages;
// Installed as both the error and the warning handler, so the two kinds are not told apart; it
// copies the text into messages and returns 0.
int Capture(const char* text) {
    messages.push_back(text);
    return 0;
}

// Each test gets its own scratch folder as the base directory and writes its scenes there through
// Load, so file names never clash between tests.
class VRMeshVrmlTest : public ::testing::Test {
protected:
    // The handlers go in before any load, so nothing reported is lost. The base directory points
    // at the scratch folder so that Load's bare file name resolves there. The pending anchor is
    // cleared because an Anchor url with no material yet is kept across loads (see
    // AnchorTextsGoToTheNextMaterialsSubset) and would otherwise attach to this test's first
    // subset.
    void SetUp() override {
        messages.clear();
        SetEngineErrorHandler(Capture);
        SetEngineWarningHandler(Capture);
        SetBaseDirectory(folder.Path().c_str());
        MeshLoader::ClearPendingAnchor();
    }
    // Clears the pending anchor again, so a url that a test leaves waiting cannot reach a later
    // test. It then resets the base directory and removes both handlers.
    void TearDown() override {
        MeshLoader::ClearPendingAnchor();
        SetBaseDirectory("");
        SetEngineErrorHandler(nullptr);
        SetEngineWarningHandler(nullptr);
    }
    // The temporary ofstream is closed, and its text flushed, at the end of the full expression,
    // before VRMesh opens the file by its relative name. Binary mode writes the text byte for
    // byte. With the default name each call overwrites the previous scene, while meshes returned
    // earlier stay as they were.
    std::unique_ptr<VRMesh> Load(const std::string& text, const char* name = "scene.wrl") {
        std::ofstream(folder.Make(name), std::ios::binary) << text;
        return std::make_unique<VRMesh>(name, kVRMeshNoTextures);
    }
    ScratchFolder folder;
};

// A shape of the points (a flat list) and coordIndex list given, with a
// material of the diffuse colour given (none for "").
std::string Shape(const std::string& points, const std::string& indexes, const std::string& diffuse = "1 0 0") {
    // An empty diffuse string drops the whole appearance, giving a shape with no material at all
    // rather than one with an empty Material.
    std::string appearance =
        diffuse.empty() ? "" : "appearance Appearance { material Material { diffuseColor " + diffuse + " } }\n";
    // For example, Shape(kTriangle, "0 1 2 -1", "0 1 0") yields a Shape with a green Material and
    // an IndexedFaceSet of those three points and one polygon.
    return "Shape {\n" + appearance + "geometry IndexedFaceSet {\ncoord Coordinate { point [ " + points +
           " ] }\ncoordIndex [ " + indexes + " ]\n}\n}\n";
}

// Three points: the origin, one unit along x and one unit along y, making a right triangle in the
// z = 0 plane.
const char* kTriangle = "0 0 0, 1 0 0, 0 1 0";

// Vertex v's coordinates sit at positions[3v] to positions[3v + 2]; for v = 2 that is
// positions[6], [7] and [8].
std::vector<float> Point(const VRMesh& mesh, int v) {
    return {mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]};
}

// Widens the mesh's 16-bit index lists to int so they compare with int literal vectors and print
// as numbers on failure.
std::vector<int> Ints(const std::vector<uint16_t>& v) { return std::vector<int>(v.begin(), v.end()); }

// The 1e-5 tolerance absorbs rounding from the rotation tests, whose quarter turn is written as
// 1.5707963 rather than exactly pi/2. The trace labels any failure with the vertex number.
void ExpectPoint(const VRMesh& mesh, int v, float x, float y, float z) {
    SCOPED_TRACE(v);
    const std::vector<float> p = Point(mesh, v);
    EXPECT_NEAR(p[0], x, 1e-5f);
    EXPECT_NEAR(p[1], y, 1e-5f);
    EXPECT_NEAR(p[2], z, 1e-5f);
}

}  // namespace

TEST_F(VRMeshVrmlTest, SiblingTransformsEachMoveOnlyTheirOwnShape) {
    auto mesh = Load("#VRML V2.0 utf8\nGroup { children [\n"
                     "Transform { translation 1 0 0 children [ " + Shape(kTriangle, "0 1 2 -1") + " ] }\n"
                     "Transform { translation 0 5 0 children [ " + Shape(kTriangle, "0 1 2 -1", "0 1 0") + " ] }\n"
                     "] }\n");
    // Each shape appends its three points in file order, so vertices 0 to 2 belong to the first
    // shape and 3 to 5 to the second.
    ASSERT_EQ(mesh->VertexCount(), 6);
    // The first shape's origin point, moved by its own translation (1, 0, 0).
    ExpectPoint(*mesh, 0, 1, 0, 0);
    ExpectPoint(*mesh, 2, 1, 1, 0);
    // The second shape's origin, moved only by (0, 5, 0); if the first translation were still
    // applied, x would be 1 here.
    ExpectPoint(*mesh, 3, 0, 5, 0);
    ExpectPoint(*mesh, 4, 1, 5, 0);
    // The second shape's "0 1 2" is offset by the three vertices already loaded and becomes 3 4 5.
    EXPECT_EQ(Ints(mesh->triangles), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // One subset per material; subset 1 is the green one, with a diffuse green component of 1.
    ASSERT_EQ(mesh->SubsetCount(), 2);
    EXPECT_EQ(mesh->subsets[1].triangleCount, 1);
    EXPECT_FLOAT_EQ(mesh->materials[1].diffuse[1], 1.0f);
    EXPECT_TRUE(messages.empty());

    // Nested transforms compose; a quarter turn about z.
    auto nested = Load("Transform { translation 0 0 -5 children [ Transform { rotation 0 0 1 1.5707963 "
                       "translation 1 0 0 children [ " + Shape("1 0 0, 0 1 0, 0 0 1", "0 1 2") + " ] } ] }");
    ASSERT_EQ(nested->VertexCount(), 3);
    // Rotation first, then the translation, as the fields come: R T p.
    ExpectPoint(*nested, 0, 0, 2, -5);
    // Vertex 0, the point (1, 0, 0): the inner translation gives (2, 0, 0), the quarter turn about
    // z maps that to (0, 2, 0), and the outer z -5 gives (0, 2, -5). Vertex 1, the point (0, 1,
    // 0), goes to (1, 1, 0), then (-1, 1, 0), then (-1, 1, -5).
    ExpectPoint(*nested, 1, -1, 1, -5);
    // Vertex 2, the point (0, 0, 1): (1, 0, 1) after the translation, (0, 1, 1) after the turn,
    // and z 1 - 5 = -4 after the outer transform.
    ExpectPoint(*nested, 2, 0, 1, -4);
    EXPECT_EQ(nested->TriangleCount(), 1);  // the list's last polygon may lack its -1

    // A texture transform's fields leave the points alone.
    auto textured = Load("Shape { appearance Appearance { material Material { } textureTransform "
                         "TextureTransform { translation 0.5 0 rotation 0.3 scale 2 2 } }\n"
                         "geometry IndexedFaceSet { coord Coordinate { point [ 1 2 3 ] } } }");
    // The face set has a point list but no coordIndex, so one vertex is loaded. Its unchanged (1,
    // 2, 3) shows that the TextureTransform's translation, rotation and scale were not applied to
    // coordinates.
    ASSERT_EQ(textured->VertexCount(), 1);
    ExpectPoint(*textured, 0, 1, 2, 3);
}

TEST_F(VRMeshVrmlTest, IndexListsSplitPolygonsAndSkipWhatIsNotThere) {
    // The first index list holds a five-point polygon, a two-point one, one naming point 9 of a
    // five-point list, and one containing -5.
    auto mesh = Load(Shape("0 0 0, 2 0 0, 2 1 0, 1 2 0, 0 1 0", "0 1 2 3 4 -1 0 1 -1 0 1 9 -1 0 -5 1 -1") +
                     Shape(kTriangle, "0 1 2 -1"));
    // The pentagon becomes one quad (0 1 2 3) and one triangle (0 3 4). The two-index polygon, the
    // one with index 9 and the one with -5 add nothing.
    EXPECT_EQ(Ints(mesh->quads), (std::vector<int>{0, 1, 2, 3}));
    // The second shape's indexes count from its own first point.
    EXPECT_EQ(Ints(mesh->triangles), (std::vector<int>{0, 3, 4, 5, 6, 7}));
    // Subset 0 holds both pieces of the pentagon, one quad and one triangle; subset 1 holds the
    // second shape.
    ASSERT_EQ(mesh->SubsetCount(), 2);
    EXPECT_EQ(mesh->subsets[0].quadCount, 1);
    EXPECT_EQ(mesh->subsets[0].triangleCount, 1);
    float hit[3], normal[3];
    int32_t face = -1;
    // At (0.3, 1.2) the segment passes through the triangle (0,0), (1,2), (0,1) cut from the
    // pentagon, not through the quad: on the edge from (0,0) to (1,2), y at x = 0.3 is only 0.6.
    // That triangle is first in the triangle list, so the hit reports face 0.
    const float start[3] = {0.3f, 1.2f, 1}, end[3] = {0.3f, 1.2f, -1};
    ASSERT_TRUE(mesh->IsColliding(start, end, hit, normal, &face));
    EXPECT_EQ(face, 0);
}

TEST_F(VRMeshVrmlTest, MaterialsMakeSubsetsWithTheirFieldsAndDefaults) {
    auto mesh = Load(
        "Shape { appearance Appearance { material Material { ambientIntensity 0.5 diffuseColor 0.1 0.2 0.3 "
        "specularColor 0.4 0.5 0.6 emissiveColor 0.7 0.8 0.9 shininess 0.5 transparency 0.25 } } }\n"
        "Shape { appearance Appearance { material DEF Red Material { diffuseColor 1 0 0 } } " +
        std::string("geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 1 0 0 0 1 0 ] } coordIndex [ 0 1 2 ] } }\n") +
        "Shape { appearance Appearance { material USE Red } }\n"
        "Shape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0 1 0 0 0 1 0 ] } coordIndex [ 0 1 2 ] } }\n");
    // The first shape's subset had no faces: the second material took it.
    ASSERT_EQ(mesh->SubsetCount(), 2);
    // Subset 0 is the red shape's triangle; subset 1 is the triangle of the last shape, which has
    // no appearance.
    EXPECT_EQ(mesh->subsets[0].triangleCount, 1);
    EXPECT_EQ(mesh->subsets[1].triangleCount, 1);
    EXPECT_EQ(mesh->subsets[1].materialIndex, 1);
    // This shape has no texture coordinates and keeps clamp, unlike the repeat seen when
    // coordinates pass 1 in TextureCoordinatesAreFlippedAndOutsideOneRepeat.
    EXPECT_EQ(mesh->subsets[1].wrapMode, kWrapClamp);
    const VRMaterial& red = mesh->materials[0];
    EXPECT_FLOAT_EQ(red.diffuse[0], 1.0f);
    // Red's Material gives no ambientIntensity, so its ambient is the default 0.2.
    EXPECT_FLOAT_EQ(red.ambient[0], 0.2f);
    // "USE" keeps VRML's default material: ambient 0.2, diffuse 0.8 grey,
    // no specular or emission.
    const VRMaterial& used = mesh->materials[1];
    EXPECT_FLOAT_EQ(used.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(used.diffuse[0], 0.8f);
    EXPECT_FLOAT_EQ(used.diffuse[3], 1.0f);
    EXPECT_FLOAT_EQ(used.specular[0], 0.0f);
    EXPECT_FLOAT_EQ(used.emission[0], 0.0f);

    auto fields = Load("Shape { appearance Appearance { material Material { ambientIntensity 0.5 diffuseColor "
                       "0.1 0.2 0.3 specularColor 0.4 0.5 0.6 emissiveColor 0.7 0.8 0.9 shininess 0.5 "
                       "transparency 0.25 } } }\n");
    // A Material in a shape with no geometry still yields a material entry when nothing follows
    // it.
    ASSERT_EQ(fields->materials.size(), 1u);
    const VRMaterial& m = fields->materials[0];
    // ambient[0] is the ambientIntensity 0.5 itself, not 0.5 times the diffuse red 0.1.
    EXPECT_FLOAT_EQ(m.ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(m.diffuse[2], 0.3f);
    EXPECT_FLOAT_EQ(m.specular[0], 0.4f);
    EXPECT_FLOAT_EQ(m.emission[1], 0.8f);
    // Shininess is scaled by 128: 0.5 × 128 = 64.
    EXPECT_FLOAT_EQ(m.shininess, 64.0f);
    EXPECT_FLOAT_EQ(m.transparency, 0.25f);
    // Opacity 1 - transparency = 1 - 0.25 = 0.75 goes into the fourth component of all four
    // colours.
    for (const float* c : {m.ambient, m.diffuse, m.specular, m.emission}) EXPECT_FLOAT_EQ(c[3], 0.75f);
}

TEST_F(VRMeshVrmlTest, AnchorTextsGoToTheNextMaterialsSubset) {
    auto mesh = Load(Shape(kTriangle, "0 1 2 -1") +
                     "Anchor { url \"http://example.org/a page.html\" description \"The door\" children [ " +
                     Shape(kTriangle, "0 1 2 -1") + " ] }\n" + Shape(kTriangle, "0 1 2 -1"));
    // Three shapes give three subsets; only the middle one, inside the Anchor, carries a url and
    // description.
    ASSERT_EQ(mesh->SubsetCount(), 3);
    EXPECT_EQ(mesh->GetSubsetUrl(0), nullptr);
    ASSERT_NE(mesh->GetSubsetUrl(1), nullptr);
    // The url comes through whole, including its space.
    EXPECT_STREQ(mesh->GetSubsetUrl(1), "http://example.org/a page.html");
    EXPECT_STREQ(mesh->GetSubsetDescription(1), "The door");
    // The anchor attaches to the single subset that comes after it, not also to the shape that
    // follows the Anchor node.
    EXPECT_EQ(mesh->GetSubsetDescription(2), nullptr);
    // A subset number past the last one (there are three) gives null.
    EXPECT_EQ(mesh->GetSubsetUrl(3), nullptr);

    // A url alone (in a list) waits, also across loads, for a material.
    auto first = Load("Anchor { url [ \"b.wrl\" ] children [ ] }");
    // The Anchor has empty children, so no material comes and no subset is made; its url stays
    // pending.
    EXPECT_EQ(first->SubsetCount(), 0);
    auto second = Load(Shape(kTriangle, "0 1 2 -1"));
    // The next load's first subset picks up the url left by the previous load, which is why SetUp
    // and TearDown clear it.
    EXPECT_STREQ(second->GetSubsetUrl(0), "b.wrl");
    // This Anchor had no description, so none comes with the url.
    EXPECT_EQ(second->GetSubsetDescription(0), nullptr);
}

// Shapes without a material, or with one that gives no colours, take
// VRML's default material (diffuse 0.8 grey), not black.
TEST_F(VRMeshVrmlTest, AShapeWithoutAppearanceGetsASubsetOfTheDefaultMaterial) {
    // The four cases are no appearance, an empty Appearance, an empty Material, and a Material
    // that sets only shininess.
    for (const std::string& appearance :
         {std::string(), std::string("appearance Appearance { }"),
          std::string("appearance Appearance { material Material { } }"),
          std::string("appearance Appearance { material Material { shininess 0.5 } }")}) {
        SCOPED_TRACE(appearance);
        auto mesh = Load("#VRML V2.0 utf8\nShape { " + appearance +
                         " geometry IndexedFaceSet { coord Coordinate { point [ -1 -1 0, 1 -1 0, 0 1 0 ] } "
                         "coordIndex [ 0 1 2 -1 ] } }\n");
        // Every case still yields one subset, so a shape is not dropped for lacking a material.
        ASSERT_EQ(mesh->SubsetCount(), 1);
        EXPECT_EQ(mesh->Inspect(0, 0, -1), 0);
        EXPECT_EQ(mesh->Inspect(0, 0, 1), -1);
        const VRMaterial& m = mesh->materials[0];
        EXPECT_FLOAT_EQ(m.ambient[0], 0.2f);
        // An alpha of 1 shows that no transparency is applied by default.
        EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 4), (std::vector<float>{0.8f, 0.8f, 0.8f, 1.0f}));
        EXPECT_FLOAT_EQ(m.specular[0], 0.0f);
    }
}

TEST_F(VRMeshVrmlTest, TextureCoordinatesAreFlippedAndOutsideOneRepeat) {
    auto mesh = Load("Shape { appearance Appearance { material Material { } }\n"
                     "geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n"
                     "texCoord TextureCoordinate { point [ 0 0, 2 0, 2 2, 0.25 0.75 ] }\n"
                     "coordIndex [ 0 1 2 3 -1 ] texCoordIndex [ 0 1 2 3 -1 0 1 7 -1 ] } }\n");
    // Four texture points: (0,0), (2,0), (2,2) and (0.25,0.75).
    ASSERT_EQ(mesh->TexCoordCount(), 4);
    // The fourth point keeps its u of 0.25, and its v is flipped: 1 - 0.75 = 0.25.
    EXPECT_FLOAT_EQ(mesh->texCoords[6], 0.25f);
    EXPECT_FLOAT_EQ(mesh->texCoords[7], 0.25f);
    EXPECT_EQ(Ints(mesh->textureQuads), (std::vector<int>{0, 1, 2, 3}));
    // The second texture polygon names coordinate 7 of four and yields no texture triangle.
    EXPECT_EQ(mesh->TextureTriangleCount(), 0);
    // Coordinates reaching 2 lie outside 0..1, so the subset repeats the texture.
    EXPECT_EQ(mesh->subsets[0].wrapMode, kWrapRepeat);
}

// Scenes as exporters write them: headers, world information, viewpoints,
// DEF names, normals, interpolators, time sensors and routes.
TEST_F(VRMeshVrmlTest, ExportedScenesLoadWhole) {
    // WorldInfo, NavigationInfo, Viewpoint, Normal, ccw, solid and creaseAngle are all read past.
    // The point list spans two lines and gives six points, and coordIndex gives three triangles.
    const char* plain =
        "#VRML V2.0 utf8\n\n# Produced by a mesh exporter\nWorldInfo {\n  title \"plain\"\n  info [ \"x\" ]\n}\n"
        "NavigationInfo { type [ \"EXAMINE\", \"ANY\" ] headlight TRUE }\n"
        "Viewpoint { position 0 0 10 orientation 0 1 0 0 description \"front\" }\n"
        "DEF Plane01 Shape {\n  geometry DEF Plane01-FACES IndexedFaceSet {\n    ccw TRUE\n    solid FALSE\n"
        "    coord DEF Plane01-COORD Coordinate { point [\n      -1 -1 0 1 -1 0 1 1 0 -1 1 0\n      -1 -1 -1 1 -1 -1 ]\n"
        "    }\n    normal Normal { vector [ 0 0 1 0 0 1 0 0 1 0 0 1 ] }\n"
        "    coordIndex [\n      0 1 2 -1 0 2 3 -1\n      4 5 1 -1 ]\n    creaseAngle 0.5\n  }\n}\n";
    // Commas, including trailing ones, separate values just as spaces do. The interpolators, the
    // TimeSensor and the ROUTE lines add no geometry and no messages.
    const char* animated =
        "#VRML V2.0 utf8\n"
        "DEF Root Transform {\n  translation 0 0 -2\n  rotation 0 1 0 0\n  scale 2 2 2\n  children [\n"
        "    DEF Arm Transform {\n      translation 1 0 0\n      scaleOrientation 0 0 1 0\n      center 0 0 0\n"
        "      children [\n        Shape {\n          appearance Appearance {\n"
        "            material DEF Mat01 Material { diffuseColor 0.8 0.2 0.2 specularColor 0 0 0 shininess 0.2 }\n"
        "          }\n          geometry IndexedFaceSet {\n"
        "            coord Coordinate { point [ -0.5 -0.5 0, 0.5 -0.5 0, 0, 0.5, 0, ] }\n"
        "            coordIndex [ 0, 1, 2, -1, ]\n          }\n        }\n"
        "        DEF Hand Transform { translation 0 1 0 children [\n          Shape {\n"
        "            appearance Appearance { material USE Mat01 }\n"
        "            geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
        "              coordIndex [ 0 1 2 -1 ] }\n          }\n        ] }\n"
        "      ]\n    }\n    DEF Arm-POS-INTERP PositionInterpolator {\n      key [ 0, 0.5, 1 ]\n"
        "      keyValue [ 1 0 0, 1 1 0, 1 0 0 ]\n    }\n"
        "    DEF Arm-ROT-INTERP OrientationInterpolator { key [ 0 1 ] keyValue [ 0 1 0 0, 0 1 0 3.14 ] }\n"
        "  ]\n}\nDEF Timer TimeSensor { cycleInterval 2 loop TRUE }\n"
        "ROUTE Timer.fraction_changed TO Arm-POS-INTERP.set_fraction\n"
        "ROUTE Arm-POS-INTERP.value_changed TO Arm.set_translation\n"
        "ROUTE Timer.fraction_changed TO Arm-ROT-INTERP.set_fraction\n"
        "ROUTE Arm-ROT-INTERP.value_changed TO Arm.set_rotation\n";
    // Each case names a point inside the first listed face after all transforms, so a vertical
    // segment through it must report face 0.
    const struct {
        const char* text;
        int vertices, triangles;
        float through[3];  // a point inside the first listed face
    } cases[] = {{plain, 6, 3, {0.5f, -0.5f, 0}}, {animated, 6, 2, {2, -0.5f, -2}}};
    for (const auto& c : cases) {
        auto mesh = Load(c.text);
        // messages collects everything since SetUp, so in the second pass this also covers the
        // first load.
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(mesh->VertexCount(), c.vertices);
        EXPECT_EQ(mesh->TriangleCount(), c.triangles);
        // The segment runs along z from 3 above the point to 3 below it, crossing the face's plane
        // once.
        const float start[3] = {c.through[0], c.through[1], c.through[2] + 3};
        const float end[3] = {c.through[0], c.through[1], c.through[2] - 3};
        float hit[3], normal[3];
        int32_t face = -1;
        ASSERT_TRUE(mesh->IsColliding(start, end, hit, normal, &face));
        EXPECT_EQ(face, 0);
        EXPECT_NEAR(hit[2], c.through[2], 1e-5f);
    }
    // The nested transform: Root (at z -2, scale 2), Arm (x + 1), Hand (y + 1).
    auto mesh = Load(animated);
    // Vertex 0, the point (-0.5, -0.5, 0): Arm's x + 1 gives (0.5, -0.5, 0), Root's scale of 2
    // gives (1, -1, 0), and Root's translation gives (1, -1, -2). So the child applies first, then
    // the parent's scale, then the parent's translation.
    ExpectPoint(*mesh, 0, 1, -1, -2);
    // Vertex 3 is Hand's origin: Hand gives (0, 1, 0), Arm (1, 1, 0), the scale (2, 2, 0), and the
    // translation (2, 2, -2).
    ExpectPoint(*mesh, 3, 2, 2, -2);
    // Both shapes use Mat01, the second through USE, yet each gets its own subset.
    EXPECT_EQ(mesh->SubsetCount(), 2);
}

TEST_F(VRMeshVrmlTest, ACubeAsAConverterExportsItLoadsWhole) {
    auto mesh = Load(qemtest::kConverterCubeWrl);
    EXPECT_TRUE(messages.empty());
    // Eight vertices for twelve triangles: the faces share the cube's corners.
    ASSERT_EQ(mesh->VertexCount(), 8);
    ASSERT_EQ(mesh->TriangleCount(), 12);
    ASSERT_EQ(mesh->SubsetCount(), 1);
    // The same ×128 shininess scaling as in the material test.
    EXPECT_FLOAT_EQ(mesh->materials[0].shininess, 0.4f * 128);
    EXPECT_EQ(mesh->Inspect(0, 0, 0), 0);
    EXPECT_EQ(mesh->Inspect(0, 0, 3), -1);
    // A segment through the z = -1 side meets the first listed triangle.
    const float start[3] = {-0.5f, 0.2f, -3}, end[3] = {-0.5f, 0.2f, 0};
    float hit[3], normal[3];
    int32_t face = -1;
    ASSERT_TRUE(mesh->IsColliding(start, end, hit, normal, &face));
    EXPECT_EQ(face, 0);
    // The hit at z -1 shows that the cube's near side lies at z = -1.
    EXPECT_NEAR(hit[2], -1, 1e-5f);
}

TEST_F(VRMeshVrmlTest, DeepNestingStrayBracesAndCutFilesLoadWhatIsThere) {
    std::string deep;
    // 150 nested transforms, of which only the innermost (k = 149) translates, by z + 1.
    for (int k = 0; k < 150; ++k) deep += k == 149 ? "Transform { translation 0 0 1 children [\n" : "Transform { children [\n";
    deep += Shape(kTriangle, "0 1 2 -1");
    for (int k = 0; k < 150; ++k) deep += "] }\n";
    // The "} } }" after all levels are closed are stray braces; the shape after them must still
    // load.
    deep += "} } }\n" + Shape("5 5 5, 6 5 5, 5 6 5", "0 1 2 -1");
    auto mesh = Load(deep);
    ASSERT_EQ(mesh->VertexCount(), 6);
    // Vertex 1, the point (1, 0, 0), moved by the innermost z + 1.
    ExpectPoint(*mesh, 1, 1, 0, 1);
    // The shape after the stray braces keeps its points unmoved, so no transform from the deep
    // nesting is still in effect.
    ExpectPoint(*mesh, 3, 5, 5, 5);
    EXPECT_EQ(mesh->TriangleCount(), 2);

    // The whole text has seven points and three triangles, which bound every cut below.
    const std::string whole = Shape(kTriangle, "0 1 2 -1") + Shape("0 0 0, 1 0 0, 0 1 0, 1 1 0", "0 1 2 -1 1 3 2 -1");
    // Cuts every 7 characters, starting from the empty text, so some cuts land inside keywords,
    // numbers and lists.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        SCOPED_TRACE(whole.substr(0, cut));
        auto part = Load(whole.substr(0, cut));
        EXPECT_LE(part->VertexCount(), 7);
        EXPECT_LE(part->TriangleCount(), 3);
        // The normal list keeps the same length as the index list even for cut input.
        EXPECT_EQ(part->triangleNormals.size(), part->triangles.size());
    }
    // Cut in the middle of the second list: the first polygon stays.
    const size_t at = whole.rfind("1 3 2");
    // at + 3 keeps the "1 3" of the polygon "1 3 2", so the cut ends inside the second polygon.
    auto part = Load(whole.substr(0, at + 3));
    // The first shape's triangle and the second shape's first triangle remain; the two-index tail
    // is dropped.
    EXPECT_EQ(part->TriangleCount(), 2);
    // This covers the deep scene and every cut load above, since messages is cleared only in
    // SetUp.
    EXPECT_TRUE(messages.empty());
}

}  // namespace QEM_UNITY_ID
}  // namespace
