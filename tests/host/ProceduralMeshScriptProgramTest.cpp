// Procedural shapes through qem: the shape-code constructors of CVmNewMesh
// build their subsets, triangles and boxes, and draw facing and shaded as
// their normals say.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/ProceduralScriptChecks.h"
#include "support/MeshScripts.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace proceduralscript;

namespace {

void ExpectColour(const std::vector<float>& got, float r, float g, float b, float tolerance, const std::string& what) {
    ASSERT_EQ(got.size(), 3u) << what;
    EXPECT_NEAR(got[0], r, tolerance) << what;
    EXPECT_NEAR(got[1], g, tolerance) << what;
    EXPECT_NEAR(got[2], b, tolerance) << what;
}

}  // namespace

TEST(ProceduralMeshScriptProgram, ShapeConstructorsBuildTheirSubsets) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd cyl = s.New("CVMNEWMESH", {VInt(2), VInt(4), VReal(1), VReal(2), VReal(1)});
    t.Show("subsets", s.Call(cyl, "GETSUBSETNUMBER", {}));
    for (int k = 0; k < 3; ++k) t.Show("name", s.Call(cyl, "SUBSETGETDESCRIPTION", {VInt(k)}));
    t.Show("triangle 11", s.Call(cyl, "GETSUBSETFROMTRIINDEX", {VInt(11)}));
    t.Show("triangle 12", s.Call(cyl, "GETSUBSETFROMTRIINDEX", {VInt(12)}));
    t.Show("box", s.Call(cyl, "GETBOUNDINGBOX", {}));
    t.Show("frames", s.Call(cyl, "GETFRAMES", {}));
    const Opnd tube = s.New("CVMNEWMESH", {VInt(12), VInt(3), VReal(0.5f), VReal(1), VReal(1), VReal(1)});
    t.Show("tube", s.Call(tube, "GETSUBSETNUMBER", {}));
    t.Show("tube box", s.Call(tube, "GETBOUNDINGBOX", {}));
    const Opnd cone = s.New("CVMNEWMESH", {VInt(4), VInt(6), VReal(1), VReal(3), VReal(0)});
    t.Show("cone box", s.Call(cone, "GETBOUNDINGBOX", {}));
    const Opnd frustum = s.New("CVMNEWMESH", {VInt(5), VInt(4), VReal(0.5f), VReal(2), VReal(1), VReal(1)});
    t.Show("frustum box", s.Call(frustum, "GETBOUNDINGBOX", {}));
    for (const Opnd& mesh : {tube, cone, frustum}) t.Show("triangles", s.CallOutputs(mesh, "GETINFORMATION", 3)[2]);
    const Opnd meshData = s.Local(VInt(0));
    s.Call(cyl, "GETMESHDATA", {meshData, s.Local(VInt(0))}, 1, meshData);
    t.Show("positions", meshData);
    t.Show("negative", s.Call(s.New("CVMNEWMESH", {VInt(5), VInt(-7), VReal(0.5f), VReal(1), VReal(1), VReal(1)}),
                              "GETSUBSETNUMBER", {}));
    t.Show("unknown", s.Call(s.New("CVMNEWMESH", {VInt(17), VInt(4)}), "GETFRAMES", {}));
    const Opnd huge = s.New("CVMNEWMESH", {VInt(11), VInt(100000)});
    t.Show("huge", s.Call(huge, "GETSUBSETNUMBER", {}));
    s.Print("DONE\n");
    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_shapes");
    EXPECT_EQ(StripWarnings(out, "Procedural shape too large: 20000000000"), 1) << out;
    // The cylinder's first triangle: two points of the top rim, one of the
    // bottom rim (cos 90 degrees of the shapes' pi is not quite 0).
    ExpectNumbers(TakeVector(out, "positions"), 0, {1, 2, 0, 0, 2, 1, 1, 0, 0});
    EXPECT_EQ(out,
              "subsets 3\nname Side\nname Top\nname Bottom\ntriangle 11 1\ntriangle 12 2\n"
              "box [ -1 , 0 , -1 , 1 , 2 , 1 ]\nframes 1\n"
              "tube 2\ntube box [ -0.866025 , 0 , -0.5 , 0.866025 , 1 , 1 ]\n"
              "cone box [ -0.866025 , 0 , -1 , 0.866025 , 3 , 1 ]\n"
              "frustum box [ -1 , 0 , -1 , 1 , 2 , 1 ]\n"
              "triangles 24\ntriangles 6\ntriangles 16\n"
              "negative 3\nunknown 1\nhuge 0\n");
}

// Drawn meshes under the scene's projection, the camera at the origin
// looking along -z: a one-sided disc shows only its lower face, and a
// program that paints the object-space normal shows the smooth and the flat
// cylinder's side and their caps.
TEST(ProceduralMeshScriptProgram, DiscFacingAndNormalsOnScreen) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd disc = s.New("CVMNEWMESH", {VInt(1), VInt(16), VReal(1), VReal(0)});
    const Opnd smooth = s.New("CVMNEWMESH", {VInt(2), VInt(4), VReal(1), VReal(1), VReal(1)});
    const Opnd flat = s.New("CVMNEWMESH", {VInt(13), VInt(4), VReal(1), VReal(1), VReal(1)});
    const Opnd program = s.New("CVMSHADERPROGRAM",
                               {VStr("varying vec3 n;\nvoid main() { n = gl_Normal; gl_Position = ftransform(); }\n"),
                                VStr("varying vec3 n;\nvoid main() { gl_FragColor = vec4(n * 0.5 + 0.5, 1.0); }\n"),
                                VBool(true)});

    // Draw turns face culling on itself (no flag 0x800).
    BeginSceneFrame(s);
    s.Global("glColor", {VReal(1), VReal(1), VReal(1)});
    // (label, mesh, turn about x, x and y of the pixel read)
    auto draw = [&](const char* label, const Opnd& mesh, float turn, int x, int y) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        s.Global("glLoadIdentity");
        s.Global("glTranslate", {VReal(0), VReal(0), VReal(-4)});
        s.Global("glRotate", {VReal(turn), VReal(1), VReal(0), VReal(0)});
        s.Global("glTranslate", {VReal(0), VReal(-0.5f), VReal(0)});
        s.Call(mesh, "DRAW", {VInt(0x400), VInt(-1), VInt(0)});
        t.Show(label, PixelAt(s, x, y));
    };
    // The disc faces -y: turned -90 degrees about x it faces the camera,
    // turned +90 it shows its back.
    draw("disc below", disc, -90, 80, 60);
    draw("disc above", disc, 90, 80, 60);
    s.Call(program, "START", {});
    for (const Opnd& mesh : {smooth, flat}) {
        // The side just right of the seam at theta 0 (+z), and the top cap
        // turned towards the camera.
        draw("side", mesh, 0, 84, 60);
        draw("cap", mesh, 90, 80, 60);
    }
    s.Call(program, "STOP", {});
    s.Global("SCENEEND");
    s.Print("DONE\n");

    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_draw");
    ExpectColour(TakeVector(out, "disc below"), 1, 1, 1, 0.01f, "disc seen from below");
    ExpectColour(TakeVector(out, "disc above"), 0, 0, 0, 0.01f, "disc seen from above");
    const std::vector<float> smoothSide = TakeVector(out, "side"), smoothCap = TakeVector(out, "cap");
    const std::vector<float> flatSide = TakeVector(out, "side"), flatCap = TakeVector(out, "cap");
    ASSERT_EQ(smoothSide.size(), 3u) << out;
    // Smooth: next to the seam the normal is nearly (0, 0, 1). Flat: the
    // face normal (sqrt 0.5, 0, sqrt 0.5) everywhere on the face.
    EXPECT_LT(smoothSide[0], 0.65f);
    EXPECT_GT(smoothSide[2], 0.9f);
    ExpectColour(flatSide, 0.5f + 0.5f * 0.70710678f, 0.5f, 0.5f + 0.5f * 0.70710678f, 0.01f, "flat side");
    ExpectColour(smoothCap, 0.5f, 1, 0.5f, 0.01f, "smooth cap");
    ExpectColour(flatCap, 0.5f, 1, 0.5f, 0.01f, "flat cap");
}

TEST(ProceduralMeshScriptProgram, SpheresBoxesPlanesAndPyramids) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    auto mesh = [&](const std::vector<Opnd>& args) { return s.New("CVMNEWMESH", args); };
    ShowShape(t, "sphere", mesh({VInt(11), VInt(4), VReal(1), VReal(1)}), 1);
    ShowShape(t, "slice", mesh({VInt(11), VInt(10), VReal(1), VReal(0.3f)}), 0);
    ShowShape(t, "box", mesh({VInt(9), VInt(2), VFloats({0, 0, 0}), VFloats({2, 1, 4})}), 1);
    ShowShape(t, "default box", mesh({VInt(9)}), 0);
    ShowShape(t, "wall", mesh({VInt(9), VInt(0), VFloats({0, 0, 0}), VFloats({2, 3, 0}), VReal(0.5f)}), 0);
    ShowShape(t, "plane", mesh({VInt(10), VInt(3), VFloats({-1, -1, 0}), VFloats({1, 1, 0}), VInt(2), VInt(2)}), 1);
    ShowShape(t, "floor", mesh({VInt(10), VInt(1), VFloats({0, 0, 0}), VFloats({2, 0, -1}), VInt(1), VInt(0)}), 0);
    // -1 stands for a missing parameter: its sign is not dropped.
    ShowShape(t, "pyramid", mesh({VInt(8), VInt(0), VReal(-2), VReal(-1.5f)}), 2);
    ShowShape(t, "default pyramid", mesh({VInt(8), VInt(0), VReal(-2), VReal(-1)}), 0);
    s.Print("DONE\n");

    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_solids");
    const float r = std::sqrt(0.5f);
    // First triangles: the sphere's of zero area at the pole, the box's on
    // its z = 0 face written turned, the plane's front, the pyramid's side.
    ExpectNumbers(TakeVector(out, "sphere positions"), 0, {0, 1, 0, 0, 1, 0, r, r, 0});
    TakeVector(out, "slice positions");
    ExpectNumbers(TakeVector(out, "box positions"), 0, {2, 0, 0, 1, 0.5f, 0, 2, 0.5f, 0});
    TakeVector(out, "default box positions");
    ExpectNumbers(TakeVector(out, "wall positions"), 0, {2, 0, 0, 2, 3, 0, 0, 3, 0});
    ExpectNumbers(TakeVector(out, "plane positions"), 0, {-1, -1, 0, -1 + 2 / 3.0f, -1, 0, -1 + 2 / 3.0f, -1 + 2 / 3.0f, 0});
    ExpectNumbers(TakeVector(out, "floor positions"), 0, {0, 0, 0, 2, 0, 0, 2, 0, -1});
    ExpectNumbers(TakeVector(out, "pyramid positions"), 0, {0, 0, 0, 2, 0, 0, 1, 1.5f, -1});
    TakeVector(out, "default pyramid positions");
    EXPECT_EQ(out,
              "sphere triangles 32\nsphere name Sphere\nsphere box [ -1 , -1 , -1 , 1 , 1 , 1 ]\n"
              "slice triangles 80\nslice box [ -0.951057 , 0.309017 , -0.904509 , 0.951057 , 1 , 0.904509 ]\n"
              "box triangles 48\nbox name Box\nbox box [ 0 , 0 , 0 , 2 , 1 , 4 ]\n"
              "default box triangles 12\ndefault box box [ 0 , 0 , 0 , 1 , 1 , 1 ]\n"
              "wall triangles 12\nwall box [ 0 , 0 , -0.5 , 2 , 3 , 0 ]\n"
              "plane triangles 36\nplane name Plane\nplane box [ -1 , -1 , 0 , 1 , 1 , 0 ]\n"
              "floor triangles 2\nfloor box [ 0 , 0 , -1 , 2 , 0 , 0 ]\n"
              "pyramid triangles 6\npyramid name Side\npyramid name Bottom\n"
              "pyramid box [ 0 , 0 , -2 , 2 , 1.5 , 0 ]\n"
              "default pyramid triangles 6\ndefault pyramid box [ 0 , 0 , -1 , 1 , 1 , 0 ]\n");
}

namespace {

const char* const kTransform = "void main() { gl_Position = ftransform(); }\n";
// Front faces green, back faces red.
const char* const kFacing =
    "void main() { gl_FragColor = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }\n";

}  // namespace

// Each shape 4 before the camera, turned to show its top (+y) and then its
// bottom, drawn through a script's program that paints by facing with the
// depth test on: closed shapes show front faces both ways, the one-sided
// floor and the open dome show their backs from below.
TEST(ProceduralMeshScriptProgram, FacesSeenFromAboveAndBelow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    auto mesh = [&](const std::vector<Opnd>& args) { return s.New("CVMNEWMESH", args); };
    const std::vector<std::pair<std::string, Opnd>> shapes = {
        {"box", mesh({VInt(9), VInt(0), VFloats({-0.5f, -0.5f, -0.5f}), VFloats({0.5f, 0.5f, 0.5f})})},
        {"wall", mesh({VInt(9), VInt(0), VFloats({-0.5f, -0.5f, 0.25f}), VFloats({0.5f, 0.5f, 0.25f}), VReal(0.5f)})},
        {"floor", mesh({VInt(10), VInt(1), VFloats({-0.5f, 0, 0.5f}), VFloats({0.5f, 0, -0.5f}), VInt(1), VInt(0)})},
        {"dome", mesh({VInt(11), VInt(16), VReal(0.5f), VReal(0.5f)})},
    };
    const Opnd program = s.New("CVMSHADERPROGRAM", {VStr(kTransform), VStr(kFacing), VBool(true)});
    s.Global("SCENEBEGIN");
    s.Global("glMatrixMode", {VInt(GL_MODELVIEW)});
    for (int cap : {GL_FOG, GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE, GL_TEXTURE_2D}) s.Global("glDisable", {VInt(cap)});
    s.Global("glEnable", {VInt(GL_DEPTH_TEST)});
    s.Global("glClearColor", {VReal(0), VReal(0), VReal(0)});
    s.Call(program, "START", {});
    for (const auto& [view, angle] : {std::pair<const char*, float>{"above", 90.0f}, {"below", -90.0f}}) {
        for (const auto& [name, shape] : shapes) {
            s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)});
            s.Global("glLoadIdentity");
            s.Global("glTranslate", {VReal(0), VReal(0), VReal(-4)});
            s.Global("glRotate", {VReal(angle), VReal(1), VReal(0), VReal(0)});
            s.Call(shape, "DRAW", {VInt(0x400 | 0x800), VInt(-1), VInt(0)});
            t.Show(name + " " + view, PixelAt(s, 80, 60));
        }
    }
    s.Call(program, "STOP", {});
    s.Global("SCENEEND");
    s.Print("DONE\n");
    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_facing"),
              "box above [ 0 , 1 , 0 ]\nwall above [ 0 , 1 , 0 ]\nfloor above [ 0 , 1 , 0 ]\ndome above [ 0 , 1 , 0 ]\n"
              "box below [ 0 , 1 , 0 ]\nwall below [ 0 , 1 , 0 ]\nfloor below [ 1 , 0 , 0 ]\n"
              "dome below [ 1 , 0 , 0 ]\n");
}

// Outlines made prisms through the constructor's extrusion form: the unit
// square with its walls as listed and turned, and degenerate and odd
// outlines and counts.
TEST(ProceduralMeshScriptProgram, ExtrudedOutlines) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const std::vector<float> square = {0, 0, 1, 0, 1, 1, 0, 1};
    auto mesh = [&](const std::vector<Opnd>& args) { return s.New("CVMNEWMESH", args); };
    ShowShape(t, "square", mesh({VInt(16), VInt(4), VFloats(square), VReal(2)}), 3);
    ShowShape(t, "flipped", mesh({VInt(16), VInt(4), VFloats(square), VReal(2), VBool(true)}), 0);
    const std::vector<std::pair<std::string, std::vector<Opnd>>> odd = {
        {"count 0", {VInt(16), VInt(0), VFloats(square), VReal(1)}},
        {"count 9", {VInt(16), VInt(9), VFloats(square), VReal(1)}},
        {"odd floats", {VInt(16), VInt(0), VFloats({0, 0, 1, 0, 1, 1, 5}), VReal(1)}},
        {"collinear", {VInt(16), VInt(3), VFloats({0, 0, 1, 0, 2, 0}), VReal(1)}},
        {"bow-tie", {VInt(16), VInt(4), VFloats({0, 0, 1, 1, 1, 0, 0, 1}), VReal(1)}},
        {"height 0", {VInt(16), VInt(4), VFloats(square), VReal(0)}},
        {"empty outline", {VInt(16), VInt(4), VFloats({}), VReal(1)}},
        {"other code", {VInt(15), VInt(4), VFloats(square), VReal(1)}},
    };
    for (const auto& [label, args] : odd) {
        const Opnd m = mesh(args);
        std::vector<Opnd> counts;
        std::vector<std::pair<int, Opnd>> outs;
        for (int k = 1; k <= 3; ++k) {
            counts.push_back(s.Local(VInt(-1)));
            outs.push_back({k, counts.back()});
        }
        s.Call(m, "GETINFORMATION", counts, outs);
        t.Show(label + " subsets", counts[0]);
        t.Show(label + " triangles", counts[2]);
    }
    s.Print("DONE\n");

    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_extrusion");
    // The roof's first ear written turned, to face up; the first wall from
    // (0, 0) to (1, 0), then turned by the flip.
    const std::vector<float> square2 = TakeVector(out, "square positions");
    ExpectNumbers(square2, 0, {0, 2, 1, 1, 2, 0, 0, 2, 0});
    ExpectNumbers(square2, 36, {0, 0, 0, 1, 0, 0, 1, 2, 0});
    const std::vector<float> flipped = TakeVector(out, "flipped positions");
    ExpectNumbers(flipped, 0, {0, 2, 1, 1, 2, 0, 0, 2, 0});
    ExpectNumbers(flipped, 36, {0, 0, 0, 1, 2, 0, 1, 0, 0});
    EXPECT_EQ(out,
              "square triangles 12\nsquare name Roof\nsquare name Base\nsquare name Side\n"
              "square box [ 0 , 0 , 0 , 1 , 2 , 1 ]\n"
              "flipped triangles 12\nflipped box [ 0 , 0 , 0 , 1 , 2 , 1 ]\n"
              "count 0 subsets 3\ncount 0 triangles 12\ncount 9 subsets 3\ncount 9 triangles 12\n"
              "odd floats subsets 3\nodd floats triangles 8\ncollinear subsets 3\ncollinear triangles 6\n"
              "bow-tie subsets 3\nbow-tie triangles 10\nheight 0 subsets 1\nheight 0 triangles 2\n"
              "empty outline subsets 3\nempty outline triangles 0\nother code subsets 0\nother code triangles 0\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
