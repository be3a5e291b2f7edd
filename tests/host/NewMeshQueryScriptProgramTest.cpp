// Script meshes through qem, asked about their subsets and points, tested
// against segments and each other through nodes, and dumped to files that
// the script reads back byte for byte and restores, forged ones included.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "support/MeshScripts.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// A closed cube from (x, y, z) with sides of `side`, its triangles wound
// counter-clockwise seen from outside; vertex indexes from `first`.
void AddCube(ScriptMesh& g, float x, float y, float z, float side) {
    const float first = static_cast<float>(g.positions.size() / 3);
    for (int k = 0; k < 8; ++k) {
        const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        g.positions.insert(g.positions.end(), {x + side * static_cast<float>(corner[k][0]),
                                               y + side * static_cast<float>(corner[k][1]),
                                               z + side * static_cast<float>(corner[k][2])});
    }
    const float triangles = static_cast<float>(g.faces.size() / 3);
    for (float v : {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                    3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5})
        g.faces.push_back(first + v);
    g.subsets.insert(g.subsets.end(), {triangles, 12, 0});
    g.names.push_back("cube");
}

ScriptMesh Cubes(const std::vector<std::vector<float>>& corners, float side) {
    ScriptMesh g;
    for (const std::vector<float>& c : corners) AddCube(g, c[0], c[1], c[2], side);
    return g;
}

// A node around the mesh that keeps its world matrix when drawn.
Opnd Node(MethodScript& s, const Opnd& mesh) {
    const Opnd node = s.New("CVMOBJ", {mesh});
    s.Call(node, "ENABLEMATRIXCALCULATION", {VBool(true)});
    return node;
}

}  // namespace

// Subsets "Arm@Body", "Arm" and "Leg@Body", one triangle each, found by name,
// prefix and group; indexes out of range; points inside closed subsets.
TEST(NewMeshQueryScriptProgram, SubsetsByNameRangesAndPoints) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd m = NewScriptMesh(s, {{0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0, 4, 0, 0, 5, 0, 0, 4, 1, 0},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8},
                                     {0, 1, 0, 1, 1, 0, 2, 1, 0},
                                     {"Arm@Body", "Arm", "Leg@Body"}});
    for (const char* name : {"Arm", "Arm@Body", "Ar"}) t.Show(name, s.Call(m, "GETSUBSETINDEX", {VStr(name)}));
    const struct {
        const char* method;
        const char* name;
        bool flag;
    } lookups[] = {{"GETSUBSETSFROMNAME", "Arm", false}, {"GETSUBSETSFROMNAME", "Arm", true},
                   {"GETSUBSETSFROMNAME", "", true},     {"GETSUBSETSFROMGROUP", "Body", false},
                   {"GETSUBSETSFROMGROUP", "Bo", true},  {"GETSUBSETSFROMGROUP", "Bo", false}};
    for (const auto& l : lookups)
        t.Show(std::string(l.method) + " " + l.name + (l.flag ? " with the flag" : ""),
               s.Call(m, l.method, {VStr(l.name), VBool(l.flag)}));
    t.Show("hide Ar as a prefix", s.Call(m, "HIDE", {VStr("Ar"), VBool(true)}));
    t.Show("hide Ar", s.Call(m, "HIDE", {VStr("Ar"), VBool(false)}));

    // Three subsets and three materials: 3 is past both.
    t.Show("hide 3", s.Call(m, "HIDE", {VInt(3)}));
    t.Show("modulate 3", s.Call(m, "SUBSETMODULATEMATERIAL", {VInt(3), VFloats({1, 1, 1})}));
    t.Show("front face 3", s.Call(m, "SUBSETSETFRONTFACE", {VInt(3), VInt(GL_CW)}));
    t.Show("texture 3", s.Call(m, "CHANGETEXTUREPARAMS", {VInt(3), VInt(0), VReal(0.5f), VBool(false)}));
    t.Show("material 5", s.Call(m, "SUBSETSETMATERIAL", {VInt(0), VInt(5)}));

    // Unit cubes at x 0..1 (subset 0) and 3..4 (subset 1).
    const Opnd cubes = NewScriptMesh(s, Cubes({{0, 0, 0}, {3, 0, 0}}, 1));
    for (float x : {0.5f, 3.5f, 2.0f})
        t.Show("inside", s.Call(cubes, "INSPECT", {VReal(x), VReal(0.5f), VReal(0.5f)}));
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "mesh_names"),
              "Arm 0\nArm@Body 0\nAr -1\n"
              "GETSUBSETSFROMNAME Arm { 0 , 1 }\nGETSUBSETSFROMNAME Arm with the flag { 1 }\n"
              "GETSUBSETSFROMNAME  with the flag { 1 }\nGETSUBSETSFROMGROUP Body { 0 , 2 }\n"
              "GETSUBSETSFROMGROUP Bo with the flag { 0 , 2 }\nGETSUBSETSFROMGROUP Bo {  }\n"
              "hide Ar as a prefix 2\nhide Ar 0\n"
              "hide 3 -1\nmodulate 3 -1\nfront face 3 -1\ntexture 3 -1\nmaterial 5 -2\n"
              "inside 0\ninside 1\ninside -1\n");
}

// Nodes test segments against their meshes and boxes against each other.
TEST(NewMeshQueryScriptProgram, NodesTestSegmentsAndBoxes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    // Two quads (-1..1) at z = 0 and z = -1; a segment down the z axis runs
    // along the first quad's diagonal, through both its triangles.
    ScriptMesh quads;
    for (float z : {0.0f, -1.0f}) {
        const float v = static_cast<float>(quads.positions.size() / 3);
        quads.positions.insert(quads.positions.end(), {-1, -1, z, 1, -1, z, 1, 1, z, -1, 1, z});
        quads.faces.insert(quads.faces.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
        quads.subsets.insert(quads.subsets.end(), {static_cast<float>(quads.faces.size() / 3 - 2), 2, 0});
        quads.names.push_back("quad");
    }
    const Opnd mesh = NewScriptMesh(s, quads);
    const Opnd node = s.New("CVMOBJ", {mesh});
    const Opnd start = s.Local(VFloats({0, 0, 1})), end = s.Local(VFloats({0, 0, -3}));
    auto segment = [&](const char* label, const std::vector<Opnd>& extra) {
        const Opnd point = s.Local(VInt(0)), normal = s.Local(VInt(0)), face = s.Local(VInt(0)),
                   id = s.Local(VInt(0));
        std::vector<Opnd> args = {start, end, point, normal, face, id};
        args.insert(args.end(), extra.begin(), extra.end());
        t.Show(label, s.Call(node, "ISCOLLIDING", args, {{3, point}, {4, normal}, {5, face}}));
        t.Show("face", face);
        t.Show("point", point);
        t.Show("normal", normal);
    };
    segment("down the diagonal", {});
    s.Call(mesh, "HIDE", {VInt(0)});
    segment("first quad hidden", {});
    segment("hidden ones too", {VBool(false)});

    // Inside a cube -1..1 the segment meets its box but none of its faces.
    const Opnd cube = s.New("CVMOBJ", {NewScriptMesh(s, Cubes({{-1, -1, -1}}, 2))});
    const Opnd in0 = s.Local(VFloats({-0.5f, 0, 0})), in1 = s.Local(VFloats({0.5f, 0.5f, 0}));
    t.Show("box only", s.Call(cube, "ISCOLLIDINGBBOXONLY", {in0, in1, VBool(true)}));
    t.Show("faces", s.Call(cube, "ISCOLLIDING", {in0, in1}));

    // Oriented boxes of cubes -1..1: the world matrices come from a draw.
    const Opnd a = Node(s, NewScriptMesh(s, Cubes({{-1, -1, -1}}, 2)));
    const Opnd b = Node(s, NewScriptMesh(s, Cubes({{-1, -1, -1}}, 2)));
    const float r = 0.70710678f;
    const struct {
        const char* what;
        float x, y;
        bool turned;
    } rows[] = {{"2 apart", 2, 0, false},
                {"2.01 apart", 2.01f, 0, false},
                {"turned 45 degrees at (1.9, 1.9)", 1.9f, 1.9f, true},
                {"turned 45 degrees at (1.6, 1.6)", 1.6f, 1.6f, true}};
    for (const auto& row : rows) {
        s.Call(b, "SETROTATIONMATRIX",
               {VFloats(row.turned ? std::vector<float>{r, r, 0, 0, -r, r, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}
                                   : std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})});
        s.Call(b, "SETPOSITION", {VReal(row.x), VReal(row.y), VInt(0)});
        s.Global("SCENEBEGIN");
        for (const Opnd& n : {a, b}) s.Call(n, "DRAW", {VInt(0), VInt(0), VInt(0)});
        s.Global("SCENEEND");
        t.Show(row.what, s.Call(a, "ISCOLLIDINGBBOX", {b}));
    }
    s.Print("DONE\n");

    // Both triangles are met at one distance: the later one is answered.
    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "mesh_segments"),
              "down the diagonal True\nface 1\npoint [ 0 , 0 , 0 ]\nnormal [ 0 , 0 , 1 ]\n"
              "first quad hidden True\nface 3\npoint [ 0 , 0 , -1 ]\nnormal [ 0 , 0 , 1 ]\n"
              "hidden ones too True\nface 1\npoint [ 0 , 0 , 0 ]\nnormal [ 0 , 0 , 1 ]\n"
              "box only True\nfaces False\n"
              "2 apart True\n2.01 apart False\n"
              "turned 45 degrees at (1.9, 1.9) False\nturned 45 degrees at (1.6, 1.6) True\n");
}

namespace {

// The bytes of the file as the script reads them with FileRead: its
// length, then the fields that the unpack format picks.
void ShowDump(ScriptTranscript& t, const std::string& relativeName, const char* format, const char* label) {
    MethodScript& s = t.s;
    const Opnd bytes = s.Global("FILEREAD", {VStr(relativeName.c_str())});
    const Opnd length = s.Local(VInt(0));
    s.Builder().Emit(OP_LEN, bytes, None(), length);
    t.Show(label, length);
    t.Show("fields", s.Global("UNPACKVECTOR", {VStr(format), bytes}));
}

// One triangle 2 before the camera, its material showing green emission,
// dumped with materials and forged: 7 quads, a subset of 3 quads, the
// forced-material flags and list names that mean nothing here.
std::string ForgedDump() {
    VRNewMesh m;
    // The layout of the triangle above: texture coordinates and normals.
    const std::vector<float> positions = {-1, -1, -2, 1, -1, -2, 0, 1, -2}, texCoords = {0, 0, 1, 0, 0, 1},
                             normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<int32_t> triangles = {0, 1, 2}, ranges = {0, 1};
    const std::vector<std::string> names = {"forged"};
    VRMeshGeometry g;
    g.vertexCount = 3;
    g.positions = positions;
    g.texCoordCount = 3;
    g.texCoords = texCoords;
    g.triangleCount = 1;
    g.triangles = triangles;
    g.textureIndexCount = 1;
    g.textureIndexes = triangles;
    g.normalCount = 3;
    g.normals = normals;
    g.groupCount = 1;
    g.groupRanges = ranges;
    g.groupNames = names;
    EXPECT_EQ(m.SetGeometry(g), 0);
    VRMaterial& material = *m.Material(0);
    for (float* c : {material.ambient, material.diffuse, material.specular}) std::fill(c, c + 3, 0.0f);
    material.emission[0] = 0, material.emission[1] = 1, material.emission[2] = 0;
    std::ostringstream out;
    EXPECT_TRUE(m.Dump(out, 1));
    std::string d = out.str();
    EXPECT_EQ(d.size(), 410u);
    d.resize(410);
    auto put = [&d](size_t at, int32_t v) { std::memcpy(&d[at], &v, 4); };
    const size_t subset = 228, quads = 393, forced = 405;
    put(quads, 7);
    put(forced, 1);
    put(subset + 12, 3);  // the subset's quad count
    put(subset + 40, 99999);
    put(subset + 44, 99998);
    return d;
}

}  // namespace

// Dumps read back with FileRead: an empty mesh's 98 bytes and a triangle's
// 410 with their fields at their offsets; a drawn mesh restored into a new
// one draws in its colours; subset states survive; a forged dump replaces a
// used mesh whole.
TEST(NewMeshQueryScriptProgram, DumpsReadBackAndRestore) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("forged.bin"), ForgedDump()));
    ScriptTranscript t;
    MethodScript& s = t.s;
    // Files in the script's working folder, where FileRead looks.
    const Opnd folder = s.Global("GETCURRENTDIR");
    auto file = [&](const char* name) {
        const Opnd path = s.Local(VInt(0));
        s.Builder().Emit(OP_ADD, folder, VStr(name), path);
        return path;
    };

    s.Call(s.New("CVMNEWMESH"), "DUMP", {file("empty.bin")});
    // Modulation colour bytes at 52, the word 4 at 72, the smoothing flag.
    ShowDump(t, "empty.bin", "<52x4B16xi4xB", "empty");
    const Opnd triangle = NewScriptMesh(s, {{0, 0, 0, 1, 0, 0, 0, 1, 0},
                                            {0, 1, 2},
                                            {0, 1, 0},
                                            {"Tri"},
                                            {0, 0, 1, 0, 0, 1},
                                            {0, 1, 2},
                                            {0, 0, 1, 0, 0, 1, 0, 0, 1}});
    s.Call(triangle, "DUMP", {file("triangle.bin")});
    // V, T, M, ambient red, Ti, K, S, shader, visible, front face, F, 4,
    // normals present, smoothing flag, K again.
    ShowDump(t, "triangle.bin", "<i72xi24xif68xi12xi24xi4xi40xB50xi49x3iB4xi", "triangle");

    // Two quads at z = -5, red (left) and green (right), drawn, dumped, then
    // moved (their lists go); restored into a new mesh they draw as dumped.
    const Opnd red = EmissionMaterial(s, {1, 0, 0, 1});
    const Opnd green = EmissionMaterial(s, {0, 1, 0, 1});
    const Opnd two = NewScriptMesh(s, {{-2, -1, -5, -0.5f, -1, -5, -0.5f, 1, -5, -2, 1, -5,
                                        0.5f, -1, -5, 2, -1, -5, 2, 1, -5, 0.5f, 1, -5},
                                       {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7},
                                       {0, 2, 0, 2, 2, 0},
                                       {"left", "right"}});
    s.Call(two, "SUBSETSETMATERIAL", {VInt(0), red});
    s.Call(two, "SUBSETSETMATERIAL", {VInt(1), green});
    auto draw = [&](const char* label, const Opnd& mesh) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        t.Show(label, s.Call(mesh, "DRAW", {VInt(0), VInt(0), VInt(0)}));
        for (int x : {60, 100}) t.Show("pixel", PixelAt(s, x, 60));
    };
    BeginSceneFrame(s);
    draw("drawn", two);
    s.Call(two, "DUMP", {file("two.bin")});
    s.Call(two, "TRANSLATE", {VInt(0), VInt(5), VInt(0)});
    const Opnd back = s.New("CVMNEWMESH");
    s.Call(back, "RESTORE", {file("two.bin")});
    ShowInformation(t, back, "counts");
    t.Show("box", s.Call(back, "GETBOUNDINGBOX", {}));
    ShowIndexes(t, back, 12, "indexes");
    t.Show("description", s.Call(back, "SUBSETGETDESCRIPTION", {VInt(1)}));
    draw("restored", back);

    // Subset states and the mesh's alpha through a second round trip.
    s.Call(back, "HIDE", {VInt(0)});
    s.Call(back, "SUBSETSETFRONTFACE", {VInt(1), VInt(GL_CW)});
    s.Call(back, "SUBSETSETDOUBLESIDE", {VInt(1), VBool(true)});
    s.Call(back, "MODULATEMATERIALS", {VReal(1), VReal(1), VReal(1), VReal(0.5f)});
    s.Call(back, "DUMP", {file("states.bin")});
    const Opnd again = s.New("CVMNEWMESH");
    s.Call(again, "RESTORE", {file("states.bin")});
    for (int k : {0, 1}) t.Show("hidden", s.Call(again, "ISHIDDEN", {VInt(k)}));
    t.Show("front face", s.Call(again, "SUBSETGETFRONTFACE", {VInt(1)}));
    t.Show("double side", s.Call(again, "SUBSETGETDOUBLESIDE", {VInt(1)}));
    t.Show("subset box", s.Call(again, "SUBSETGETBOUNDINGBOX", {VInt(1)}));
    t.Show("translucent", s.Call(again, "CHECKTRANSPARENCY", {VBool(true)}));

    // The forged dump replaces the used two-quad mesh whole.
    s.Call(back, "RESTORE", {VStr((scratch.Path() + "forged.bin").c_str())});
    t.Show("forged subsets", s.Call(back, "GETSUBSETNUMBER", {}));
    t.Show("above its triangle", s.Call(back, "INSPECT", {VInt(0), VInt(0), VInt(-1)}));
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.Show("forged", s.Call(back, "DRAW", {VInt(0), VInt(0), VInt(0)}));
    t.Show("pixel", PixelAt(s, 80, 50));
    s.Global("SCENEEND");
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "mesh_dumps"),
              "empty 98\nfields [ 0 , 0 , 128 , 63 , 4 , 1 ]\n"
              "triangle 410\nfields [ 3 , 1 , 1 , 0.5 , 1 , 3 , 1 , -1 , 1 , 2305 , 1 , 4 , 1 , 0 , 3 ]\n"
              "drawn 2\npixel [ 1 , 0 , 0 ]\npixel [ 0 , 1 , 0 ]\n"
              "counts { 2 , 8 , 4 , 2 , 0 }\nbox [ -2 , -1 , -5 , 2 , 1 , -5 ]\n"
              "indexes [ 0 , 1 , 2 , 0 , 2 , 3 , 4 , 5 , 6 , 4 , 6 , 7 ]\ndescription Void\n"
              "restored 2\npixel [ 1 , 0 , 0 ]\npixel [ 0 , 1 , 0 ]\n"
              "hidden True\nhidden False\nfront face 2304\ndouble side 1\n"
              "subset box [ 0.5 , -1 , -5 , 2 , 1 , -5 ]\ntranslucent 2\n"
              "forged subsets 1\nabove its triangle -1\nforged 2\npixel [ 0 , 1 , 0 ]\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
