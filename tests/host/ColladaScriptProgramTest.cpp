// COLLADA files through scripts: qem runs scripts that load documents of
// the shapes exporters write (Y up and Z up, nested nodes, triangles,
// polylists, triangle strips, a texture) as meshes and as characters,
// through the COLLADA plug-in found beside the engine library, and print
// what they answer; and scripts that a missing file, a file without
// geometry or a missing plug-in stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcesses.h"
#include "support/ColladaDocuments.h"
#include "support/ImageFiles.h"
#include "support/MeshScripts.h"
#include "support/MethodScript.h"
#include "support/PeakMemory.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace collada = qemtest::collada;

namespace {

// The scripts' folder is a folder of the scratch folder.
Opnd LoadMesh(MethodScript& s, const std::string& file) { return s.New("CVMNEWMESH", {VStr(("../" + file).c_str())}); }

// object.member as a member read.
Opnd Member(MethodScript& s, const Opnd& object, const char* member) {
    const Opnd v = s.Local(VInt(-1));
    s.Builder().Emit(OP_MEMBER_READ, object, I(s.Builder().MethodName(member)), v);
    return v;
}

void WriteDocuments(const ScratchFolder& scratch) {
    const std::string centred = "<matrix sid=\"transform\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>";
    const std::string cube = collada::TriangulatedCube("Y_UP", 50, centred);
    ASSERT_TRUE(WriteFile(scratch.Make("cube.dae"), cube));
    ASSERT_TRUE(WriteFile(scratch.Make("cube_dae_model.aam"), cube));
    ASSERT_TRUE(WriteFile(scratch.Make("strips.dae"), collada::StripCube()));
    ASSERT_TRUE(WriteFile(scratch.Make("star8.dae"), collada::ConcavePolygon(8, "polylist")));
    ASSERT_TRUE(WriteFile(scratch.Make("star16.dae"), collada::ConcavePolygon(16, "polygons")));
    ASSERT_TRUE(WriteFile(scratch.Make("nested.dae"), collada::NestedNodes(true)));
    ASSERT_TRUE(WriteFile(scratch.Make("wall.dae"), collada::TexturedQuad("../brick.png", "../light.png")));
    ASSERT_TRUE(WriteFile(scratch.Make("brick.png"), PngBytes(2, 2, 3, std::vector<uint8_t>(12, 200))));
    ASSERT_TRUE(WriteFile(scratch.Make("light.png"), PngBytes(2, 2, 3, std::vector<uint8_t>(12, 90))));
    ASSERT_TRUE(WriteFile(scratch.Make("cameras.dae"), collada::CamerasOnly()));
}

}  // namespace

// One mesh per file: the Y-up cube 100 wide keeps its size (the file's
// centimetres are not scaled); a name with "dae" in its middle is read by
// the plug-in too; strips and concave polygons of n corners give their
// triangles; the Z-up nested nodes are merged turned to Y up, with the
// file's diffuse and alpha 1; the textured wall finds its material by the
// image's name, its diffuse made white.
TEST(ColladaScriptProgram, FilesLoadAsOneMesh) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteDocuments(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    for (const char* file : {"cube.dae", "cube_dae_model.aam", "strips.dae", "star8.dae", "star16.dae"}) {
        const Opnd mesh = LoadMesh(s, file);
        ShowInformation(t, mesh, file);
        t.Show("box", s.Call(mesh, "GETBOUNDINGBOX", {}));
    }
    const Opnd nested = LoadMesh(s, "nested.dae");
    ShowInformation(t, nested, "nested");
    t.Show("box", s.Call(nested, "GETBOUNDINGBOX", {}));
    t.Show("diffuse", Member(s, s.Call(nested, "SUBSETGETMATERIAL", {VInt(0)}), "DIFFUSE"));
    const Opnd wall = LoadMesh(s, "wall.dae");
    t.Show("brick", s.Call(wall, "FINDMATERIALBYTEXTURE", {VStr("brick.png")}));
    t.Show("diffuse", Member(s, s.Call(wall, "SUBSETGETMATERIAL", {VInt(0)}), "DIFFUSE"));
    s.Print("DONE\n");

    std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "collada_meshes", "DONE\n"), "DONE\n");
    // The nested nodes' box, minimum first: x -1..1, y 0..3, z -4..-2 once
    // turned (a quarter turn leaves rounding where zeros would be).
    const std::string boxLabel = "nested { 2 , 6 , 2 , 1 , 0 }\nbox [ ";
    const size_t box = out.find(boxLabel);
    ASSERT_NE(box, std::string::npos) << out;
    const size_t end = out.find(" ]\n", box);
    std::istringstream numbers(out.substr(box + boxLabel.size(), end - box - boxLabel.size()));
    const float expected[6] = {-1, 0, -4, 1, 3, -2};
    for (const float e : expected) {
        float v = 99;
        std::string comma;
        numbers >> v >> comma;
        EXPECT_NEAR(v, e, 1e-6) << out;
    }
    out.replace(box + boxLabel.size() - 2, end + 2 - (box + boxLabel.size() - 2), "(box)");
    EXPECT_EQ(out, "cube.dae { 1 , 36 , 12 , 1 , 0 }\nbox [ -50 , -50 , -50 , 50 , 50 , 50 ]\n"
                   "cube_dae_model.aam { 1 , 36 , 12 , 1 , 0 }\nbox [ -50 , -50 , -50 , 50 , 50 , 50 ]\n"
                   "strips.dae { 1 , 36 , 12 , 1 , 0 }\nbox [ -1 , -1 , -1 , 1 , 1 , 1 ]\n"
                   "star8.dae { 1 , 8 , 6 , 1 , 0 }\nbox [ -2 , -2 , 0 , 2 , 2 , 0 ]\n"
                   "star16.dae { 1 , 16 , 14 , 1 , 0 }\nbox [ -2 , -2 , 0 , 2 , 2 , 0 ]\n"
                   "nested { 2 , 6 , 2 , 1 , 0 }\nbox (box)\n"
                   "diffuse [ 0.8 , 0.6 , 0.4 , 1 ]\n"
                   "brick 0\ndiffuse [ 1 , 1 , 1 , 1 ]\n");
}

// The Z-up nested nodes as a character: a component per node in document
// order with its parent and name, each at its matrix's translation, the
// meshes on their nodes, the root turned -90 degrees about x.
TEST(ColladaScriptProgram, NestedNodesMakeACharacter) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteDocuments(scratch);
    ScriptTranscript t;
    MethodScript& s = t.s;
    const Opnd c = s.New("CVMCHARACTER", {VStr("../nested.dae")});
    t.Show("components", s.Call(c, "GETNCOMPONENTS", {}));
    for (int i = 0; i < 5; ++i) {
        t.Show("name", s.Call(c, "COMPONENTGETDESCRIPTION", {VInt(i)}));
        t.Show("parent", s.Call(c, "COMPONENTGETPARENTID", {VInt(i)}));
        t.Show("at", s.Call(c, "COMPONENTGETPOSITION", {VInt(i)}));
        t.Show("mesh", s.Call(c, "COMPONENTHASGEOMETRY", {VInt(i)}));
    }
    t.Show("root in the world", s.Call(c, "COMPONENTGETPOSITIONABS", {VInt(0)}));
    s.Print("DONE\n");

    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "collada_character", "DONE\n"), "DONE\n");
    EXPECT_EQ(out, "components 5\n"
                   "name Root\nparent -1\nat [ 1 , 2 , 3 ]\nmesh False\n"
                   "name middle\nparent 0\nat [ 0 , 0 , 0 ]\nmesh False\n"
                   "name Leaf\nparent 1\nat [ 0 , 0 , 0 ]\nmesh True\n"
                   "name \nparent 1\nat [ 0 , 0 , 1 ]\nmesh False\n"
                   "name Side\nparent -1\nat [ 0 , 4 , 0 ]\nmesh True\n"
                   "root in the world [ 1 , 3 , -2 ]\n");
}

// A missing file, a file without geometry (as a mesh and as a character,
// which adds the file constructor's message) and no plug-in to load stop
// the script with their errors.
TEST(ColladaScriptProgram, BadInputStopsTheScript) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteDocuments(scratch);
    ExpectEachStopsTheScript(QEM_PROGRAM, scratch,
                             {
                                 {[](MethodScript& s) { LoadMesh(s, "missing.dae"); },
                                  "VRNewMesh - File not found:  ../missing.dae"},
                                 {[](MethodScript& s) { LoadMesh(s, "cameras.dae"); },
                                  "VRNewMesh - Error while loading file:  ../cameras.dae"},
                                 {[](MethodScript& s) { s.New("CVMCHARACTER", {VStr("../cameras.dae")}); },
                                  "VRCharacter - Error while loading file:  ../cameras.dae\n"
                                  "VirtualMachine ERROR (line 0): VRCharacter - File not found:  ../cameras.dae"},
                             });

    // The engine library in a folder of its own, without the plug-in beside
    // it.
    CopyEngineLibraries(QEM_PROGRAM, scratch.Make("engine/"));
    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    LoadMesh(s, "cube.dae");
    s.Print("DONE\n");
    s.Then("ONERROR");
    s.Print("went on\n");
    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "no_plugin", "went on\n",
                                                 {{"LD_LIBRARY_PATH", scratch.Path() + "engine"}}));
    EXPECT_EQ(out.find("\nVirtualMachine ERROR (line 0): Cannot load QemCollada.dll \n"), 0u) << out;
    EXPECT_EQ(out.find("DONE"), std::string::npos) << out;
    EXPECT_NE(out.find("went on"), std::string::npos) << out;
}

namespace {


}  // namespace

// Models that their instances multiply, as a mesh and as a character: a
// model past its document's bound is refused with its error, one within it
// keeps every instance's triangles, and each load or refusal ends in time
// with the program's peak memory in proportion (a cap far above what the
// largest of them takes).
TEST(ColladaScriptProgram, InstancedModelsStayInProportionToTheirDocuments) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Make("levels11.dae"), collada::InstancedGrid(11)));
    ASSERT_TRUE(WriteFile(scratch.Make("levels12.dae"), collada::InstancedGrid(12)));
    ASSERT_TRUE(WriteFile(scratch.Make("nodes.dae"), collada::TriangleNodes(collada::kManyNodes)));
    ASSERT_TRUE(WriteFile(scratch.Make("instances.dae"), collada::InstancedGrid(6)));
    const struct {
        const char* file;  // none: the idle program
        const char* className;
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, ""},
        {"levels11.dae", "CVMNEWMESH", "VRNewMesh - Model too large for its file:  ../levels11.dae\n"},
        {"levels12.dae", "CVMNEWMESH", "VRNewMesh - Model too large for its file:  ../levels12.dae\n"},
        {"levels12.dae", "CVMCHARACTER", "VRCharacter - Model too large for its file:  ../levels12.dae\n"},
        {"nodes.dae", "CVMNEWMESH",
         "subsets " + std::to_string(collada::kManyNodes) + "\ntriangles " + std::to_string(collada::kManyNodes) + "\n"},
        {"instances.dae", "CVMNEWMESH", "subsets 64\ntriangles 64000\n"},
        {"instances.dae", "CVMCHARACTER", "components 128\n"},
    };
    int64_t idle = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? std::string(c.className) + " " + c.file : "idle");
        ScriptTranscript t;
        MethodScript& s = t.s;
        if (c.file && std::string(c.className) == "CVMNEWMESH") {
            const std::vector<Opnd> counts = s.CallOutputs(LoadMesh(s, c.file), "GETINFORMATION", 5);
            t.Show("subsets", counts[0]);
            t.Show("triangles", counts[2]);
        } else if (c.file) {
            t.Show("components", s.Call(s.New(c.className, {VStr(("../" + std::string(c.file)).c_str())}),
                                        "GETNCOMPONENTS", {}));
        }
        s.Print("END\n");
        s.Then("ONERROR");
        s.Print("END\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string path = scratch.Make("instanced.bin");
        ASSERT_TRUE(WriteFile(path, std::string(bytes.begin(), bytes.end())));
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", {{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem.Started());
        ASSERT_TRUE(qem.WaitFor("BEGIN\n", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        // Far longer than any of them takes; the refusals once took minutes.
        ASSERT_TRUE(qem.WaitFor("END\n", std::chrono::seconds(60))) << qem.Output() << qem.Errors();
        const int64_t peak = PeakBytesOf(qem.Pid());
        const std::string out = qem.Output();
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(30)), 0);
        if (!c.file) {
            idle = peak;
            continue;
        }
        // The refusals take nothing; 200,000 nodes about 100 MB (the
        // sanitizers' allocator holds on to what is freed).
#if defined(__SANITIZE_ADDRESS__)
        constexpr bool kPeakTold = false;
#else
        constexpr bool kPeakTold = true;
#endif
        if (kPeakTold && idle > 0 && peak > 0) {
            EXPECT_LT(peak - idle, int64_t{300} << 20);
        }
    }
}

namespace {

// The program loading a large document as a mesh from OnInit (about 115
// MB: its reader takes tens of seconds over it), with its reader under way.
class LargeLoad {
public:
    explicit LargeLoad(const ScratchFolder& scratch) {
        EXPECT_TRUE(WriteFile(scratch.Make("large.dae"), collada::Grid(800)));
        MethodScript s("ONINIT");
        s.Print("LOADING\n");
        LoadMesh(s, "large.dae");
        s.Print("LOADED\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string path = scratch.Make("large.bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        qem = std::make_unique<QemProcess>(QEM_PROGRAM, std::vector<std::string>{path, "-w", "160", "-h", "120"},
                                           path + ".out", std::map<std::string, std::string>{{"TMPDIR", scratch.Path()}});
        if (!qem->Started() || !qem->WaitFor("LOADING\n", std::chrono::seconds(30))) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (reader < 0 && std::chrono::steady_clock::now() < until) {
            const std::string pids = Shell("pgrep -P " + std::to_string(qem->Pid()) + " -x QemColladaReade");
            if (!pids.empty()) reader = std::stoi(pids);
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::unique_ptr<QemProcess> qem;
    pid_t reader = -1;
};

}  // namespace

// A stop request (SIGTERM) while a large document is being read ends the
// read at once: the reader process is ended and reaped, the load fails as
// a failed load does and the program ends the clean way, long before the
// read could have ended.
TEST(ColladaScriptProgram, StopRequestEndsALoadUnderWay) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    LargeLoad load(scratch);
    QemProcess& qem = *load.qem;
    ASSERT_GT(load.reader, 0) << qem.Output() << qem.Errors();
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(std::chrono::seconds(15)), 0) << qem.Output() << qem.Errors();
    EXPECT_EQ(kill(load.reader, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    const std::string out = qem.Output();
    EXPECT_NE(out.find("VRNewMesh - Error while loading file:  ../large.dae"), std::string::npos) << out;
    EXPECT_EQ(out.find("LOADED"), std::string::npos) << out;
}

// The program killed (SIGKILL) while a large document is being read: it
// reaps nothing and ends nothing, yet its reader ends with it at once.
TEST(ColladaScriptProgram, ReaderEndsWhenTheProgramIsKilled) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    LargeLoad load(scratch);
    QemProcess& qem = *load.qem;
    ASSERT_GT(load.reader, 0) << qem.Output() << qem.Errors();
    qem.Signal(SIGKILL);
    EXPECT_EQ(qem.WaitExit(std::chrono::seconds(15)), 128 + SIGKILL);
    if (!EndsWithin(load.reader, std::chrono::seconds(1))) {
        ADD_FAILURE() << "the reader outlived the program";
        kill(load.reader, SIGKILL);
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
