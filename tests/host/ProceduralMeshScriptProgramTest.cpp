// Procedural shapes through qem: the shape-code constructors of CVmNewMesh
// build their subsets, triangles and boxes.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/ProceduralScriptChecks.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

using namespace qemtest;
using namespace proceduralscript;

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
    t.Show("negative", s.Call(s.New("CVMNEWMESH", {VInt(5), VInt(-7), VReal(0.5f), VReal(1), VReal(1), VReal(1)}),
                              "GETSUBSETNUMBER", {}));
    t.Show("unknown", s.Call(s.New("CVMNEWMESH", {VInt(17), VInt(4)}), "GETFRAMES", {}));
    s.Print("DONE\n");
    EXPECT_EQ(AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_shapes", "DONE\n"), "DONE\n"),
              "subsets 3\nname Side\nname Top\nname Bottom\ntriangle 11 1\ntriangle 12 2\n"
              "box [ -1 , 0 , -1 , 1 , 2 , 1 ]\nframes 1\n"
              "tube 2\ntube box [ -0.866025 , 0 , -0.5 , 0.866025 , 1 , 1 ]\n"
              "cone box [ -0.866025 , 0 , -1 , 0.866025 , 3 , 1 ]\n"
              "negative 3\nunknown 1\n");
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

    std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_solids", "DONE\n"), "DONE\n");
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
            t.Show(name + " " + view, s.Global("glReadPixels", {VInt(80), VInt(60), VInt(1), VInt(1), VInt(GL_RGB),
                                                                VInt(GL_FLOAT)}));
        }
    }
    s.Call(program, "STOP", {});
    s.Global("SCENEEND");
    s.Print("DONE\n");
    EXPECT_EQ(AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_facing", "DONE\n"), "DONE\n"),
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

    std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_extrusion", "DONE\n"), "DONE\n");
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
