// Script meshes through qem, the library underneath seen from scripts:
// geometry with smoothing groups and whole-mesh transforms, the normals and
// tangents a script's own shader program receives, and drawing (culling,
// subsets, frames, state left behind, translucency, display lists, nodes).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/MeshScripts.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

TEST(NewMeshDrawScriptProgram, GeometrySmoothingGroupsAndTransforms) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const std::vector<float> ccw = {0, 1, 2, 0, 2, 3};
    // A quad with its normals, (-2, -1, 0) to (2, 3, 0).
    const Opnd quad = NewScriptMesh(s, {{-2, -1, 0, 2, -1, 0, 2, 3, 0, -2, 3, 0}, ccw, {0, 2, 0}, {"Quad"},
                                        {}, {}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}});
    ShowInformation(t, quad, "quad");
    t.Show("frames", s.Call(quad, "GETFRAMES", {}));
    t.Show("box", s.Call(quad, "GETBOUNDINGBOX", {}));
    t.Show("subset box", s.Call(quad, "SUBSETGETBOUNDINGBOX", {VInt(0)}));
    const Opnd radius = s.Local(VInt(0)), centre = s.Local(VInt(0));
    t.Show("sphere", s.Call(quad, "SUBSETGETBOUNDINGSPHERE", {VInt(0), radius, centre}, {{2, radius}, {3, centre}}));
    t.Show("radius", radius);
    t.Show("centre", centre);
    t.Show("sphere 1", s.Call(quad, "SUBSETGETBOUNDINGSPHERE", {VInt(1)}));
    // A native function takes the mesh behind the object (type 24).
    const Opnd dll = s.New("CVMEXTERNDLL", {VStr(QEM_NATIVE_TEST_LIBRARY)});
    s.Call(dll, "__ADDFUNCTION", {VInt(1), VStr("notnull"), VStr("NotNull"), VInt(24)});
    t.Show("native", s.Call(dll, "NOTNULL", {quad}));

    // Four triangles round vertex 0 in the smoothing groups 1, 2, 4 and 6:
    // the copies of each vertex per extra group bit.
    const Opnd fan = NewScriptMesh(s, {{0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0},
                                       {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1},
                                       {0, 4, 0},
                                       {"Fan"},
                                       {},
                                       {},
                                       {},
                                       {1, 2, 4, 6}});
    ShowInformation(t, fan, "fan");
    ShowIndexes(t, fan, 12, "fan indexes");

    // One triangle spanning (0, 0, 0) - (4, 2, 1).
    const Opnd slab = NewScriptMesh(s, {{0, 0, 0, 4, 0, 0, 0, 2, 1}, {0, 1, 2}, {0, 1, 0}, {"Slab"}});
    t.Show("normalize factor", s.Call(slab, "NORMALIZE", {VInt(2)}));
    t.Show("normalized", s.Call(slab, "GETBOUNDINGBOX", {}));
    s.Call(slab, "SCALE", {VReal(-2), VInt(1), VInt(1)});
    t.Show("scaled by -2", s.Call(slab, "GETBOUNDINGBOX", {}));

    // Mirroring swaps the second and third corner of every triangle; an
    // axis past z changes nothing.
    const Opnd two = NewScriptMesh(s, {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, ccw, {0, 2, 0}, {"Two"}});
    s.Call(two, "MIRROR", {VInt(1)});
    ShowIndexes(t, two, 6, "mirrored y");
    t.Show("mirrored box", s.Call(two, "GETBOUNDINGBOX", {}));
    s.Call(two, "MIRROR", {VInt(3)});
    ShowIndexes(t, two, 6, "axis 3");

    // 3 + 3 vertices: the appended triangle's indexes and material move on.
    const Opnd a = NewScriptMesh(s, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 1, 0}, {"A"}});
    s.Call(a, "APPEND", {NewScriptMesh(s, {{0, 0, 1, 1, 0, 1, 0, 1, 1}, {0, 1, 2}, {0, 1, 0}, {"B"}})});
    ShowInformation(t, a, "appended");
    ShowIndexes(t, a, 6, "appended indexes");

    // A mesh of one point: its box has no extent, and Normalize changes
    // nothing.
    const Opnd point = NewScriptMesh(s, {{1, 2, 3}, {0, 0, 0}, {0, 1, 0}, {"Point"}});
    t.Show("point factor", s.Call(point, "NORMALIZE", {VInt(1)}));
    t.Show("point box", s.Call(point, "GETBOUNDINGBOX", {}));
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "mesh_geometry"),
              "quad { 1 , 4 , 2 , 1 , 0 }\nframes 1\n"
              "box [ -2 , -1 , 0 , 2 , 3 , 0 ]\nsubset box [ -2 , -1 , 0 , 2 , 3 , 0 ]\n"
              "sphere 0\nradius 2.82843\ncentre [ 0 , 1 , 0 ]\nsphere 1 -1\nnative 1\n"
              "fan { 1 , 12 , 4 , 1 , 0 }\nfan indexes [ 0 , 1 , 2 , 5 , 9 , 3 , 6 , 10 , 11 , 5 , 11 , 7 ]\n"
              "normalize factor 0.5\nnormalized [ 0 , 0 , 0 , 2 , 1 , 0.5 ]\n"
              "scaled by -2 [ -4 , 0 , 0 , -0 , 1 , 0.5 ]\n"
              "mirrored y [ 0 , 2 , 1 , 0 , 3 , 2 ]\nmirrored box [ 0 , -1 , 0 , 1 , -0 , 0 ]\n"
              "axis 3 [ 0 , 2 , 1 , 0 , 3 , 2 ]\n"
              "appended { 2 , 6 , 2 , 2 , 0 }\nappended indexes [ 0 , 1 , 2 , 3 , 4 , 5 ]\n"
              "point factor 1\npoint box [ 1 , 2 , 3 , 1 , 2 , 3 ]\n");
}

// A ridge along y at z = -3 (left face normal (-0.6, 0, 0.8), right
// (0.6, 0, 0.8)) drawn flat through the script's own program, which colours
// each triangle by the normal of its last corner, a ridge vertex: smoothed
// together the ridge gets the summed normal (0, 0, 1), in two groups each
// face keeps its own. Then quads whose tangent frames the program shows as
// (tangent x, -tangent x, bitangent y): a standard mapping, a mirrored one
// and none.
TEST(NewMeshDrawScriptProgram, ScriptProgramsSeeSummedNormalsAndTangentFrames) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const char* const fragment = "void main() { gl_FragColor = gl_Color; }\n";
    const Opnd normals = s.New(
        "CVMSHADERPROGRAM",
        {VStr("void main() { gl_Position = ftransform(); gl_FrontColor = vec4(abs(gl_Normal), 1.0); }\n"),
         VStr(fragment), VBool(true)});
    const Opnd frames = s.New("CVMSHADERPROGRAM",
                              {VStr("void main() { gl_Position = ftransform();\n"
                                    "  float t = gl_MultiTexCoord3.x;\n"
                                    "  gl_FrontColor = vec4(max(t, 0.0), max(-t, 0.0), gl_MultiTexCoord4.y, 1.0); }\n"),
                               VStr(fragment), VBool(true)});
    const std::vector<float> ridge = {-1, 0, -3.75f, 0, -1, -3, 0, 1, -3, 1, 0, -3.75f};
    const std::vector<float> ridgeFaces = {0, 1, 2, 1, 3, 2};
    const std::vector<float> square = {-1, -1, -2, 1, -1, -2, 1, 1, -2, -1, 1, -2};
    const std::vector<float> ccw = {0, 1, 2, 0, 2, 3};
    auto quad = [&](const std::vector<float>& uv) {
        const Opnd m = NewScriptMesh(s, {square, ccw, {0, 2, 0}, {"q"}, uv, uv.empty() ? uv : ccw});
        s.Call(m, "BUILDTANGENT", {});
        return m;
    };
    const std::vector<std::pair<const char*, Opnd>> meshes = {
        {"one group", NewScriptMesh(s, {ridge, ridgeFaces, {0, 2, 0}, {"r"}, {}, {}, {}, {1, 1}})},
        {"two groups", NewScriptMesh(s, {ridge, ridgeFaces, {0, 2, 0}, {"r"}, {}, {}, {}, {1, 2}})},
        {"standard mapping", quad({0, 0, 1, 0, 1, 1, 0, 1})},
        {"mirrored mapping", quad({1, 0, 0, 0, 0, 1, 1, 1})},
        {"no mapping", quad({})},
    };
    BeginSceneFrame(s);
    s.Global("glShadeModel", {VInt(GL_FLAT)});
    for (size_t k = 0; k < meshes.size(); ++k) {
        const Opnd& program = k < 2 ? normals : frames;
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        s.Call(program, "START", {});
        // No lighting, no culling, tangents sent with the corners.
        t.Show(meshes[k].first, s.Call(meshes[k].second, "DRAW", {VInt(0x20000c00), VInt(-1), VInt(0)}));
        s.Call(program, "STOP", {});
        t.Show("pixel", PixelAt(s, k < 2 ? 72 : 80, 60));
    }
    s.Global("glShadeModel", {VInt(GL_SMOOTH)});
    s.Global("SCENEEND");
    s.Print("DONE\n");

    // With no mapping the quad's tangents are sent as zeros (left over from
    // the mirrored quad they would show (0, 1, 1)).
    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "mesh_normals"),
              "one group 2\npixel [ 0 , 0 , 1 ]\ntwo groups 2\npixel [ 0.6 , 0 , 0.8 ]\n"
              "standard mapping 2\npixel [ 1 , 0 , 1 ]\nmirrored mapping 2\npixel [ 0 , 1 , 1 ]\n"
              "no mapping 2\npixel [ 0 , 0 , 0 ]\n");
}

namespace {

// Quads at z as (x0, y0, x1, y1) rectangles, counter-clockwise, one subset
// each.
ScriptMesh Quads(const std::vector<std::vector<float>>& rects, float z) {
    ScriptMesh g;
    for (size_t k = 0; k < rects.size(); ++k) {
        const std::vector<float>& r = rects[k];
        g.positions.insert(g.positions.end(), {r[0], r[1], z, r[2], r[1], z, r[2], r[3], z, r[0], r[3], z});
        const float v = static_cast<float>(4 * k);
        g.faces.insert(g.faces.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
        g.subsets.insert(g.subsets.end(), {static_cast<float>(2 * k), 2, 0});
        g.names.push_back("quad");
    }
    return g;
}

}  // namespace

// Materials of emission only under lighting, so that every lit pixel shows
// its material exactly: two quads at z = -5, red left (pixel 60) and green
// right (pixel 100).
TEST(NewMeshDrawScriptProgram, DrawsCullSelectBlendAndRecord) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd red = EmissionMaterial(s, {1, 0, 0, 1});
    const Opnd green = EmissionMaterial(s, {0, 1, 0, 1});
    auto coloured = [&](const ScriptMesh& g) {
        const Opnd m = NewScriptMesh(s, g);
        s.Call(m, "SUBSETSETMATERIAL", {VInt(0), red});
        if (g.subsets.size() > 3) s.Call(m, "SUBSETSETMATERIAL", {VInt(1), green});
        return m;
    };
    auto draw = [&](const char* label, const Opnd& mesh, int flags, int a = 0) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)});
        t.Show(label, s.Call(mesh, "DRAW", {VInt(flags), VInt(a), VInt(0)}));
    };
    auto pixels = [&](const char* label) {
        for (int x : {60, 100}) t.Show(label, PixelAt(s, x, 60));
    };
    auto state = [&](const char* label, int cap) { t.Show(label, s.Global("glGet", {VInt(cap)})); };
    // Made without normals.
    const Opnd two = coloured(Quads({{-2, -1, -0.5f, 1}, {0.5f, -1, 2, 1}}, -5));

    BeginSceneFrame(s);
    draw("two quads", two, 0);
    pixels("colour");
    t.Show("between", PixelAt(s, 80, 60));
    t.Show("above", PixelAt(s, 60, 100));
    state("lighting", GL_LIGHTING);
    state("culling", GL_CULL_FACE);
    state("blending", GL_BLEND);

    draw("behind", coloured(Quads({{-1, -1, 1, 1}}, 5)), 0);
    t.Show("nothing", PixelAt(s, 80, 60));
    draw("wider than the view", coloured(Quads({{-50, -1, 50, 1}}, -5)), 0);
    s.Global("SCENEDISABLE", {VInt(8)});
    draw("behind, no view-volume test", coloured(Quads({{-1, -1, 1, 1}}, 5)), 0);
    s.Global("SCENEENABLE", {VInt(8)});

    draw("subset 1", two, 0x4000, 1);
    pixels("only subset 1");
    draw("frame 0", two, 0x400000, 0);
    pixels("both");
    draw("subset 7", two, 0x4000, 7);
    pixels("no subset 7");
    draw("frame 5", two, 0x400000, 5);
    pixels("no frame 5");
    s.Global("glPolygonMode", {VInt(GL_BACK), VInt(GL_POINT)});
    draw("wireframe", two, 0x10);
    t.Show("polygon modes", s.Global("glGet", {VInt(GL_POLYGON_MODE)}));
    for (bool lit : {false, true}) {
        s.Global(lit ? "glEnable" : "glDisable", {VInt(GL_LIGHTING)});
        draw("unlit", two, 0x400);
        state("lighting as found", GL_LIGHTING);
    }

    // Red near (subset 0, z = -4) over green far (subset 1, z = -5), the
    // mesh at alpha 0.2, depth-tested: in index order the far layer lies
    // behind the near one's depth; farthest first both blend.
    const Opnd layers = coloured({{-1, -1, -4, 1, -1, -4, 1, 1, -4, -1, 1, -4, -1.5f, -1.5f, -5, 1.5f, -1.5f, -5,
                                   1.5f, 1.5f, -5, -1.5f, 1.5f, -5},
                                  {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7},
                                  {0, 2, 0, 2, 2, 0},
                                  {"near", "far"}});
    s.Call(layers, "MODULATEMATERIALS", {VReal(1), VReal(1), VReal(1), VReal(0.2f)});
    s.Global("glEnable", {VInt(GL_DEPTH_TEST)});
    draw("index order", layers, 0);
    t.Show("one layer", PixelAt(s, 80, 60));
    draw("farthest first", layers, 0x4000000);
    t.Show("two layers", PixelAt(s, 80, 60));
    s.Global("glDisable", {VInt(GL_DEPTH_TEST)});
    t.Show("translucent", s.Call(layers, "CHECKTRANSPARENCY", {VBool(false)}));
    t.Show("opaque", s.Call(two, "CHECKTRANSPARENCY", {VBool(false)}));

    // Subset display lists: none before the first draw, dropped by a move,
    // recorded again by the next draw.
    const Opnd lists = coloured(Quads({{-2, -1, -0.5f, 1}, {0.5f, -1, 2, 1}}, -5));
    t.Show("list before", s.Call(lists, "SUBSETGETDLIST", {VInt(0), VInt(0)}));
    draw("recorded", lists, 0);
    t.Show("list", s.Call(lists, "SUBSETGETDLIST", {VInt(0), VInt(0)}));
    s.Call(lists, "TRANSLATE", {VReal(0.5f), VInt(0), VInt(0)});
    t.Show("list after a move", s.Call(lists, "SUBSETGETDLIST", {VInt(0), VInt(0)}));
    draw("recorded again", lists, 0);
    t.Show("list", s.Call(lists, "SUBSETGETDLIST", {VInt(0), VInt(0)}));
    t.Show("moved", PixelAt(s, 76, 60));  // outside the quad before the move
    for (int bad : {-1, 2}) t.Show("list of a bad subset", s.Call(lists, "SUBSETGETDLIST", {VInt(bad), VInt(0)}));

    // A node shows its mesh where it stands; the mesh the node answers
    // is a CVmNewMesh, and letting it go leaves the node drawable.
    const Opnd centred = NewScriptMesh(s, Quads({{-1, -1, 1, 1}}, 0));
    s.Call(centred, "SETMATERIAL", {green});
    const Opnd node = s.New("CVMOBJ", {centred});
    s.Call(node, "SETPOSITION", {VInt(0), VInt(0), VInt(-5)});
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.Show("node", s.Call(node, "DRAW", {VInt(0), VInt(0), VInt(0)}));
    t.Show("its colour", PixelAt(s, 80, 60));
    const Opnd shown = s.Call(node, "GETMESH", {VInt(0)});
    t.Show("its mesh", s.Global("GETCLASSNAME", {shown}));
    for (const Opnd& held : {shown, centred}) s.Builder().Emit(OP_COPY, VInt(0), None(), held);
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.Show("node again", s.Call(node, "DRAW", {VInt(0), VInt(0), VInt(0)}));
    t.Show("its colour", PixelAt(s, 80, 60));
    // A material forced through the node stays alive with the node after
    // the script lets it go (a material made next may take its memory); a
    // non-material lifts it.
    const Opnd blue = EmissionMaterial(s, {0, 0, 1, 1});
    s.Call(node, "FORCEMATERIAL", {blue});
    s.Builder().Emit(OP_COPY, VInt(0), None(), blue);
    EmissionMaterial(s, {1, 1, 1, 1});
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.Show("forced", s.Call(node, "DRAW", {VInt(0), VInt(0), VInt(0)}));
    t.Show("its colour", PixelAt(s, 80, 60));
    s.Call(node, "FORCEMATERIAL", {VInt(0)});
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.Show("lifted", s.Call(node, "DRAW", {VInt(0), VInt(0), VInt(0)}));
    t.Show("its colour", PixelAt(s, 80, 60));
    s.Global("SCENEEND");
    s.Print("DONE\n");

    const std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "mesh_draw");
    EXPECT_EQ(std::regex_replace(out, std::regex("\nlist [1-9][0-9]*\n"), "\nlist N\n"),
              "two quads 2\ncolour [ 1 , 0 , 0 ]\ncolour [ 0 , 1 , 0 ]\nbetween [ 0 , 0 , 0 ]\nabove [ 0 , 0 , 0 ]\n"
              "lighting True\nculling True\nblending False\n"
              "behind 0\nnothing [ 0 , 0 , 0 ]\nwider than the view 1\nbehind, no view-volume test 2\n"
              "subset 1 2\nonly subset 1 [ 0 , 0 , 0 ]\nonly subset 1 [ 0 , 1 , 0 ]\n"
              "frame 0 2\nboth [ 1 , 0 , 0 ]\nboth [ 0 , 1 , 0 ]\n"
              "subset 7 2\nno subset 7 [ 0 , 0 , 0 ]\nno subset 7 [ 0 , 0 , 0 ]\n"
              "frame 5 2\nno frame 5 [ 0 , 0 , 0 ]\nno frame 5 [ 0 , 0 , 0 ]\n"
              "wireframe 2\npolygon modes [ 6914 , 6914 ]\n"
              "unlit 2\nlighting as found False\nunlit 2\nlighting as found True\n"
              "index order 2\none layer [ 0.2 , 0 , 0 ]\nfarthest first 2\ntwo layers [ 0.2 , 0.160784 , 0 ]\n"
              "translucent 2\nopaque 1\n"
              "list before 0\nrecorded 2\nlist N\nlist after a move 0\nrecorded again 2\nlist N\n"
              "moved [ 1 , 0 , 0 ]\nlist of a bad subset -1\nlist of a bad subset -1\n"
              "node 2\nits colour [ 0 , 1 , 0 ]\nits mesh CVmNewMesh\nnode again 2\nits colour [ 0 , 1 , 0 ]\n"
              "forced 2\nits colour [ 0 , 0 , 1 ]\nlifted 2\nits colour [ 0 , 1 , 0 ]\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
