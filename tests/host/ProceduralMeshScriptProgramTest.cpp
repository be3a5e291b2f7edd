// Procedural shapes through qem: the shape-code constructors of CVmNewMesh
// build their subsets, triangles and boxes, and draw facing and shaded as
// their normals say.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"

using namespace qemtest;

namespace {

// The floats of every line "label [ a , b , c ]" of the output, in order.
std::vector<std::vector<float>> Vectors(const std::string& out, const std::string& label) {
    std::vector<std::vector<float>> found;
    const std::regex line("(?:^|\n)" + label + " \\[([^\\]]*)\\]");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        std::string values = (*it)[1];
        for (char& c : values)
            if (c == ',') c = ' ';
        std::istringstream in(values);
        std::vector<float> v;
        for (float f; in >> f;) v.push_back(f);
        found.push_back(v);
    }
    return found;
}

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
    for (const Opnd& mesh : {tube, cone, frustum}) {
        const Opnd triangles = s.Local(VInt(-1));
        s.Call(mesh, "GETINFORMATION", {s.Local(VInt(0)), s.Local(VInt(0)), triangles}, 3, triangles);
        t.Show("triangles", triangles);
    }
    const Opnd meshData = s.Local(VInt(0));
    s.Call(cyl, "GETMESHDATA", {meshData, s.Local(VInt(0))}, 1, meshData);
    t.Show("positions", meshData);
    t.Show("negative", s.Call(s.New("CVMNEWMESH", {VInt(5), VInt(-7), VReal(0.5f), VReal(1), VReal(1), VReal(1)}),
                              "GETSUBSETNUMBER", {}));
    t.Show("unknown", s.Call(s.New("CVMNEWMESH", {VInt(17), VInt(4)}), "GETFRAMES", {}));
    const Opnd huge = s.New("CVMNEWMESH", {VInt(12), VInt(2000000)});
    t.Show("huge", s.Call(huge, "GETSUBSETNUMBER", {}));
    s.Print("DONE\n");
    std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_shapes", "DONE\n"), "DONE\n");
    EXPECT_EQ(StripWarnings(out, "Procedural shape too large: 16000000"), 1) << out;
    // The cylinder's first triangle: two points of the top rim, one of the
    // bottom rim (cos 90 degrees of the shapes' pi is not quite 0).
    const auto positions = Vectors(out, "positions");
    ASSERT_EQ(positions.size(), 1u) << out;
    ASSERT_EQ(positions[0].size(), 16u * 9u);
    const float expected[9] = {1, 2, 0, 0, 2, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(positions[0][static_cast<size_t>(k)], expected[k], 1e-6f) << k;
    const size_t at = out.find("positions ["), end = out.find('\n', at);
    out.erase(at, end + 1 - at);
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

    s.Global("SCENEBEGIN");
    for (int cap : {GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_ALPHA_TEST, GL_TEXTURE_2D})
        s.Global("glDisable", {VInt(cap)});
    s.Global("glClearColor", {VReal(0), VReal(0), VReal(0)});
    s.Global("glColor", {VReal(1), VReal(1), VReal(1)});
    s.Global("glMatrixMode", {VInt(GL_MODELVIEW)});
    // (label, mesh, turn about x, x and y of the pixel read)
    auto draw = [&](const char* label, const Opnd& mesh, float turn, int x, int y) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        s.Global("glLoadIdentity");
        s.Global("glTranslate", {VReal(0), VReal(0), VReal(-4)});
        s.Global("glRotate", {VReal(turn), VReal(1), VReal(0), VReal(0)});
        s.Global("glTranslate", {VReal(0), VReal(-0.5f), VReal(0)});
        s.Call(mesh, "DRAW", {VInt(0x400), VInt(-1), VInt(0)});
        t.Show(label, s.Global("glReadPixels", {VInt(x), VInt(y), VInt(1), VInt(1), VInt(GL_RGB), VInt(GL_FLOAT)}));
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

    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "procedural_draw", "DONE\n"), "DONE\n");
    const auto below = Vectors(out, "disc below"), above = Vectors(out, "disc above");
    ASSERT_EQ(below.size(), 1u) << out;
    ASSERT_EQ(above.size(), 1u) << out;
    ExpectColour(below[0], 1, 1, 1, 0.01f, "disc seen from below");
    ExpectColour(above[0], 0, 0, 0, 0.01f, "disc seen from above");
    const auto sides = Vectors(out, "side"), caps = Vectors(out, "cap");
    ASSERT_EQ(sides.size(), 2u) << out;
    ASSERT_EQ(caps.size(), 2u) << out;
    // Smooth: next to the seam the normal is nearly (0, 0, 1). Flat: the
    // face normal (sqrt 0.5, 0, sqrt 0.5) everywhere on the face.
    EXPECT_LT(sides[0][0], 0.65f) << out;
    EXPECT_GT(sides[0][2], 0.9f) << out;
    ExpectColour(sides[1], 0.5f + 0.5f * 0.70710678f, 0.5f, 0.5f + 0.5f * 0.70710678f, 0.01f, "flat side");
    ExpectColour(caps[0], 0.5f, 1, 0.5f, 0.01f, "smooth cap");
    ExpectColour(caps[1], 0.5f, 1, 0.5f, 0.01f, "flat cap");
}
