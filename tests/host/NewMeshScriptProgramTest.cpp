// Script meshes end to end: qem runs scripts that build a mesh from their
// own arrays, ask it what it holds, move, turn and scale it, append meshes,
// write it to a file and read it back, draw it in a frame (reading the
// pixels back), and misuse the class.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/AamWriter.h"
#include "support/MeshScripts.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The square -1..1 in the xy plane, counter-clockwise seen from +z.
const std::vector<float> kSquare = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
// The same square 2 before the scene's camera.
const std::vector<float> kSquareAhead = {-1, -1, -2, 1, -1, -2, 1, 1, -2, -1, 1, -2};
// The square's two triangles (0, 1, 2) and (0, 2, 3), both counter-clockwise seen from +z; indexes
// are floats like every other ScriptMesh array here.
const std::vector<float> kCounterClockwise = {0, 1, 2, 0, 2, 3};
// The same two triangles with their second and third corners swapped, so each winds clockwise seen
// from +z; the draw test expects these culled unless culling is turned off.
const std::vector<float> kClockwise = {0, 2, 1, 0, 3, 2};

// Packs the four arrays into a ScriptMesh with no texture coordinates or normals. Each subset is a
// triple whose first two values are its first triangle and its triangle count, as AddCube builds
// them, so {0, 2, 0} is one subset over triangles 0 and 1.
Opnd NewMesh(MethodScript& s, const std::vector<float>& positions, const std::vector<float>& faces,
             const std::vector<float>& subsets, const std::vector<const char*>& names) {
    return NewScriptMesh(s, {positions, faces, subsets, names});
}

// Two squares 2 before the scene's camera, left and right of the centre
// (pixels 60 and 100 of row 60), counter-clockwise.
const std::vector<float> kTwoSquares = {-0.9f, -0.5f, -2, -0.1f, -0.5f, -2, -0.1f, 0.5f, -2, -0.9f, 0.5f, -2,
                                        0.1f,  -0.5f, -2, 0.9f,  -0.5f, -2, 0.9f,  0.5f, -2, 0.1f,  0.5f, -2};

}  // namespace

// One quad "quad@walls" answers every query; the expected transcript at the end lists the answers
// in call order, one line per Show.
TEST(NewMeshScriptProgram, BuiltMeshesAnswerWhatTheyHold) {
    // Every test here skips without an X display, because the script runs in qem and most of it
    // draws.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    // A mesh made without arguments has no subsets, so the first line is "empty 0".
    t.Show("empty", s.Call(s.New("CVMNEWMESH"), "GETSUBSETNUMBER", {}));
    const Opnd m = NewMesh(s, kSquare, kCounterClockwise, {0, 2, 0}, {"quad@walls"});
    // GETINFORMATION fills five outputs; the expected 1, 4, 2, 1, 0 starts with one subset, four
    // vertices and two triangles, matching what NewMesh passed in.
    for (const Opnd& c : s.CallOutputs(m, "GETINFORMATION", 5)) t.Show("count", c);
    t.Show("box", s.Call(m, "GETBOUNDINGBOX", {}));
    const Opnd positions = s.Local(VInt(0)), indexes = s.Local(VInt(0));
    // The outs map argument positions 1 and 2 to the locals, so GETMESHDATA writes into them.
    // Positions come back as floats, but indexes come back as packed bytes, which is why they are
    // read through UNPACKVECTOR.
    s.Call(m, "GETMESHDATA", {positions, indexes}, {{1, positions}, {2, indexes}});
    t.Show("positions", positions);
    // "<6i" reads six little-endian 32-bit integers: the two triangles' six indexes.
    t.Show("indexes", s.Global("UNPACKVECTOR", {VStr("<6i"), indexes}));
    // The bytes hold only six integers, so asking for seven answers -1 even with a seven-long
    // target vector supplied.
    t.Show("too many", s.Global("UNPACKVECTOR", {VStr("<7i"), indexes, VFloats(std::vector<float>(7))}));
    t.Show("description", s.Call(m, "SUBSETGETDESCRIPTION", {VInt(0)}));
    // "quad" finds subset 0 although its description is "quad@walls": the text before '@' is
    // matched as the name and "walls" after it as the group, as the next two lookups show.
    t.Show("index", s.Call(m, "GETSUBSETINDEX", {VStr("quad")}));
    t.Show("by name", s.Call(m, "GETSUBSETSFROMNAME", {VStr("quad"), VBool(false)}));
    t.Show("by group", s.Call(m, "GETSUBSETSFROMGROUP", {VStr("walls"), VBool(false)}));
    t.Show("no name", s.Call(m, "GETSUBSETSFROMNAME", {VStr("roof"), VBool(false)}));
    // An index out of range or a name no subset has answers True, as if hidden; only subset 0,
    // which exists and is shown, answers False.
    t.Show("hidden -5", s.Call(m, "ISHIDDEN", {VInt(-5)}));
    t.Show("hidden roof", s.Call(m, "ISHIDDEN", {VStr("roof")}));
    t.Show("hidden 0", s.Call(m, "ISHIDDEN", {VInt(0)}));
    const Opnd text = s.Local(VInt(0));
    // Triangle 1 is the second of subset 0's two triangles, so the answer is 0 and output 2 gets
    // the subset's description; triangle 2 is past the mesh and answers -1 with no text.
    t.Show("triangle 1", s.Call(m, "GETSUBSETFROMTRIINDEX", {VInt(1), text}, 2, text));
    t.Show("its subset", text);
    t.Show("triangle 2", s.Call(m, "GETSUBSETFROMTRIINDEX", {VInt(2)}));
    // 2305 is GL_CCW, the front face a new subset has; subset 1 does not exist, so both the
    // front-face and double-side reads answer -1.
    t.Show("front", s.Call(m, "SUBSETGETFRONTFACE", {VInt(0)}));
    t.Show("front 1", s.Call(m, "SUBSETGETFRONTFACE", {VInt(1)}));
    t.Show("double", s.Call(m, "SUBSETGETDOUBLESIDE", {VInt(0)}));
    t.Show("double 1", s.Call(m, "SUBSETGETDOUBLESIDE", {VInt(1)}));
    t.Show("subset box", s.Call(m, "SUBSETGETBOUNDINGBOX", {VInt(0)}));
    const Opnd radius = s.Local(VInt(0)), centre = s.Local(VInt(0));
    // The square -1..1 gives centre (0, 0, 0) and radius 1.41421, half its diagonal of 2√2; the
    // call itself answers 0, and -1 for the missing subset 1.
    t.Show("sphere", s.Call(m, "SUBSETGETBOUNDINGSPHERE", {VInt(0), radius, centre}, {{2, radius}, {3, centre}}));
    t.Show("radius", radius);
    t.Show("centre", centre);
    t.Show("sphere 1", s.Call(m, "SUBSETGETBOUNDINGSPHERE", {VInt(1)}));
    t.Show("url", s.Call(m, "SUBSETGETURL", {VInt(0)}));
    t.Show("frames", s.Call(m, "GETFRAMES", {}));
    // The point (0, 0, -1) lies just below the flat square, and the expected answer is 0;
    // CHECKTRANSPARENCY answers 1 for this mesh.
    t.Show("inside", s.Call(m, "INSPECT", {VInt(0), VInt(0), VInt(-1)}));
    t.Show("opaque", s.Call(m, "CHECKTRANSPARENCY", {VBool(false)}));
    // Outside a method call GetSubsetNumber answers nothing and the script
    // goes on.
    t.Show("member read", s.MemberRead(m, "GETSUBSETNUMBER"));
    // Every constructor form answers a mesh (the capped cylinder and the
    // extrusion have three subsets, the other shapes one), a code with
    // two Vectors other than 9 and 10 an empty one.
    const std::vector<std::vector<Opnd>> forms = {
        {VInt(11), VInt(0)},
        {VInt(2), VInt(8), VReal(1), VReal(2)},
        {VInt(9), VInt(0), VFloats({0, 0, 0}), VFloats({1, 1, 1}), VReal(0.5f)},
        {VInt(10), VInt(4), VFloats({0, 0, 0}), VFloats({1, 1, 1}), VInt(1)},
        {VInt(3), VInt(4), VFloats({0, 0, 0}), VFloats({1, 1, 1})},
        {VInt(16), VInt(3), VFloats({0, 0, 1, 0, 0, 1}), VReal(2), VBool(true)},
        {VReal(1.5f)},
    };
    // Each form is built and asked for its subset count in order, so the expected "form 1, 3, 1,
    // 1, 0, 3, 0" lines up row by row with the list; the code-3 row and the lone real 1.5 both
    // give empty meshes.
    for (const auto& args : forms) t.Show("form", s.Call(s.New("CVMNEWMESH", args), "GETSUBSETNUMBER", {}));
    // A node's mesh outlives the script's hold on the mesh and on the node
    // while the object that shows it lives.
    const Opnd node = s.Global("NEWOBJECT", {m});
    // The mesh is taken from the node before the script drops its own references, so `shown` is
    // the only script hold left on it.
    const Opnd shown = s.Call(node, "GETMESH", {});
    // Copying 0 over both locals drops the script's references to the node and to the mesh; the
    // later query still answering "quad@walls" shows the mesh stayed alive.
    for (const Opnd& held : {node, m}) s.Builder().Emit(OP_COPY, VInt(0), None(), held);
    t.Show("node's mesh", s.Call(shown, "SUBSETGETDESCRIPTION", {VInt(0)}));
    s.Print("DONE\n");

    // Warnings and errors, when any, appear inline in this text, so an exact match also proves
    // none were raised.
    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "newmesh_queries"),
              "empty 0\n"
              "count 1\ncount 4\ncount 2\ncount 1\ncount 0\n"
              "box [ -1 , -1 , 0 , 1 , 1 , 0 ]\n"
              "positions [ -1 , -1 , 0 , 1 , -1 , 0 , 1 , 1 , 0 , -1 , 1 , 0 ]\n"
              "indexes [ 0 , 1 , 2 , 0 , 2 , 3 ]\n"
              "too many -1\n"
              "description quad@walls\nindex 0\n"
              "by name { 0 }\nby group { 0 }\nno name {  }\n"
              "hidden -5 True\nhidden roof True\nhidden 0 False\n"
              "triangle 1 0\nits subset quad@walls\ntriangle 2 -1\n"
              "front 2305\nfront 1 -1\ndouble 0\ndouble 1 -1\n"
              "subset box [ -1 , -1 , 0 , 1 , 1 , 0 ]\n"
              "sphere 0\nradius 1.41421\ncentre [ 0 , 0 , 0 ]\nsphere 1 -1\n"
              "url Void\nframes 1\ninside 0\nopaque 1\n"
              "member read Void\n"
              "form 1\nform 3\nform 1\nform 1\nform 0\nform 3\nform 0\nnode's mesh quad@walls\n");
}

// Model files beside the script's working folder: a text mesh of two groups (a triangle
// and a quad) and an AAM quad, through LoadNewMesh and the constructor's
// file form.
TEST(NewMeshScriptProgram, LoadsTextAndAamFiles) {
    // Without a display there is no context to load into, so the test is skipped rather than
    // failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // Two groups sharing material 0: a triangle of three vertices and a quad of four in two
    // triangles, so the counts expected are 2 subsets, 7 vertices and 3 triangles, and the box
    // spans (0, 0, 0) to (2, 3, 2).
    ASSERT_TRUE(WriteFile(scratch.Make("model.txt"),
                          "MATERIAL AMBIENT: 1 DIFFUSE: 0 1 0 SPECULAR: 0 0 0 EMISSION: 0 0 0 SHININESS: 0\n"
                          " TRANSPARENCY: 0 TEXTUREID: -1\n"
                          "GROUP\n MATERIALID: 0\n"
                          " VERTEX: 0 0 0\n VERTEX: 1 0 0\n VERTEX: 0 1 0\n INDEXES: 0 1 2\nENDGROUP\n"
                          "GROUP\n MATERIALID: 0\n"
                          " VERTEX: 0 0 2\n VERTEX: 2 0 2\n VERTEX: 2 3 2\n VERTEX: 0 3 2\n"
                          " INDEXES: 0 1 2\n INDEXES: 0 2 3\nENDGROUP\n"));
    // The AAM quad goes beside the text model in the scratch folder, read through the same "../"
    // path.
    ASSERT_TRUE(WriteFile(scratch.Make("quad.aam"), AamFile(AamQuad(), false)));
    ScriptTranscript t;
    MethodScript& s = t.s;
    // Counts are taken before the box is shown, but the transcript prints the box line first and
    // then the five counts.
    auto show = [&](const char* label, const Opnd& mesh) {
        const std::vector<Opnd> counts = s.CallOutputs(mesh, "GETINFORMATION", 5);
        t.Show(label, s.Call(mesh, "GETBOUNDINGBOX", {}));
        for (const Opnd& c : counts) t.Show("count", c);
        t.Show("description", s.Call(mesh, "SUBSETGETDESCRIPTION", {VInt(0)}));
    };
    // The script runs in a folder one level below the scratch folder (the error test shows it as
    // Velm00001.tmp), so "../" reaches the files written above.
    show("text", s.Global("LOADNEWMESH", {VStr("../model.txt")}));
    show("aam", s.Global("LOADNEWMESH", {VStr("../quad.aam"), VInt(0), VReal(0.5f)}));
    // The constructor's file form with the extra 0 and 0.5 gives the same box, counts and
    // description as LOADNEWMESH with the name alone, so one expected string serves both.
    show("text form", s.New("CVMNEWMESH", {VStr("../model.txt"), VInt(0), VReal(0.5f)}));
    // User properties written into the AAM subset come back as one line of text: mass=2
    // kind="crate".
    t.Show("aam form", s.Call(s.New("CVMNEWMESH", {VStr("../quad.aam")}), "SUBSETGETUSERPROPERTIES", {VInt(0)}));
    s.Print("DONE\n");

    // The AAM reader turns y up into z: (x, y, z) is read as (x, z, -y).
    const std::string text =
        "[ 0 , 0 , 0 , 2 , 3 , 2 ]\ncount 2\ncount 7\ncount 3\ncount 1\ncount 0\ndescription Void\n";
    // The text model's group has no description, so "description Void"; the AAM quad's subset is
    // named "Box".
    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "newmesh_files"),
              "text " + text +
                  "aam [ 1 , 3 , -5 , 4 , 3 , -2 ]\ncount 1\ncount 4\ncount 2\ncount 2\ncount 0\ndescription Box\n"
                  "text form " + text + "aam form mass=2 kind=\"crate\"\n");
}

// One triangle is moved, scaled and turned step by step, each step checked through its bounding
// box, then appended to, dumped and restored.
TEST(NewMeshScriptProgram, TransformsAppendAndFiles) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    // One triangle spanning the box (1, 1, 1) - (3, 5, 7).
    const std::vector<float> spanning = {1, 1, 1, 3, 5, 1, 1, 1, 7};
    const Opnd m = NewMesh(s, spanning, {0, 1, 2}, {0, 1, 0}, {"one"});
    // The box (1, 1, 1)-(3, 5, 7) has centre (2, 3, 4), so the mesh moves by [-2, -3, -4] and the
    // box becomes [-1, -2, -3, 1, 2, 3].
    t.Show("centred by", s.Call(m, "CENTERBOUNDINGBOX", {}));
    t.Show("centred", s.Call(m, "GETBOUNDINGBOX", {}));
    // The largest extent is 6 (z from -3 to 3); fitting it to 3 gives factor 0.5, which halves
    // every coordinate.
    t.Show("factor", s.Call(m, "NORMALIZE", {VInt(3)}));
    t.Show("normalized", s.Call(m, "GETBOUNDINGBOX", {}));
    // TRANSLATE answers the mesh, so a second call chains on it; the second call's two-component
    // vector moves y by 2 and leaves z alone, giving x 0.5..1.5 and y 1..3.
    const Opnd chained = s.Call(s.Call(m, "TRANSLATE", {VInt(1), VInt(0), VInt(0)}), "TRANSLATE", {VFloats({0, 2})});
    t.Show("chained", s.Call(chained, "GETBOUNDINGBOX", {}));
    // Axis 0 negates x, turning 0.5..1.5 into -1.5..-0.5; axis 5 is outside the axes and leaves
    // the box as it was.
    s.Call(m, "MIRROR", {VInt(0)});
    t.Show("mirrored", s.Call(m, "GETBOUNDINGBOX", {}));
    s.Call(m, "MIRROR", {VInt(5)});
    t.Show("axis 5", s.Call(m, "GETBOUNDINGBOX", {}));
    // The three SCALE forms: one factor for all axes, a vector per axis, and three numbers. For
    // example, the vector (1, 0.5, 2) turns y 2..6 into 1..3 and z -3..3 into -6..6.
    s.Call(m, "SCALE", {VInt(2)});
    t.Show("scale 2", s.Call(m, "GETBOUNDINGBOX", {}));
    s.Call(m, "SCALE", {VFloats({1, 0.5f, 2})});
    t.Show("scale vector", s.Call(m, "GETBOUNDINGBOX", {}));
    s.Call(m, "SCALE", {VReal(0.5f), VInt(1), VInt(1)});
    t.Show("scale three", s.Call(m, "GETBOUNDINGBOX", {}));
    // Half a turn about z maps (x, y) to (-x, -y): x -1.5..-0.5 becomes 0.5..1.5 and y 1..3
    // becomes -3..-1.
    s.Call(m, "ROTATE", {VInt(180), VFloats({0, 0, 1})});
    t.Show("turned", s.Call(m, "GETBOUNDINGBOX", {}));

    const Opnd square = NewMesh(s, kSquare, kCounterClockwise, {0, 1, 0, 1, 1, 0}, {"a", "b"});
    // The square's two one-triangle subsets "a" and "b" follow "one", so there are 3 subsets and
    // subset 2 is "b".
    s.Call(m, "APPEND", {square});
    t.Show("appended", s.Call(m, "GETSUBSETNUMBER", {}));
    t.Show("its names", s.Call(m, "SUBSETGETDESCRIPTION", {VInt(2)}));

    // The colour's alpha, given or 1.
    s.Call(m, "MODULATEMATERIALS", {VReal(1), VReal(1), VReal(1), VReal(0.5f)});
    // With alpha 0.5 CHECKTRANSPARENCY(true) answers 2, with alpha 1 it answers 1, and with alpha
    // 0 it answers 0; the three-component vector sets alpha to 1.
    t.Show("half alpha", s.Call(m, "CHECKTRANSPARENCY", {VBool(true)}));
    s.Call(m, "MODULATEMATERIALS", {VFloats({1, 0.5f, 1})});
    t.Show("alpha 1", s.Call(m, "CHECKTRANSPARENCY", {VBool(true)}));
    s.Call(m, "MODULATEMATERIALS", {VFloats({1, 1, 1, 0})});
    t.Show("alpha 0", s.Call(m, "CHECKTRANSPARENCY", {VBool(true)}));
    s.Call(m, "MODULATEMATERIALS", {VInt(1), VInt(1), VInt(1)});
    // These three calls are not checked; they only have to run, and anything they change goes into
    // the dump that follows.
    s.Call(m, "SETPIXELTHRESHOLD", {VInt(4)});
    s.Call(m, "FLIPNORMALS", {VBool(false)});
    s.Call(m, "BUILDTANGENT", {});

    // The restored box [-1, -3, -6, 1.5, 1, 6] is the union of the turned triangle and the
    // appended square -1..1 at z = 0.
    const std::string file = scratch.Path() + "mesh.bin";
    s.Call(m, "DUMP", {VStr(file.c_str())});
    const Opnd back = s.New("CVMNEWMESH");
    s.Call(back, "RESTORE", {VStr(file.c_str())});
    t.Show("restored", s.Call(back, "GETSUBSETNUMBER", {}));
    t.Show("restored box", s.Call(back, "GETBOUNDINGBOX", {}));
    // A missing file only warns and leaves the mesh as it was, so the three subsets stay; the
    // warning has no line break after it, which is why "kept 3" follows it on the same line.
    s.Call(back, "RESTORE", {VStr("missing.bin")});
    t.Show("kept", s.Call(back, "GETSUBSETNUMBER", {}));
    // Dumping into a folder that does not exist warns in the same way, with the full path; the
    // script goes on.
    s.Call(back, "DUMP", {VStr((scratch.Path() + "no/such/folder.bin").c_str())});
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "newmesh_transforms"),
              "centred by [ -2 , -3 , -4 ]\n"
              "centred [ -1 , -2 , -3 , 1 , 2 , 3 ]\n"
              "factor 0.5\n"
              "normalized [ -0.5 , -1 , -1.5 , 0.5 , 1 , 1.5 ]\n"
              "chained [ 0.5 , 1 , -1.5 , 1.5 , 3 , 1.5 ]\n"
              "mirrored [ -1.5 , 1 , -1.5 , -0.5 , 3 , 1.5 ]\n"
              "axis 5 [ -1.5 , 1 , -1.5 , -0.5 , 3 , 1.5 ]\n"
              "scale 2 [ -3 , 2 , -3 , -1 , 6 , 3 ]\n"
              "scale vector [ -3 , 1 , -6 , -1 , 3 , 6 ]\n"
              "scale three [ -1.5 , 1 , -6 , -0.5 , 3 , 6 ]\n"
              "turned [ 0.5 , -3 , -6 , 1.5 , -1 , 6 ]\n"
              "appended 3\nits names b\nhalf alpha 2\nalpha 1 1\nalpha 0 0\n"
              "restored 3\nrestored box [ -1 , -3 , -6 , 1.5 , 1 , 6 ]\n"
              "\nVirtualMachine WARNING (line 0): RESTORE: Cannot load the 'missing.bin' file.kept 3\n"
              "\nVirtualMachine WARNING (line 0): DUMP: Cannot create the '" +
                  scratch.Path() + "no/such/folder.bin' file.");
}

// A square in glColor without lighting: drawn when counter-clockwise, culled
// when clockwise unless culling is off.
TEST(NewMeshScriptProgram, DrawsInTheCurrentColourAndCullsClockwiseFaces) {
    // Unlike the other draw tests, this one sets up its own frame: no lighting, an identity
    // model-view matrix, and fixed clear and draw colours.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd front = NewMesh(s, kSquareAhead, kCounterClockwise, {0, 2, 0}, {"front"});
    const Opnd back = NewMesh(s, kSquareAhead, kClockwise, {0, 2, 0}, {"back"});
    // The scene's projection, the camera at the origin looking along -z.
    s.Global("SCENEBEGIN");
    s.Global("glMatrixMode", {VInt(GL_MODELVIEW)});
    s.Global("glLoadIdentity");
    // Turning off depth test, fog, blending and alpha test leaves only winding and culling to
    // decide whether the pixel shows the colour.
    for (int cap : {GL_DEPTH_TEST, GL_FOG, GL_BLEND, GL_ALPHA_TEST}) s.Global("glDisable", {VInt(cap)});
    // Bytes that print: "..." for the background, "x(2" for the colour.
    s.Global("glClearColor", {VReal(46 / 255.0f), VReal(46 / 255.0f), VReal(46 / 255.0f)});
    s.Global("glColor", {VReal(120 / 255.0f), VReal(40 / 255.0f), VReal(50 / 255.0f)});
    auto show = [&](const char* label, const Opnd& mesh, int flags) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        // DRAW answers 2 when it draws; the flags vary per call while -1 and 0 stay the same.
        t.Show(label, s.Call(mesh, "DRAW", {VInt(flags), VInt(-1), VInt(0)}));
        // Pixel (80, 60) lies between the two-squares pixels 60 and 100, so it is the centre of
        // the view, which the square 2 before the camera covers.
        t.Show("pixel", s.Global("glReadPixels", {VInt(80), VInt(60), VInt(1), VInt(1), VInt(GL_RGB),
                                                  VInt(GL_UNSIGNED_BYTE)}));
    };
    show("front", front, 0x400);
    show("back", back, 0x400);
    // Adding 0x800 draws the clockwise square, so its pixel shows the colour again.
    show("back unculled", back, 0x400 | 0x800);
    // With 0x20 added the draw answers -1 and the pixel stays the background.
    show("picked outside", front, 0x400 | 0x20);
    s.Global("SCENEEND");
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "newmesh_draw"),
              "front 2\npixel x(2\nback 2\npixel ...\nback unculled 2\npixel x(2\npicked outside -1\npixel ...\n");
}

// Each run ends OnInit with its error; OnError still runs, so the engine
// went on.
TEST(NewMeshScriptProgram, MisuseStopsTheScriptNotTheEngine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // Each lambda becomes a script of its own, and each must stop with the text paired with it.
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch, {
        {[](MethodScript& s) {
             // Three vertices need nine floats and the vector has only eight.
             s.Call(s.New("CVMNEWMESH"), "CREATEGEOMETRY",
                    {VInt(3), VFloats({0, 0, 0, 1, 0, 0, 1, 1}), VInt(0), VFloats({}), VInt(1), VFloats({0, 1, 2}),
                     VInt(0), VFloats({}), VInt(0), VFloats({}), VInt(1), VFloats({0, 1, 0}), NamesArray(s, {"a"})});
         },
         "CREATEGEOMETRY: Parameters 1 e 2: the number of vertices specified in the vector is less than required"},
        {[](MethodScript& s) { CreateGeometry(s, s.New("CVMNEWMESH"), {kSquare, {0, 1, 7}, {0, 1, 0}, {"a"}}); },
         "CREATEGEOMETRY: Parameters 5 e 6: a face index is out of range"},
        {[](MethodScript& s) {
             // Thirteen arguments, but the last is an integer where the names array belongs.
             s.Call(s.New("CVMNEWMESH"), "CREATEGEOMETRY",
                    {VInt(0), VFloats({}), VInt(0), VFloats({}), VInt(0), VFloats({}), VInt(0), VFloats({}), VInt(0),
                     VFloats({}), VInt(0), VFloats({}), VInt(0)});
         },
         "CREATEGEOMETRY: Param n. 13 is invalid."},
        {[](MethodScript& s) {
             // Argument 4 is the integer 3 where a vector is required.
             s.Call(s.New("CVMNEWMESH"), "CREATEGEOMETRY", {VInt(0), VFloats({}), VInt(0), VInt(3)});
         },
         "CREATEGEOMETRY: The param n. 4 must be a vector."},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "DRAW", {VInt(0), VInt(0), VInt(0)}); },
         "The command must be executed between SceneBegin and SceneEnd."},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "SCALE", {VInt(0)}); }, "SCALE: Wrong parameters"},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "SCALE", {VInt(1), VInt(2)}); }, "SCALE: Wrong Parameters"},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "MODULATEMATERIALS", {VFloats({1, 1})}); },
         "MODULATEMATERIALS: Param n. 1 must be a vector of 3 or 4 components length."},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "SETPIXELTHRESHOLD", {}); },
         "SETPIXELTHRESHOLD: Wrong param number"},
        {[](MethodScript& s) {
             // The mesh has one subset, so index 1 is out of range.
             s.Call(NewMesh(s, kSquare, kCounterClockwise, {0, 2, 0}, {"a"}), "SUBSETGETBOUNDINGBOX", {VInt(1)});
         },
         "SUBSETGETBOUNDINGBOX: This numeric value must be between 0 and 1."},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "GETSUBSETSFROMNAME", {VInt(1)}); },
         "GETSUBSETSFROMNAME: Param n. 1 is invalid."},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "APPEND", {VInt(1)}); },
         "APPEND: Param n. 1 must be a 'CVmNewMesh' object."},
        {[](MethodScript& s) { s.New("CVMNEWMESH", {VInt(3), VInt(0), VFloats({1, 2})}); }, "Param n. 4 is invalid."},
        {[](MethodScript& s) { s.Global("LOADNEWMESH", {VInt(3)}); }, "LOADNEWMESH: Param n. 1 must be a string."},
        // Names are read in the run's working folder.
        {[](MethodScript& s) { s.Global("LOADNEWMESH", {VStr("missing.txt")}); },
         "VRNewMesh: File not found: " + scratch.Path() + "Velm00001.tmp/missing.txt"},
        {[](MethodScript& s) { s.New("CVMNEWMESH", {VStr("missing.aam")}); },
         "VRNewMesh: File not found: " + scratch.Path() + "Velm00001.tmp/missing.aam"},
        {[](MethodScript& s) {
             // An integer stands where the parameter's name must go.
             s.Call(s.New("CVMNEWMESH"), "SHADERSETPARAMETER", {VInt(0), VInt(5), VInt(0), VInt(1)});
         },
         "SHADERSETPARAMETER: A name for the shader parameter is needed in position 2"},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "SUBSETMODULATEMATERIAL", {VInt(0), VFloats({1, 0})}); },
         "SUBSETMODULATEMATERIAL: Param n. 2 must be a vector of 3 or 4 components length."},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "ASSIGNVERTATTRIBSINDICES", {VInt(1)}); },
         "ASSIGNVERTATTRIBSINDICES: Param n. 1 must be a 'CVmShaderProgram' object."},
        // Required Vectors and names missing: the bare error prefix.
        {[](MethodScript& s) {
             // The Vectors that receive the values are absent, and the error text stops after the
             // prefix.
             s.Call(s.New("CVMNEWMESH"), "SHADERGETUNIFORMVALUE", {VInt(0), VInt(0), VStr("col"), VInt(0)});
         },
         "SHADERGETUNIFORMVALUE: "},
        {[](MethodScript& s) { s.Call(s.New("CVMNEWMESH"), "SHADERSETGLPARAMETER", {VInt(0), VStr("glEnable")}); },
         "SHADERSETGLPARAMETER: "},
        // Outside a method call: the bare error, after the checks that come
        // first.
        {[](MethodScript& s) { s.MemberRead(s.New("CVMNEWMESH"), "GETFRAMES"); }, "VirtualMachine ERROR (line 0): "},
        {[](MethodScript& s) { s.MemberRead(s.New("CVMNEWMESH"), "GETMESHDATA"); }, "VirtualMachine ERROR (line 0): "},
        {[](MethodScript& s) { s.MemberRead(s.New("CVMNEWMESH"), "SCALE"); }, "SCALE: Wrong Parameters"},
    });
}

// Two squares side by side (subset 0 left, subset 1 right) in an identity
// frame: a one-file program draws subset 0 in its uniform's colour, a
// second pass over it, and after ShaderRemove the current colour again; the
// passes, uniforms, program names and GL states read back; old names work
// and warn.
TEST(NewMeshScriptProgram, ShaderPassesDrawAndReadBack) {
    // Only subset 0 (left) ever gets a shader in this frame, so the right pixel at x = 100 keeps
    // glColor red throughout.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // The vertex shader ignores the projection and halves xy, which keeps both squares in view;
    // the fragment shader paints the uniform col.
    ASSERT_TRUE(WriteFile(scratch.Make("col.glsl"),
                          "[VERTEX SHADER]\nvoid main() { gl_Position = vec4(gl_Vertex.xy * 0.5, 0.0, 1.0); }\n"
                          "[FRAGMENT SHADER]\nuniform vec4 col;\n"
                          "void main() { gl_FragColor = col; }\n"));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd m = NewMesh(s, kTwoSquares, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, {0, 2, 0, 2, 2, 0}, {"left", "right"});
    // Relative to the script's working folder, one level below where col.glsl was written.
    const char* file = "../col.glsl";
    auto passes = [&](const char* label, int subset) {
        t.Show(label, s.Call(m, "SHADERGETPASSNUMBER", {VInt(subset)}));
    };
    auto draw = [&](const char* label) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        s.Call(m, "DRAW", {VInt(0x400), VInt(-1), VInt(0)});
        for (int x : {60, 100}) t.Show(label, PixelAt(s, x, 60));
    };
    auto uniformValue = [&](const char* label, int pass, const char* name) {
        // Five 9s in advance: the expected trailing 9 shows that only col's four components are
        // written, and the lookup by an unknown name writes nothing.
        const Opnd values = s.Local(VFloats({9, 9, 9, 9, 9}));
        s.Call(m, "SHADERGETUNIFORMVALUE", {VInt(0), VInt(pass), VStr(name), values, s.Local(VInt(0))}, {{4, values}});
        t.Show(label, values);
    };
    // The fifth GETINFORMATION output counts shader slots, which the expected lines follow as
    // shaders are added and removed.
    auto shaders = [&](const char* label) { t.Show(label, s.CallOutputs(m, "GETINFORMATION", 5)[4]); };
    auto glState = [&](const char* label, int pass) {
        const Opnd text = s.Local(VInt(0));
        // SHADERGETGLPARAMETER writes the pass's GL states as text into output 3.
        s.Call(m, "SHADERGETGLPARAMETER", {VInt(1), VInt(pass), text}, 3, text);
        t.Show(label, text);
    };

    BeginSceneFrame(s);
    s.Global("glColor", {VReal(1), VReal(0), VReal(0)});
    passes("no shader", 0);
    s.Call(m, "SHADERADD", {VStr(file), VInt(0)});
    passes("added", 0);
    // Sets col on subset 0, pass 0, to (0, 1, 0, 1), so the left pixel reads green and the right
    // keeps red.
    s.Call(m, "SHADERSETPARAMETER", {VInt(0), VStr("col"), VInt(0), VInt(0), VInt(1), VInt(0), VInt(1)});
    draw("green");
    t.Show("uniforms", s.Call(m, "SHADERGETUNIFORMCOUNT", {VInt(0), VInt(0)}));
    // The subset has one pass, so pass 5 answers -1.
    t.Show("pass 5", s.Call(m, "SHADERGETUNIFORMCOUNT", {VInt(0), VInt(5)}));
    std::vector<Opnd> uniform;
    std::vector<std::pair<int, Opnd>> uniformOuts;
    for (int k = 4; k <= 7; ++k) {
        uniform.push_back(s.Local(VInt(-1)));
        uniformOuts.push_back({k, uniform.back()});
    }
    // Outputs 4 to 7 of the first uniform: its name "col", type 35666 (GL_FLOAT_VEC4), "vec4f" and
    // 1.
    s.Call(m, "SHADERGETUNIFORM", {VInt(0), VInt(0), VInt(0), uniform[0], uniform[1], uniform[2], uniform[3]},
           uniformOuts);
    for (const Opnd& u : uniform) t.Show("uniform", u);
    uniformValue("col", 0, "col");
    // Setting a uniform the program lacks changes nothing, so col still reads (0, 1, 0, 1).
    s.Call(m, "SHADERSETPARAMETER", {VInt(0), VStr("nope"), VInt(0), VInt(1), VInt(1), VInt(1), VInt(1)});
    uniformValue("unknown name", 0, "col");
    uniformValue("no such uniform", 0, "nope");

    // Mode -1 appends, giving two passes; the second pass drawn over the first makes the left
    // pixel blue.
    s.Call(m, "SHADERADD", {VStr(file), VInt(0), VInt(-1)});
    passes("appended", 0);
    // Here subsets are chosen by the name "le" with the flag; the left pixel turning blue shows
    // that pass 1 of subset 0 gets col.
    s.Call(m, "SHADERSETPARAMETER", {VStr("le"), VBool(true), VStr("col"), VInt(1), VFloats({0, 0, 1, 1})});
    draw("blue over it");
    const Opnd name = s.Local(VInt(0));
    // The name is the program's file path, which the regex below reduces to its last part.
    s.Call(m, "SHADERGETNAME", {VInt(0), VInt(1), name}, 3, name);
    t.Show("name", name);
    // Mode 1 replaces pass 1, while mode 7 and an append to subset 1, which has no shader, change
    // nothing: subset 0 still has 2 passes and subset 1 answers -1.
    s.Call(m, "SHADERADD", {VStr(file), VInt(0), VInt(1)});
    s.Call(m, "SHADERADD", {VStr(file), VInt(0), VInt(7)});
    s.Call(m, "SHADERADD", {VStr(file), VInt(1), VInt(-1)});
    passes("replaced, bad modes", 0);
    passes("subset 1", 1);
    // The replacing pass's col was never set, so the left pixel is expected black.
    draw("pass 1 replaced");
    // With the shader removed, subset 0 answers -1 and draws in glColor red like the right one.
    s.Call(m, "SHADERREMOVE", {VInt(0)});
    passes("removed", 0);
    draw("red");
    s.Global("SCENEEND");

    // From here on the calls come after SCENEEND and are read back only as counts and text, not
    // pixels.
    shaders("shader slots");
    s.Call(m, "SHADERADD", {VStr(file), VInt(1)});
    shaders("subset 1 own slot");
    // Mode -2 leaves the slot count at 2.
    s.Call(m, "SHADERADD", {VStr(file), VInt(1), VInt(-2)});
    shaders("again");
    // 770 and 771 are GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA. Each state prints as a line ending
    // in "\r\n", and the list ends with one more "\n".
    s.Call(m, "SHADERSETGLPARAMETER", {VInt(1), VStr("glBlendFunc"), VInt(0), VInt(770), VInt(771)});
    glState("state", 0);
    // Two glEnable 3042 (GL_BLEND) requests, one given as a vector and one aimed at pass 5, and
    // only one glEnable line shows up afterwards.
    s.Call(m, "SHADERSETGLPARAMETER", {VInt(1), VStr("glEnable"), VInt(0), VFloats({3042})});
    s.Call(m, "SHADERSETGLPARAMETER", {VInt(1), VStr("glEnable"), VInt(5), VInt(3042)});
    glState("states", 0);
    // Removing pass 0's states leaves empty text.
    s.Call(m, "SHADERREMOVEGLPARAMETER", {VInt(1), VInt(0)});
    glState("removed", 0);

    // Old names: the new method's work, then one warning each.
    t.Show("old pass number", s.Call(m, "GETPASSNUMBER", {VInt(1)}));
    // ADDSHADER attaches a shader to subset 0 again, but shows nothing itself; the old query names
    // that follow each print their warning just before their result.
    s.Call(m, "ADDSHADER", {VStr(file), VInt(0)});
    t.Show("old description", s.Call(m, "GETSUBSETDESCRIPTION", {VInt(1)}));
    t.Show("old box", s.Call(m, "GETSUBSETBOUNDINGBOX", {VInt(0)}));
    t.Show("old modulate", s.Call(m, "MODULATESUBSETMATERIAL", {VInt(0), VFloats({1, 1, 1})}));
    // Subset 1 lets its shader go; the table keeps its slots.
    shaders("slots");
    s.Call(m, "SHADERREMOVE", {VInt(1)});
    passes("subset 1 removed", 1);
    shaders("slots kept");
    s.Print("DONE\n");

    std::string out = RunMeshScript(QEM_PROGRAM, scratch, s, "newmesh_shaders");
    // The absolute part of the path depends on the scratch folder, so it is masked before the
    // exact comparison.
    out = std::regex_replace(out, std::regex("name [^\n]*/col\\.glsl\n"), "name .../col.glsl\n");
    EXPECT_EQ(out,
              "no shader -1\nadded 1\n"
              "green [ 0 , 1 , 0 ]\ngreen [ 1 , 0 , 0 ]\n"
              "uniforms 1\npass 5 -1\nuniform col\nuniform 35666\nuniform "
              "vec4f\nuniform 1\n"
              "col [ 0 , 1 , 0 , 1 , 9 ]\nunknown name [ 0 , 1 , 0 , 1 , 9 ]\nno "
              "such uniform [ 9 , 9 , 9 , 9 , 9 ]\n"
              "appended 2\nblue over it [ 0 , 0 , 1 ]\nblue over it [ 1 , 0 , 0 "
              "]\nname .../col.glsl\n"
              "replaced, bad modes 2\nsubset 1 -1\n"
              "pass 1 replaced [ 0 , 0 , 0 ]\npass 1 replaced [ 1 , 0 , 0 ]\n"
              "removed -1\nred [ 1 , 0 , 0 ]\nred [ 1 , 0 , 0 ]\n"
              "shader slots 1\nsubset 1 own slot 2\nagain 2\n"
              "state glBlendFunc 770 771 \r\n\nstates glBlendFunc 770 771 "
              "\r\nglEnable 3042 \r\n\nremoved \n"
              "\nVirtualMachine WARNING (line 0): GETPASSNUMBER: GetPassNumber "
              "method is deprecated. Use "
              "ShaderGetPassNumber instead.old pass number 1\n"
              "\nVirtualMachine WARNING (line 0): ADDSHADER: AddShader method is "
              "deprecated. Use ShaderAdd instead."
              "\nVirtualMachine WARNING (line 0): GETSUBSETDESCRIPTION: "
              "GetSubsetDescription method is deprecated. "
              "Use SubsetGetDescription instead.old description right\n"
              "\nVirtualMachine WARNING (line 0): GETSUBSETBOUNDINGBOX: "
              "GetSubsetBoundingBox method is deprecated. "
              "Use SubsetGetBoundingBox instead.old box [ -0.9 , -0.5 , -2 , "
              "-0.1 , 0.5 , -2 ]\n"
              "\nVirtualMachine WARNING (line 0): MODULATESUBSETMATERIAL: ModulateSubsetMaterial method is "
              "deprecated. Use SubsetModulateMaterial instead.old modulate 0\n"
              "slots 3\nsubset 1 removed -1\nslots kept 3\n");
}

// A shader file that is missing is the library's error, which stops the
// script; the mesh keeps its one pass, and the next frame draws it.
TEST(NewMeshScriptProgram, AMissingShaderFileChangesNothing) {
    // A bare script rather than a transcript, so it can add an ONERROR function that runs after
    // ONINIT stops.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("green.glsl"),
                          "[VERTEX SHADER]\nvoid main() { gl_Position = vec4(gl_Vertex.xy * 0.5, 0.0, 1.0); }\n"
                          "[FRAGMENT SHADER]\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n"));
    MethodScript s("ONINIT");
    // The mesh lives in a global so that ONERROR, a separate function, can reach it.
    const Opnd mesh = G(s.Builder().AddGlobal());
    s.Print("BEGIN\n");
    s.Builder().Emit(OP_COPY, NewMesh(s, kTwoSquares, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, {0, 2, 0, 2, 2, 0},
                                      {"left", "right"}),
                     None(), mesh);
    s.Call(mesh, "SHADERADD", {VStr("../green.glsl"), VInt(0)});
    // The missing file stops ONINIT here, so "DONE" is never printed.
    s.Call(mesh, "SHADERADD", {VStr("../missing.glsl"), VInt(0), VInt(-1)});
    s.Print("DONE\n");
    // Every later call goes into ONERROR, which checks the pass count, draws a frame and prints
    // "went on".
    s.Then("ONERROR");
    s.Print("passes ");
    s.Record(s.Call(mesh, "SHADERGETPASSNUMBER", {VInt(0)}));
    BeginSceneFrame(s);
    s.Print("drawn ");
    s.Record(s.Call(mesh, "DRAW", {VInt(0x400), VInt(-1), VInt(0)}));
    s.Print("pixel ");
    s.Record(PixelAt(s, 60, 60));
    s.Global("SCENEEND");
    s.Print("went on\n");
    // The run lasts until "went on\n" is printed; AfterBegin cuts off what comes before "BEGIN".
    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "missing_shader", "went on\n"));
    EXPECT_NE(out.find("missing.glsl \nVirtualMachine ERROR (line 0): : shader not found."), std::string::npos) << out;
    EXPECT_EQ(out.find("DONE"), std::string::npos) << out;
    // One pass remains and the green shader still draws the left square.
    EXPECT_NE(out.find("passes 1\ndrawn 2\npixel [ 0 , 1 , 0 ]\nwent on\n"), std::string::npos) << out;
}

// The two squares again, lit, with materials of emission only (applied
// directly): hidden subsets, set, forced, modulated and per-subset
// materials, and the winding of each subset, read back as pixels.
TEST(NewMeshScriptProgram, VisibilityMaterialsAndWinding) {
    // Lighting with emission-only materials makes each pixel read exactly the emission of the
    // material in force on its subset.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd m =
        NewMesh(s, kTwoSquares, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}, {0, 2, 0, 2, 2, 0}, {"wall@a", "wall@b"});
    auto material = [&](const std::vector<float>& emission) { return EmissionMaterial(s, emission); };
    auto draw = [&](const char* label) {
        s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
        // Flag 0x40 here against 0x400 in the unlit tests; the pixels show that the materials set
        // below decide the colour.
        s.Call(m, "DRAW", {VInt(0x40), VInt(-1), VInt(0)});
        for (int x : {60, 100}) t.Show(label, PixelAt(s, x, 60));
    };
    auto hidden = [&](const char* label) {
        for (int i : {0, 1}) t.Show(label, s.Call(m, "ISHIDDEN", {VInt(i)}));
    };
    const Opnd red = material({1, 0, 0, 1});
    const Opnd green = material({0, 1, 0, 1});
    const Opnd blue = material({0, 0, 1, 1});

    BeginSceneFrame(s);
    s.Global("glEnable", {VInt(GL_LIGHTING)});
    s.Call(m, "SETMATERIAL", {red});
    draw("red");
    // HIDE on an index answers 1, or -1 past the two subsets; the hidden left square leaves its
    // pixel black.
    t.Show("hide 0", s.Call(m, "HIDE", {VInt(0)}));
    hidden("hidden");
    draw("one hidden");
    t.Show("hide 5", s.Call(m, "HIDE", {VInt(5)}));
    t.Show("unhide by name", s.Call(m, "UNHIDE", {VStr("wall"), VBool(false)}));
    hidden("by name");
    // Prefix "wall@" with the flag matches both "wall@a" and "wall@b": the answer is 2, and both
    // read hidden.
    t.Show("hide by prefix", s.Call(m, "HIDE", {VStr("wall@"), VBool(true)}));
    hidden("by prefix");
    s.Call(m, "UNHIDEALL", {});
    hidden("all shown");

    // A forced material overrides both subsets' own; forcing 0 clears it, and the red comes back.
    s.Call(m, "FORCEMATERIAL", {green});
    draw("forced");
    s.Call(m, "FORCEMATERIAL", {VInt(0)});
    draw("unforced");
    // Scaling by 0.4 dims the red emission to 0.4; the next call restores full strength before the
    // later checks.
    s.Call(m, "MODULATEMATERIALS", {VReal(0.4f), VReal(0.4f), VReal(0.4f)});
    draw("modulated");
    s.Call(m, "MODULATEMATERIALS", {VReal(1), VReal(1), VReal(1)});
    // The script lets its only reference go: the mesh still holds it.
    const Opnd dropped = material({0, 1, 0, 1});
    s.Call(m, "FORCEMATERIAL", {dropped});
    // Output 1 of GETSUBSETNUMBER lands in `dropped`, overwriting the script's only reference to
    // the green material; the green pixels after it show the mesh still holds it.
    s.Call(m, "GETSUBSETNUMBER", {VInt(0)}, 1, dropped);
    draw("dropped");
    s.Call(m, "FORCEMATERIAL", {VInt(0)});
    // Subset 1 answers 0 and turns blue; index 5 answers -1, and 0 in place of a material answers
    // -2 and leaves the blue.
    t.Show("subset set", s.Call(m, "SUBSETSETMATERIAL", {VInt(1), blue}));
    t.Show("subset 5", s.Call(m, "SUBSETSETMATERIAL", {VInt(5), blue}));
    t.Show("no material", s.Call(m, "SUBSETSETMATERIAL", {VInt(1), VInt(0)}));
    draw("right blue");
    t.Show("subset forced", s.Call(m, "SUBSETFORCEMATERIAL", {VStr("wall@a"), VBool(false), green}));
    draw("left forced");
    // The emission read through EMISSION is blue with alpha, [0, 0, 1, 1]; index 7 answers Void.
    const Opnd copy = s.Call(m, "SUBSETGETMATERIAL", {VInt(1)});
    const Opnd emission = s.Local(VInt(-1));
    s.Builder().Emit(OP_MEMBER_READ, copy, I(s.Builder().MethodName("EMISSION")), emission);
    t.Show("copy", emission);
    t.Show("out of range", s.Call(m, "SUBSETGETMATERIAL", {VInt(7)}));
    // Only subset 1 dims, its blue becoming 0.4, while the forced green on the left stays.
    t.Show("modulate subset", s.Call(m, "SUBSETMODULATEMATERIAL", {VInt(1), VFloats({0.4f, 0.4f, 0.4f})}));
    draw("right modulated");

    // Winding: a clockwise front face culls the counter-clockwise square,
    // double-sided shows it again; the other subset keeps its winding.
    t.Show("front face", s.Call(m, "SUBSETSETFRONTFACE", {VInt(0), VInt(0x0900)}));
    s.Global("glEnable", {VInt(GL_CULL_FACE)});
    draw("clockwise");
    t.Show("front face after", s.Global("glGet", {VInt(GL_FRONT_FACE)}));
    // "wall" with the flag reaches both subsets (answer 2); double-sided, the left square shows
    // its green again despite the clockwise front face.
    t.Show("double side", s.Call(m, "SUBSETSETDOUBLESIDE", {VStr("wall"), VBool(true), VBool(true)}));
    draw("double sided");
    t.Show("front 5", s.Call(m, "SUBSETSETFRONTFACE", {VInt(5), VInt(0x0900)}));
    // Index 5 answers -1, and subset 0 keeps 2304, GL_CW.
    t.Show("read back", s.Call(m, "SUBSETGETFRONTFACE", {VInt(0)}));
    s.Global("SCENEEND");
    // The old name for the material query; its warning is the last thing the script prints.
    s.Call(m, "GETSUBSETMATERIAL", {VInt(0)});
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshScript(QEM_PROGRAM, scratch, s, "newmesh_materials"),
              "red [ 1 , 0 , 0 ]\nred [ 1 , 0 , 0 ]\nhide 0 1\nhidden True\nhidden "
              "False\n"
              "one hidden [ 0 , 0 , 0 ]\none hidden [ 1 , 0 , 0 ]\nhide 5 -1\n"
              "unhide by name 1\nby name False\nby name False\nhide by prefix 2\nby "
              "prefix True\nby prefix True\n"
              "all shown False\nall shown False\n"
              "forced [ 0 , 1 , 0 ]\nforced [ 0 , 1 , 0 ]\nunforced [ 1 , 0 , 0 "
              "]\nunforced [ 1 , 0 , 0 ]\n"
              "modulated [ 0.4 , 0 , 0 ]\nmodulated [ 0.4 , 0 , 0 ]\ndropped [ 0 , 1 , "
              "0 ]\ndropped [ 0 , 1 , 0 ]\n"
              "subset set 0\nsubset 5 -1\nno material -2\nright blue [ 1 , 0 , 0 "
              "]\nright blue [ 0 , 0 , 1 ]\n"
              "subset forced 1\nleft forced [ 0 , 1 , 0 ]\nleft forced [ 0 , 0 , 1 ]\n"
              "copy [ 0 , 0 , 1 , 1 ]\nout of range Void\nmodulate subset 0\n"
              "right modulated [ 0 , 1 , 0 ]\nright modulated [ 0 , 0 , 0.4 ]\n"
              "front face 0\nclockwise [ 0 , 0 , 0 ]\nclockwise [ 0 , 0 , 0.4 ]\nfront face after 2305\n"
              "double side 2\ndouble sided [ 0 , 1 , 0 ]\ndouble sided [ 0 , 0 , 0.4 "
              "]\n"
              "front 5 -1\nread back 2304\n"
              "\nVirtualMachine WARNING (line 0): GETSUBSETMATERIAL: GetSubsetMaterial "
              "method is deprecated. Use "
              "SubsetGetMaterial instead.");
}

}  // namespace QEM_UNITY_ID
}  // namespace
