// CVmProceduralFactory end to end: qem runs scripts that set a factory's
// parameters, make meshes of every kind with it and ask the meshes what
// they hold, draw cone normals through a program of their own, and misuse
// the class.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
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

// The architectural shape codes through CVmNewMesh's constructor.
TEST(ProceduralFactoryScriptProgram, ArchitecturalShapeCodes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    auto mesh = [&](const std::vector<Opnd>& args) { return s.New("CVMNEWMESH", args); };
    ShowShape(t, "arch", mesh({VInt(0), VInt(4), VReal(1), VReal(2), VReal(1)}), 3, false);
    ShowShape(t, "column", mesh({VInt(3), VInt(8), VReal(1), VReal(11), VReal(1)}), 3);
    ShowShape(t, "vault", mesh({VInt(6), VInt(4), VReal(1), VReal(1.5f)}), 5, false);
    ShowShape(t, "hole", mesh({VInt(7), VInt(8), VReal(1), VReal(0.5f), VReal(1)}), 3, false);
    ShowShape(t, "default hole", mesh({VInt(7)}), 0, false);
    s.Print("DONE\n");

    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_architecture");
    // The column's first triangle: the bottom of edges 0 and 1 (22.5 and
    // 67.5 degrees from +x toward -z) and edge 1's second sample.
    ExpectNumbers(TakeVector(out, "column positions"), 0,
                  {0.92388f, 0, -0.382683f, 0.382683f, 0, -0.92388f, 0.439927f, 0.529873f, -1.062078f});
    EXPECT_EQ(out,
              "arch triangles 30\narch name Arcata\narch name Front_Back\narch name Side\n"
              "arch box [ -1 , 0 , -1 , 1 , 2 , 0 ]\n"
              "column triangles 320\ncolumn name Side\ncolumn name Top\ncolumn name Bottom\n"
              "column box [ -1.61487 , 0 , -1.61487 , 1.61487 , 11 , 1.61487 ]\n"
              "vault triangles 58\nvault name Vault_A\nvault name Frame_A\nvault name Vault_B\nvault name Frame_B\n"
              "vault name Top\nvault box [ -0.707107 , 2.80462e-13 , -0.707107 , 0.707107 , 1.5 , 0.707107 ]\n"
              "hole triangles 40\nhole name Side\nhole name Hole\nhole name Frame\n"
              "hole box [ -1 , -1 , -0.5 , 1 , 1 , 0 ]\n"
              "default hole triangles 80\ndefault hole box [ -0.5 , -0.5 , -1 , 0.5 , 0.5 , 0 ]\n");
}

// A factory's defaults, setters, minimum segments, raw flag, pivots and
// extrusions.
TEST(ProceduralFactoryScriptProgram, SettersShapesAndPivots) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd f = s.New("CVMPROCEDURALFACTORY");
    ShowShape(t, "cylinder", s.Call(f, "CREATECYLINDER", {}), 3, false);
    // The setters chain: each answers the factory.
    const Opnd same = s.Call(s.Call(f, "SETSEGMENTS", {VInt(2)}), "SETRADIUS", {VReal(0.5f)});
    ShowShape(t, "three segments", s.Call(same, "CREATECYLINDER", {}), 0, false);
    ShowShape(t, "two segments", s.Call(f, "CREATECYLINDER", {VBool(true)}), 0, false);
    s.Call(f, "SETRADIUS", {VReal(1)});
    // Member reads store nothing and answer the factory.
    ShowShape(t, "read", s.Call(s.MemberRead(f, "SETSEGMENTS"), "CREATECYLINDER", {VBool(true)}), 0, false);
    s.Call(f, "SETSEGMENTS", {VInt(5)});
    s.Call(s.Call(s.Call(f, "SETWIDTH", {VReal(2)}), "SETHEIGHT", {VReal(1)}), "SETDEPTH", {VReal(4)});
    ShowShape(t, "box", s.Call(f, "CREATEBOX", {}), 0, false);
    ShowShape(t, "plane", s.Call(f, "CREATEPLANE", {}), 0, false);
    for (int mode : {2, 3, 7}) {
        s.Call(f, "SETPIVOTMODE", {VInt(mode)});
        ShowShape(t, "box pivot " + std::to_string(mode), s.Call(f, "CREATEBOX", {}), 0, false);
    }
    s.Call(f, "SETPIVOTMODE", {VInt(1)});
    s.Call(f, "SETHEIGHT", {VReal(1.7f)});
    ShowShape(t, "vault", s.Call(f, "CREATECROSSVAULT", {}), 0, false);
    ShowShape(t, "raw vault", s.Call(f, "CREATECROSSVAULT", {VBool(true)}), 0, false);
    s.Call(f, "SETHEIGHT", {VReal(1)});
    ShowShape(t, "sphere", s.Call(f, "CREATESPHERE", {}), 0, false);
    // Depth 4, five segments (one per quarter) and the frame (capped).
    ShowShape(t, "hole", s.Call(f, "CREATEHOLE", {}), 0, false);
    s.Call(f, "SETRADIUS2", {VReal(2)});
    ShowShape(t, "tube", s.Call(f, "CREATETUBE", {}), 0, false);
    for (const char* shape : {"CREATEARCH", "CREATECIRCLE", "CREATECOLUMN", "CREATECONEFRUSTUM", "CREATEPYRAMID"})
        ShowShape(t, shape, s.Call(f, shape, {}), 0, false);
    // Double-sided: the disc's two passes, both sides of the plane.
    s.Call(f, "SETDOUBLESIDED", {VBool(true)});
    ShowShape(t, "double circle", s.Call(f, "CREATECIRCLE", {}), 0, false);
    ShowShape(t, "double plane", s.Call(f, "CREATEPLANE", {}), 0, false);
    // Outside a method call a shape method answers nothing.
    t.Show("read shape", s.MemberRead(f, "CREATEBOX"));
    // Walls as listed for a clockwise outline, turned for the square
    // listed counter-clockwise when the factory is told so.
    const std::vector<float> square = {0, 0, 1, 0, 1, 1, 0, 1};
    ShowShape(t, "inward", s.Call(f, "CREATEEXTRUSION", {VFloats(square)}), 3);
    s.Call(f, "SETCLOCKWISE", {VBool(false)});
    ShowShape(t, "outward", s.Call(f, "CREATEEXTRUSION", {VFloats(square)}), 0);
    s.Print("DONE\n");

    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_factory");
    // The first wall (triangle 4) from (0, 0) to (1, 0), then turned.
    ExpectNumbers(TakeVector(out, "inward positions"), 36, {0, 0, 0, 1, 0, 0, 1, 1, 0});
    ExpectNumbers(TakeVector(out, "outward positions"), 36, {0, 0, 0, 1, 1, 0, 1, 0, 0});
    EXPECT_EQ(out,
              "cylinder triangles 20\ncylinder name Side\ncylinder name Top\ncylinder name Bottom\n"
              "cylinder box [ -0.951057 , 0 , -0.809017 , 0.951057 , 1 , 1 ]\n"
              "three segments triangles 12\nthree segments box [ -0.433013 , 0 , -0.25 , 0.433013 , 1 , 0.5 ]\n"
              "two segments triangles 8\ntwo segments box [ -7.93266e-13 , 0 , -0.5 , 3.96633e-13 , 1 , 0.5 ]\n"
              "read triangles 8\nread box [ -1.58653e-12 , 0 , -1 , 7.93266e-13 , 1 , 1 ]\n"
              "box triangles 300\nbox box [ -1 , 0 , -2 , 1 , 1 , 2 ]\n"
              "plane triangles 50\nplane box [ -2 , 0 , -2 , 0 , 0 , 2 ]\n"
              "box pivot 2 triangles 300\nbox pivot 2 box [ -2.98023e-08 , 0 , -4 , 2 , 1 , 5.96046e-08 ]\n"
              "box pivot 3 triangles 300\nbox pivot 3 box [ -1 , -0.5 , -2 , 1 , 0.5 , 2 ]\n"
              "box pivot 7 triangles 300\nbox pivot 7 box [ -2.98023e-08 , 0 , -4 , 2 , 1 , 5.96046e-08 ]\n"
              "vault triangles 58\nvault box [ -0.707107 , 2.80462e-13 , -0.707107 , 0.707107 , 1 , 0.707107 ]\n"
              "raw vault triangles 58\nraw vault box [ -0.707107 , 2.80462e-13 , -0.707107 , 0.707107 , 1.7 , 0.707107 ]\n"
              "sphere triangles 50\nsphere box [ -0.769421 , 0 , -0.904509 , 0.951057 , 2 , 0.904509 ]\n"
              "hole triangles 24\nhole box [ -1 , 0 , -2 , 1 , 2 , 2 ]\n"
              "tube triangles 40\ntube box [ -1.90211 , 0 , -1.61803 , 1.90211 , 1 , 2 ]\n"
              "CREATEARCH triangles 36\nCREATEARCH box [ -1 , 0 , -2 , 1 , 1 , 2 ]\n"
              "CREATECIRCLE triangles 5\nCREATECIRCLE box [ -0.951057 , 0 , -0.809017 , 0.951057 , 0 , 1 ]\n"
              "CREATECOLUMN triangles 200\nCREATECOLUMN box [ -1.06799 , 0 , -1.01572 , 0.951057 , 1 , 1.01572 ]\n"
              "CREATECONEFRUSTUM triangles 20\nCREATECONEFRUSTUM box [ -1.90211 , 0 , -1.61803 , 1.90211 , 1 , 2 ]\n"
              "CREATEPYRAMID triangles 6\nCREATEPYRAMID box [ 0 , 0 , -2 , 2 , 1 , 0 ]\n"
              "double circle triangles 10\ndouble circle box [ -0.951057 , 0 , -0.809017 , 0.951057 , 0 , 1 ]\n"
              "double plane triangles 100\ndouble plane box [ -2 , 0 , -2 , 0 , 0 , 2 ]\n"
              "read shape Void\n"
              "inward triangles 12\ninward name Roof\ninward name Base\ninward name Side\n"
              "inward box [ 0 , 0 , 0 , 1 , 1 , 1 ]\noutward triangles 12\noutward box [ 0 , 0 , 0 , 1 , 1 , 1 ]\n");
}

// Cone normals drawn as colours (n / 2 + 1/2) by a script's program, the
// four-sided cone turned by 45 degrees so that the face between 270 and 360
// degrees is at the centre of the window: flat normals are that face's own,
// (-1, 1, 1) / sqrt 3, seen as (0.21, 0.79, 0.79); smooth ones blend the
// rim's horizontal normals with the apex's (0, 1, 0).
TEST(ProceduralFactoryScriptProgram, SmoothAndFlatConeNormals) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd f = s.New("CVMPROCEDURALFACTORY");
    s.Call(s.Call(f, "SETSEGMENTS", {VInt(4)}), "SETCAPPED", {VBool(false)});
    const Opnd smooth = s.Call(f, "CREATECONE", {});
    s.Call(f, "SETSMOOTH", {VBool(false)});
    const Opnd flat = s.Call(f, "CREATECONE", {});
    const Opnd program = s.New("CVMSHADERPROGRAM",
                               {VStr("varying vec3 n;\nvoid main() { n = gl_Normal; gl_Position = ftransform(); }\n"),
                                VStr("varying vec3 n;\nvoid main() { gl_FragColor = vec4(n * 0.5 + 0.5, 1.0); }\n"),
                                VBool(true)});
    BeginIdentityFrame(s);
    s.Global("glMatrixMode", {VInt(GL_MODELVIEW)});
    s.Global("glTranslate", {VReal(0), VReal(-0.5f), VReal(0)});
    s.Global("glRotate", {VReal(45), VReal(0), VReal(1), VReal(0)});
    s.Call(program, "START", {});
    for (const auto& [label, cone] : {std::pair<const char*, Opnd>{"smooth", smooth}, {"flat", flat}}) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        s.Call(cone, "DRAW", {VInt(0x400), VInt(-1), VInt(0)});
        t.Show(label, PixelAt(s, 80, 60));
    }
    s.Call(program, "STOP", {});
    s.Global("SCENEEND");
    s.Print("DONE\n");
    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "procedural_cone_normals"),
              "smooth [ 0.380392 , 0.752941 , 0.623529 ]\nflat [ 0.211765 , 0.788235 , 0.788235 ]\n");
}

TEST(ProceduralFactoryScriptProgram, ExtrusionWithoutAnOutlineStopsTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch,
                             {{[](MethodScript& s) { s.Call(s.New("CVMPROCEDURALFACTORY"), "CREATEEXTRUSION", {VInt(5)}); },
                               "CREATEEXTRUSION: Param n. 1 must be a vector."}});
}

}  // namespace QEM_UNITY_ID
}  // namespace
