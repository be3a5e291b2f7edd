// Older meshes from RTG and VRML files through qem: scripts load files the
// test writes with CVmMesh, hang them on scene nodes and ask the nodes where
// segments along z meet them; queued loads and view-volume answers of Draw
// in scene frames; bad files.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/MeshScripts.h"
#include "support/MethodScript.h"
#include "support/RtgCube.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/VrmlFiles.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr int32_t kNoTextures = 0x1000;
constexpr int32_t kQueued = 0x20000;

Opnd LoadOld(MethodScript& s, const std::string& file, int32_t flags = kNoTextures) {
    return s.New("CVMMESH", {VStr(("../" + file).c_str()), VInt(flags)});
}

// A node around the mesh, asked about the segment from z0 to z1 (10 to -10
// unless given) through (x, y): "label True" with the point and the face
// index, or "label False".
struct Probe {
    ScriptTranscript& t;
    Opnd node;
    Probe(ScriptTranscript& transcript, const Opnd& mesh)
        : t(transcript), node(transcript.s.Global("NEWOBJECT", {mesh})) {}
    void operator()(const std::string& label, float x, float y, float z0 = 10, float z1 = -10) {
        MethodScript& s = t.s;
        const Opnd point = s.Local(VInt(0)), normal = s.Local(VInt(0)), face = s.Local(VInt(-1)),
                   id = s.Local(VInt(0));
        const Opnd hit = s.Call(node, "ISCOLLIDING",
                                {s.Local(VFloats({x, y, z0})), s.Local(VFloats({x, y, z1})), point, normal, face, id},
                                {{3, point}, {4, normal}, {5, face}, {6, id}});
        t.Show(label, hit);
        t.Show("  point", point);
        t.Show("  face", face);
    }
};

// A VRML shape of the points and coordIndex list, with a material unless
// `material` is false.
std::string Shape(const std::string& points, const std::string& indexes, bool material = true) {
    return std::string("Shape {\n") +
           (material ? "appearance Appearance { material Material { diffuseColor 1 0 0 } }\n" : "") +
           "geometry IndexedFaceSet {\ncoord Coordinate { point [ " + points + " ] }\ncoordIndex [ " + indexes +
           " ]\n}\n}\n";
}

const char* const kTriangle = "0 0 0, 1 0 0, 0 1 0";

std::string RunOld(const ScratchFolder& scratch, ScriptTranscript& t, const std::string& name) {
    t.s.Print("DONE\n");
    return RunMeshScript(QEM_PROGRAM, scratch, t.s, name);
}

}  // namespace

// RTG objects of 4, 3 and 5 vertices at z 0, 1 and 2: the second's indexes
// count from vertex 4 (its triangle lies at z 1), its polygon naming vertex
// 9 is skipped, the pentagon is the quad (0, 1, 2, 3) and the triangle (0,
// 3, 4), and segments meet triangles only. "geo" in a file's name loads
// nothing and says nothing.
TEST(OlderMeshFileScriptProgram, RtgObjectsPolygonsAndNames) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string objects =
        "OBJECT_START quad v4 p1\nVERTEX list\n0 0 0\n1 0 0\n1 1 0\n0 1 0\nPOLYGON list\nv 0 1 2 3\n"
        "OBJECT_START tri v3 p2\nVERTEX list\n0 0 1\n1 0 1\n0 1 1\nPOLYGON list\nv 0 1 2\nv 0 1 9\n"
        "OBJECT_START pent v5 p1\nVERTEX list\n0 0 2\n2 0 2\n2 1 2\n1 2 2\n0 1 2\nPOLYGON list\nv 0 1 2 3 4\n";
    ASSERT_TRUE(WriteFile(scratch.Make("objects.rtg"), objects));
    ASSERT_TRUE(WriteFile(scratch.Make("geocube.rtg"), RtgCube("1 0 0")));

    ScriptTranscript t;
    MethodScript& s = t.s;
    Probe probe(t, LoadOld(s, "objects.rtg"));
    probe("second object's triangle", 0.2f, 0.2f);
    probe("pentagon's triangle", 0.3f, 1.2f);
    probe("pentagon's quad", 1.5f, 0.5f);
    probe("vertex 9", 0.9f, 0.9f);
    t.Show("geo", s.Call(LoadOld(s, "geocube.rtg"), "INSPECT", {VReal(0), VReal(0), VReal(0)}));

    EXPECT_EQ(RunOld(scratch, t, "rtg_objects"),
              "second object's triangle True\n  point [ 0.2 , 0.2 , 1 ]\n  face 0\n"
              "pentagon's triangle True\n  point [ 0.3 , 1.2 , 2 ]\n  face 1\n"
              "pentagon's quad False\n  point 0\n  face -1\n"
              "vertex 9 False\n  point 0\n  face -1\n"
              "geo -1\n");
}

// Four cubes queued with 0x20000, the second let go before its turn: none
// before the first frame, then one per SceneBegin in order. Drawn under the
// scene's camera (at the origin looking along -z, view-volume culling on), a
// cube above eye level ahead answers 2, one behind the camera -1.
TEST(OlderMeshFileScriptProgram, QueuedLoadsAndViewVolumeAnswers) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("cube.rtg"), RtgCube("1 0 0")));
    ScriptTranscript t;
    MethodScript& s = t.s;
    std::vector<Opnd> queued;
    for (int k = 0; k < 4; ++k) queued.push_back(LoadOld(s, "cube.rtg", kQueued));
    s.Builder().Emit(OP_COPY, VInt(0), None(), queued[1]);
    auto show = [&](const char* label) {
        s.Print(label);
        for (int k : {0, 2, 3}) {
            s.Print(" ");
            s.Builder().Emit(OP_OUTPUT, s.Call(queued[static_cast<size_t>(k)], "INSPECT", {VReal(0), VReal(0), VReal(0)}));
        }
        s.Print("\n");
    };
    show("before");
    for (const char* frame : {"frame 1", "frame 2", "frame 3"}) {
        BeginSceneFrame(s);
        s.Global("SCENEEND");
        show(frame);
    }
    BeginSceneFrame(s);
    for (float y : {3.0f, 0.0f}) {
        s.Global("glLoadIdentity");
        s.Global("glTranslate", {VReal(0), VReal(y), VReal(y > 0 ? -20.0f : 20.0f)});
        t.Show(y > 0 ? "ahead above eye level" : "behind", s.Call(queued[0], "DRAW", {VInt(0), VInt(0), VInt(0)}));
    }
    s.Global("SCENEEND");

    EXPECT_EQ(RunOld(scratch, t, "queued_meshes"),
              "before -1 -1 -1\nframe 1 0 -1 -1\nframe 2 0 0 -1\nframe 3 0 0 0\n"
              "ahead above eye level 2\nbehind -1\n");
}

TEST(OlderMeshFileScriptProgram, BadRtgNamesStopTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch, {
        // Names are read in the run's working folder.
        {[](MethodScript& s) { s.New("CVMMESH", {VStr("missing.rtg")}); },
         "MESHLOADER->LoadShape() : File not found\n " + scratch.Path() + "Velm00001.tmp/missing.rtg"},
    });
}

// VRML scenes: sibling transforms, a quarter turn, index lists, an anchor,
// a shape without appearance, a file as a mesh tool exports it, deep
// nesting with stray braces, and a file cut in a list.
TEST(OlderMeshFileScriptProgram, VrmlScenesBecomeMeshes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("siblings.wrl"),
                          "#VRML V2.0 utf8\nGroup { children [\n"
                          "Transform { translation 1 0 0 children [ " + Shape(kTriangle, "0 1 2 -1") + " ] }\n"
                          "Transform { translation 0 5 0 children [ " + Shape(kTriangle, "0 1 2 -1") + " ] }\n"
                          "] }\n"));
    ASSERT_TRUE(WriteFile(scratch.Make("turned.wrl"), "Transform { rotation 0 0 1 1.5707963 children [ " +
                                                          Shape(kTriangle, "0 1 2 -1") + " ] }\n"));
    ASSERT_TRUE(WriteFile(scratch.Make("lists.wrl"),
                          Shape("0 0 0, 2 0 0, 2 1 0, 1 2 0, 0 1 0", "0 1 2 3 4 -1 0 1 -1")));
    ASSERT_TRUE(WriteFile(scratch.Make("anchor.wrl"), Shape(kTriangle, "0 1 2 -1") +
                                                          "Anchor { url \"http://example.org/door.html\" "
                                                          "description \"The door\" children [ " +
                                                          Shape(kTriangle, "0 1 2 -1") + " ] }\n"));
    ASSERT_TRUE(WriteFile(scratch.Make("bare.wrl"), Shape("-1 -1 0, 1 -1 0, 0 1 0", "0 1 2 -1", false)));
    ASSERT_TRUE(WriteFile(scratch.Make("exported.wrl"), kConverterCubeWrl));
    std::string deep;
    for (int k = 0; k < 150; ++k) deep += k == 149 ? "Transform { translation 0 0 1 children [\n" : "Transform { children [\n";
    deep += Shape(kTriangle, "0 1 2 -1");
    for (int k = 0; k < 150; ++k) deep += "] }\n";
    deep += "} } }\n" + Shape("5 5 5, 6 5 5, 5 6 5", "0 1 2 -1");
    ASSERT_TRUE(WriteFile(scratch.Make("deep.wrl"), deep));
    const std::string two = Shape(kTriangle, "0 1 2 -1") + Shape("0 0 3, 1 0 3, 0 1 3, 1 1 3", "0 1 2 -1 1 3 2 -1");
    ASSERT_TRUE(WriteFile(scratch.Make("cut.wrl"), two.substr(0, two.rfind("1 3 2") + 3)));

    ScriptTranscript t;
    MethodScript& s = t.s;
    Probe siblings(t, LoadOld(s, "siblings.wrl"));
    siblings("first moved by (1, 0, 0)", 1.2f, 0.2f);
    siblings("second moved by (0, 5, 0)", 0.2f, 5.2f);
    siblings("second not moved by (1, 5, 0)", 1.2f, 5.2f);
    Probe turned(t, LoadOld(s, "turned.wrl"));
    turned("turned a quarter", -0.2f, 0.2f);
    turned("not where it was", 0.2f, 0.2f);
    Probe lists(t, LoadOld(s, "lists.wrl"));
    lists("the triangle (0, 3, 4)", 0.3f, 1.2f);
    lists("the quad", 1.5f, 0.5f);
    const Opnd anchored = LoadOld(s, "anchor.wrl");
    for (int k : {0, 1}) {
        t.Show("url", s.Call(anchored, "GETSUBSETURL", {VInt(k)}));
        t.Show("description", s.Call(anchored, "GETSUBSETDESCRIPTION", {VInt(k)}));
    }
    const Opnd bare = LoadOld(s, "bare.wrl");
    t.Show("below the bare triangle", s.Call(bare, "INSPECT", {VReal(0), VReal(0), VReal(-1)}));
    t.Show("above it", s.Call(bare, "INSPECT", {VReal(0), VReal(0), VReal(1)}));
    Probe exported(t, LoadOld(s, "exported.wrl"));
    exported("exported cube from below", -0.5f, 0.2f, -10, 10);
    Probe nested(t, LoadOld(s, "deep.wrl"));
    nested("150 levels down", 0.2f, 0.2f);
    nested("after the stray braces", 5.2f, 5.2f);
    Probe cut(t, LoadOld(s, "cut.wrl"));
    cut("cut file's whole polygon", 0.2f, 0.2f);
    cut("its cut polygon", 0.8f, 0.8f);

    // The exported cube's first triangle lies on its z = -1 side.
    EXPECT_EQ(RunOld(scratch, t, "vrml_scenes"),
              "first moved by (1, 0, 0) True\n  point [ 1.2 , 0.2 , 0 ]\n  face 0\n"
              "second moved by (0, 5, 0) True\n  point [ 0.2 , 5.2 , 0 ]\n  face 1\n"
              "second not moved by (1, 5, 0) False\n  point 0\n  face -1\n"
              "turned a quarter True\n  point [ -0.2 , 0.2 , 0 ]\n  face 0\n"
              "not where it was False\n  point 0\n  face -1\n"
              "the triangle (0, 3, 4) True\n  point [ 0.3 , 1.2 , 0 ]\n  face 0\n"
              "the quad False\n  point 0\n  face -1\n"
              "url Void\ndescription Void\nurl http://example.org/door.html\ndescription The door\n"
              "below the bare triangle 0\nabove it -1\n"
              "exported cube from below True\n  point [ -0.5 , 0.2 , -1 ]\n  face 0\n"
              "150 levels down True\n  point [ 0.2 , 0.2 , 1 ]\n  face 0\n"
              "after the stray braces True\n  point [ 5.2 , 5.2 , 5 ]\n  face 1\n"
              "cut file's whole polygon True\n  point [ 0.2 , 0.2 , 3 ]\n  face 1\n"
              "its cut polygon False\n  point 0\n  face -1\n");
}

}  // namespace QEM_UNITY_ID
}  // namespace
