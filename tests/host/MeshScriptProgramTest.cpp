// Older meshes end to end: qem runs scripts that load an RTG cube through
// LoadMesh and the CVmMesh class, move and scale it and inspect points,
// reach it through a scene node, load it at the next frame begin, draw it
// with a forced material (reading the pixel back), and misuse the class.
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
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// Flag of a load queued for the next frame begin.
constexpr int32_t kQueued = 0x20000;
// Names are read in the run's working folder, which lies in the scratch
// folder.
const char* const kCube = "../cube.rtg";

void Drop(MethodScript& s, const Opnd& local) { s.Builder().Emit(OP_COPY, VInt(0), None(), local); }

Opnd Inspect(MethodScript& s, const Opnd& mesh, float x, float y, float z) {
    return s.Call(mesh, "INSPECT", {VReal(x), VReal(y), VReal(z)});
}

std::string RunMeshes(const ScratchFolder& scratch, MethodScript& s, const std::string& name) {
    return AfterBegin(RunScript(QEM_PROGRAM, scratch, s, name, "DONE\n"), "DONE\n");
}

}  // namespace

// The unit cube (one subset) follows its transforms: a point is in subset 0
// while it lies inside, in none (-1) outside.
TEST(MeshScriptProgram, LoadedCubesFollowTheirTransforms) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("cube.rtg"), RtgCube("1 0 0", 0, 1)));
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd loaded = s.Global("LOADMESH", {VStr(kCube)});
    t.Show("loaded", loaded);
    const Opnd m = s.New("CVMMESH", {VStr(kCube), VInt(0)});
    t.Show("made", m);
    t.Show("inside", Inspect(s, m, 0.5f, 0.5f, 0.5f));
    t.Show("outside", Inspect(s, m, 1.5f, 1.5f, 1.5f));
    s.Call(m, "SCALE", {VFloats({2, 2, 2})});  // 0 .. 2
    t.Show("scaled", Inspect(s, m, 1.5f, 1.5f, 1.5f));
    s.Call(m, "SCALE", {VInt(1), VReal(0.5f), VInt(1)});  // y 0 .. 1
    t.Show("flattened", Inspect(s, m, 1.5f, 1.5f, 1.5f));
    t.Show("below", Inspect(s, m, 1.5f, 0.5f, 1.5f));
    s.Call(m, "CENTERBOUNDINGBOX", {});  // -1 .. 1, y -0.5 .. 0.5
    t.Show("centred", Inspect(s, m, -0.9f, 0, -0.9f));
    t.Show("left", Inspect(s, m, 1.5f, 0.5f, 1.5f));
    s.Call(m, "NORMALIZE", {VInt(1)});  // -0.5 .. 0.5, y -0.25 .. 0.25
    t.Show("normalized", Inspect(s, m, -0.9f, 0, -0.9f));
    t.Show("within", Inspect(s, m, 0.4f, 0.2f, -0.4f));
    t.Show("above", Inspect(s, m, 0.4f, 0.3f, 0));
    t.Show("url", s.Call(m, "GETSUBSETURL", {VInt(0)}));
    t.Show("url 5", s.Call(m, "GETSUBSETURL", {VInt(5)}));
    t.Show("description", s.Call(m, "GETSUBSETDESCRIPTION", {VInt(-1)}));

    // A node's level of detail: the wrapper lets the mesh be when it goes,
    // and keeps the node (so the mesh) while it lives.
    const Opnd node = s.Global("NEWOBJECT", {loaded});
    Drop(s, loaded);
    const Opnd wrapper = s.Call(node, "GETMESH", {VInt(0)});
    t.Show("wrapper", wrapper);
    t.Show("wrapper inside", Inspect(s, wrapper, 0.5f, 0.5f, 0.5f));
    Drop(s, wrapper);
    const Opnd again = s.Call(node, "GETMESH", {VInt(0)});
    t.Show("again inside", Inspect(s, again, 0.5f, 0.5f, 0.5f));
    Drop(s, node);
    t.Show("kept inside", Inspect(s, again, 0.5f, 0.5f, 0.5f));
    // The same for the mesh a node read from a model file and owns.
    const Opnd fileNode = s.Global("NEWOBJECT", {VStr(kCube)});
    const Opnd fileMesh = s.Call(fileNode, "GETMESH", {VInt(0)});
    Drop(s, fileNode);
    t.Show("file node's", Inspect(s, fileMesh, 0.5f, 0.5f, 0.5f));

    // A native function takes the mesh behind the object (type 24).
    const Opnd dll = s.New("CVMEXTERNDLL", {VStr(QEM_NATIVE_TEST_LIBRARY)});
    s.Call(dll, "__ADDFUNCTION", {VInt(1), VStr("notnull"), VStr("NotNull"), VInt(24)});
    t.Show("native", s.Call(dll, "NOTNULL", {m}));
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshes(scratch, s, "mesh_transforms"),
              "loaded (Obj:CVmMesh)\nmade (Obj:CVmMesh)\ninside 0\noutside -1\nscaled 0\nflattened -1\nbelow 0\n"
              "centred 0\nleft -1\nnormalized -1\nwithin 0\nabove -1\nurl Void\nurl 5 Void\ndescription Void\n"
              "wrapper (Obj:CVmMesh)\nwrapper inside 0\nagain inside 0\nkept inside 0\nfile node's 0\nnative 1\n");
}

// Queued loads wait for the next SceneBegin (one dropped before it is gone
// from the queue, so the next one loads at once); the cube then draws in a
// frame with view-volume culling off, in the colours of the last material
// forced on it, although the script let both materials go.
TEST(MeshScriptProgram, QueuedCubesLoadAtTheNextFrameAndDrawInTheForcedMaterial) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("cube.rtg"), RtgCube("1 1 1", -0.5f, 0.5f)));
    ScriptTranscript t;
    MethodScript& s = t.s;
    Drop(s, s.Global("LOADMESH", {VStr(kCube), VInt(kQueued)}));
    const Opnd m = s.New("CVMMESH", {VStr(kCube), VInt(kQueued)});
    t.Show("queued", Inspect(s, m, 0, 0, 0));
    BeginIdentityFrame(s);
    t.Show("loaded", Inspect(s, m, 0, 0, 0));
    s.Global("glEnable", {VInt(GL_LIGHTING)});
    s.Global("SCENEDISABLE", {VInt(8)});
    const Opnd red = EmissionMaterial(s, {1, 0, 0, 1});
    const Opnd green = EmissionMaterial(s, {0, 1, 0, 1});
    s.Call(m, "FORCEMATERIAL", {red});
    s.Call(m, "FORCEMATERIAL", {green});
    Drop(s, red);
    Drop(s, green);
    s.Global("glClear", {VInt(GL_COLOR_BUFFER_BIT)});
    t.Show("draw", s.Call(m, "DRAW", {VInt(0), VInt(0), VInt(0)}));
    t.Show("pixel", PixelAt(s, 80, 60));
    // Picking a point left of the viewport draws nothing.
    t.Show("picked outside", s.Call(m, "DRAW", {VInt(0x20), VInt(-1), VInt(5)}));
    s.Global("SCENEEND");
    s.Print("DONE\n");

    EXPECT_EQ(RunMeshes(scratch, s, "mesh_frames"),
              "queued -1\nloaded 0\ndraw 2\npixel [ 0 , 1 , 0 ]\npicked outside -1\n");
}

// Each run ends OnInit with its error; OnError still runs, so the engine
// went on.
TEST(MeshScriptProgram, MisuseStopsTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("model.obj"), RtgCube("1 0 0")));
    ASSERT_TRUE(WriteFile(scratch.Make("cube.rtg"), RtgCube("1 0 0")));
    auto cube = [](MethodScript& s) { return s.New("CVMMESH", {VStr(kCube)}); };
    // object.member as a member read (not a method call).
    auto read = [](MethodScript& s, const Opnd& object, const char* member) {
        s.Builder().Emit(OP_MEMBER_READ, object, I(s.Builder().MethodName(member)), s.Local(VInt(0)));
    };
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch, {
        {[](MethodScript& s) { s.New("CVMMESH", {VInt(5)}); }, "Param n. 1 must be a string."},
        {[&](MethodScript& s) { s.Call(cube(s), "SCALE", {VFloats({1, 2, 3, 4})}); },
         "SCALE: Param n. 1 must be a vector of 3 components length."},
        {[&](MethodScript& s) { s.Call(cube(s), "SCALE", {VInt(2)}); },
         "SCALE: Param n. 1 must be a vector of 3 components length."},
        {[&](MethodScript& s) { s.Call(cube(s), "SCALE", {VInt(2), VInt(2)}); }, "SCALE: Wrong Parameters"},
        {[](MethodScript& s) { s.Global("LOADMESH", {VStr("../model.obj")}); },
         "MESHLOADER->LoadShape : Estensione non valida."},
        {[&](MethodScript& s) { s.Call(cube(s), "DRAW", {VInt(0), VInt(0), VInt(0)}); },
         "The command must be executed between SceneBegin and SceneEnd."},
        {[&](MethodScript& s) { s.Call(cube(s), "FORCEMATERIAL", {VInt(5)}); },
         "VirtualMachine ERROR (line 0): FORCEMATERIAL: "},
        // Outside a method call: the bare error, after the checks that come
        // first.
        {[&](MethodScript& s) { read(s, cube(s), "INSPECT"); }, "VirtualMachine ERROR (line 0): "},
        {[&](MethodScript& s) { read(s, cube(s), "SCALE"); }, "SCALE: Wrong Parameters"},
    });
}

}  // namespace QEM_UNITY_ID
}  // namespace
