// Model files read by scripts: qem runs scripts that load AAM files (text
// and BINARY, with frames, faces that name nothing, a wrong object number, a
// shader section) and text mesh files written by the test, and print what
// the meshes answer.
#include <gtest/gtest.h>

#include <cstdlib>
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

// These are the load flags given to every mesh this file loads.
constexpr int32_t kNoTextures = 0x1004;

// object.member as a member read.
Opnd Member(MethodScript& s, const Opnd& object, const char* member) {
    // The local starts at -1, so a read that writes nothing still prints -1.
    const Opnd v = s.Local(VInt(-1));
    s.Builder().Emit(OP_MEMBER_READ, object, I(s.Builder().MethodName(member)), v);
    return v;
}

Opnd Load(MethodScript& s, const std::string& file) {
    // The files are made at the top of the scratch folder, one level above the folder where names
    // are read, hence "../".
    return s.New("CVMNEWMESH", {VStr(("../" + file).c_str()), VInt(kNoTextures)});
}

void ShowPositions(ScriptTranscript& t, const char* label, const Opnd& mesh) {
    const Opnd positions = t.s.Local(VInt(0));
    // The parameter that GETMESHDATA writes is taken back into positions, which is then printed.
    t.s.Call(mesh, "GETMESHDATA", {positions, t.s.Local(VInt(0))}, {{1, positions}});
    t.Show(label, positions);
}

void ShowMaterial(ScriptTranscript& t, const char* label, const Opnd& mesh, int subset) {
    const Opnd material = t.s.Call(mesh, "SUBSETGETMATERIAL", {VInt(subset)});
    // DIFFUSE and SHININESS are read as members, not called as methods.
    t.Show(std::string(label) + " diffuse", Member(t.s, material, "DIFFUSE"));
    t.Show(std::string(label) + " shininess", Member(t.s, material, "SHININESS"));
}

}  // namespace

TEST(ModelFileScriptProgram, AamFilesGiveTheirMeshes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("quad.aam"), AamFile(AamQuad(), false)));
    // The same model is written as text and as BINARY, and both must give identical lines.
    ASSERT_TRUE(WriteFile(scratch.Make("twin.aam"), AamFile(AamQuad(), true)));

    ASSERT_TRUE(WriteFile(scratch.Make("frames.aam"), AamFile(AamTwoFrames(), false)));

    // "I: 3 3 7" and a face naming vertex 9 of 4, each with its "TI:".
    AamModel withBadFaces = AamQuad();
    AamGroup& g = withBadFaces.objects[0].groups[0];
    // The corners 3, 3, 7 and a face naming vertex 9 of 4 must both be dropped. Only the quad's
    // triangles 0 1 2 and 0 2 3 remain.
    g.faces.push_back(AamFace{{3, 3, 7, 0}, {{1, 1, 1}}});
    g.faces.push_back(AamFace{{0, 1, 9, 0}, {{2, 2, 2}}});
    ASSERT_TRUE(WriteFile(scratch.Make("dropped.aam"), AamFile(withBadFaces, false)));

    ASSERT_TRUE(WriteFile(scratch.Make("wrong.aam"), AamFile(AamQuadAndWrongObject(), false)));

    // The file claims 2,000,000,000 vertices but holds one line. Loading must yield only what is
    // there: { 0 , 1 , 0 , 1 , 0 }.
    ASSERT_TRUE(WriteFile(scratch.Make("huge.aam"),
                          "GEOMETRY NObj: 1\nNFrames: 1\nObj: 0 A\nMatID: 0\nV_List: 2000000000\n1 2 3\nTV_List: 0\n"));

    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd quad = Load(s, "quad.aam");
    ShowInformation(t, quad, "quad");
    ShowPositions(t, "quad positions", quad);
    t.Show("quad description", s.Call(quad, "SUBSETGETDESCRIPTION", {VInt(0)}));
    t.Show("quad properties", s.Call(quad, "SUBSETGETUSERPROPERTIES", {VInt(0)}));
    ShowMaterial(t, "quad", quad, 0);

    const Opnd twin = Load(s, "twin.aam");
    ShowInformation(t, twin, "twin");
    ShowPositions(t, "twin positions", twin);
    ShowMaterial(t, "twin", twin, 0);

    const Opnd moved = Load(s, "frames.aam");
    t.Show("frames", s.Call(moved, "GETFRAMES", {}));
    t.Show("triangle 1 in subset", s.Call(moved, "GETSUBSETFROMTRIINDEX", {VInt(1)}));
    ShowPositions(t, "frame positions", moved);

    const Opnd dropped = Load(s, "dropped.aam");
    ShowInformation(t, dropped, "dropped");
    ShowIndexes(t, dropped, 6, "dropped triangles");

    const Opnd other = Load(s, "wrong.aam");
    // Subset 1 still reports "Box", and its material falls back to grey 0.5 with shininess 0.
    t.Show("wrong object name", s.Call(other, "SUBSETGETDESCRIPTION", {VInt(1)}));
    ShowMaterial(t, "no material", other, 1);

    ShowInformation(t, Load(s, "huge.aam"), "huge");

    t.s.Print("DONE\n");
    std::string out = RunMeshScript(QEM_PROGRAM, scratch, t.s, "aam_files");
    // Exactly one "Wrong object " warning is expected, from wrong.aam. It is stripped before the
    // exact comparison.
    EXPECT_EQ(StripWarnings(out, "Wrong object "), 1) << out;
    // Two materials: the file's block and the default record after it. A
    // "V_List:" count far beyond the file loads what the file holds.
    const std::string quadLines = " { 1 , 4 , 2 , 2 , 0 }\n";
    // The AAM reader turns y up into z: (1, 2, 3) is stored (1, 3, -2).
    const std::string positions = " positions [ 1 , 3 , -2 , 4 , 3 , -2 , 4 , 3 , -5 , 1 , 3 , -5 ]\n";
    // The quad's material is red with an alpha of 0.75.
    const std::string red = " diffuse [ 1 , 0 , 0 , 0.75 ]\n";
    EXPECT_EQ(out, "quad" + quadLines + "quad" + positions +
                       "quad description Box\nquad properties mass=2 kind=\"crate\"\n"
                       "quad" + red + "quad shininess 64\n"
                       "twin" + quadLines + "twin" + positions + "twin" + red + "twin shininess 64\n"
                       "frames 2\ntriangle 1 in subset 1\n"
                       "frame positions [ 0 , 0 , -0 , 1 , 0 , -0 , 0 , 0 , -1 , 0 , 1 , -0 , 1 , 1 , -0 , 0 , 1 , -1 ]\n"
                       "dropped { 1 , 4 , 2 , 2 , 0 }\ndropped triangles [ 0 , 1 , 2 , 0 , 2 , 3 ]\n"
                       "wrong object name Box\n"
                       "no material diffuse [ 0.5 , 0.5 , 0.5 , 1 ]\nno material shininess 0\n"
                       "huge { 0 , 1 , 0 , 1 , 0 }\n");
}

TEST(ModelFileScriptProgram, TextMeshesAndAamShaderSections) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // Two groups of one triangle whose indexes both read 0 1 2, and a third
    // group that never ends.
    const std::string twoGroups =
        "MATERIAL\n AMBIENT: 0.5\n DIFFUSE: 1 0.5 0\n SPECULAR: 0 0 0\n EMISSION: 0 0 0\n"
        " SHININESS: 20\n TRANSPARENCY: 0.5\n TEXTUREID: -1\n"
        "GROUP\n MATERIALID: 0\n"
        " VERTEX: 0 0 0\n VERTEX: 1 0 0\n VERTEX: 0 1 0\n INDEXES: 0 1 2\nENDGROUP\n"
        "GROUP\n MATERIALID: 0\n"
        " VERTEX: 0 0 2\n VERTEX: 2 0 2\n VERTEX: 0 2 2\n INDEXES: 0 1 2\nENDGROUP\n"
        "GROUP\n VERTEX: 5 5 5\nINDEXES: 0 0 0\n";
    ASSERT_TRUE(WriteFile(scratch.Make("groups.txt"), twoGroups));
    // The same text is saved under an .aam name and must give the same lines as groups.txt.
    ASSERT_TRUE(WriteFile(scratch.Make("groups_txt_v2.aam"), twoGroups));
    // Index 7 of a group of 3 vertices drops the first triangle; the second INDEXES line survives.
    ASSERT_TRUE(WriteFile(scratch.Make("bad.txt"), "GROUP VERTEX: 0 0 0 VERTEX: 1 0 0 VERTEX: 0 1 0\n"
                                                   "INDEXES: 0 1 7 INDEXES: 0 1 2 ENDGROUP\n"));

    ASSERT_TRUE(WriteFile(scratch.Make("tint.glsl"),
                          "[VERTEX SHADER]\nvoid main() { gl_Position = ftransform(); }\n"
                          "[FRAGMENT SHADER]\nuniform vec4 col;\nvoid main() { gl_FragColor = col; }\n"));
    AamModel shaded = AamQuad();
    // Subset 0 of the quad uses shader 0, the one section the file defines.
    shaded.objects[0].groups[0].shader = 0;
    // The pass sets col to green and two GL states, glEnable(GL_BLEND) and
    // glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA).
    const std::string pass = "PASS name: ../tint.glsl numP: 1 numT: 0 numGL: 2\n"
                             "vec4f col 0 1 0 1\nglEnable 3042\nglBlendFunc 770 771\nENDPASS\n";
    ASSERT_TRUE(WriteFile(scratch.Make("shaded.aam"), "SHADERS num: 1\nSHADERBEGIN numPass: 1\n" + pass +
                                                          "SHADEREND\nENDSHADERS\n" + AamFile(shaded, false)));
    // This copy lacks SHADEREND. It must warn once and still give the same pass as shaded.aam.
    ASSERT_TRUE(WriteFile(scratch.Make("unended.aam"), "SHADERS num: 1\nSHADERBEGIN numPass: 1\n" + pass +
                                                           "ENDSHADERS\n" + AamFile(shaded, false)));

    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd groups = Load(s, "groups.txt");
    ShowInformation(t, groups, "groups");
    // Nine indexes are printed: the third group's 0 0 0 comes out as 6 6 6.
    ShowIndexes(t, groups, 9, "groups triangles");
    ShowPositions(t, "groups positions", groups);
    t.Show("triangle 1 in subset", s.Call(groups, "GETSUBSETFROMTRIINDEX", {VInt(1)}));
    const Opnd material = s.Call(groups, "SUBSETGETMATERIAL", {VInt(0)});
    // The scalar AMBIENT 0.5 scales the diffuse colour: (1, 0.5, 0) becomes [0.5, 0.25, 0, 1].
    for (const char* member : {"AMBIENT", "DIFFUSE", "TRANSPARENCY"}) t.Show(member, Member(s, material, member));
    ShowInformation(t, Load(s, "groups_txt_v2.aam"), "txt in the middle");
    ShowInformation(t, Load(s, "bad.txt"), "bad");

    for (const char* file : {"shaded.aam", "unended.aam"}) {
        const Opnd mesh = Load(s, file);
        ShowInformation(t, mesh, file);
        t.Show("passes", s.Call(mesh, "SHADERGETPASSNUMBER", {VInt(0)}));
        const Opnd states = s.Local(VInt(0));
        // The states text is written back through parameter 3 into states.
        s.Call(mesh, "SHADERGETGLPARAMETER", {VInt(0), VInt(0), states}, 3, states);
        t.Show("states", states);
        // The five 9s show what the call writes: the vec4 fills the first four values and the
        // fifth stays 9.
        const Opnd values = s.Local(VFloats({9, 9, 9, 9, 9}));
        s.Call(mesh, "SHADERGETUNIFORMVALUE", {VInt(0), VInt(0), VStr("col"), values, s.Local(VInt(0))},
               {{4, values}});
        t.Show("col", values);
    }

    t.s.Print("DONE\n");
    std::string out = RunMeshScript(QEM_PROGRAM, scratch, t.s, "text_and_shaders");
    // One warning for unended.aam is expected, and it is stripped before the comparison.
    EXPECT_EQ(StripWarnings(out, "Error in file AAM: expected SHADEREND tag\n "), 1) << out;
    // The group that never ends is no subset (its triangle is counted in the
    // mesh's total); the corner 7 of a group of 3 vertices drops its triangle.
    const std::string shadedLines = " { 1 , 4 , 2 , 2 , 1 }\npasses 1\nstates glEnable 3042 \r\nglBlendFunc 770 771 \r\n\n"
                                    "col [ 0 , 1 , 0 , 1 , 9 ]\n";
    // Both groups.txt and its .aam copy report the same counts, so the two files are read alike.
    EXPECT_EQ(out, "groups { 2 , 7 , 3 , 1 , 0 }\ngroups triangles [ 0 , 1 , 2 , 3 , 4 , 5 , 6 , 6 , 6 ]\n"
                   "groups positions [ 0 , 0 , 0 , 1 , 0 , 0 , 0 , 1 , 0 , 0 , 0 , 2 , 2 , 0 , 2 , 0 , 2 , 2 , 5 , 5 , 5 ]\n"
                   "triangle 1 in subset 1\n"
                   "AMBIENT [ 0.5 , 0.25 , 0 , 1 ]\nDIFFUSE [ 1 , 0.5 , 0 , 1 ]\nTRANSPARENCY 0.5\n"
                   "txt in the middle { 2 , 7 , 3 , 1 , 0 }\n"
                   "bad { 1 , 3 , 1 , 0 , 0 }\n"
                   "shaded.aam" + shadedLines + "unended.aam" + shadedLines);
}

}  // namespace QEM_UNITY_ID
}  // namespace
