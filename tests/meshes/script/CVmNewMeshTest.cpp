// CVmNewMesh in a machine of the test: the files that Dump and Restore are
// named keep the rules of every file a script names. Everything else runs
// through qem in tests/host/NewMeshScriptProgramTest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "meshes/script/CVmNewMesh.h"
#include "meshes/script/CVmObj.h"
#include "platform/ScriptFile.h"
#include "support/GlobalCalls.h"
#include "support/MethodScript.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

// A FIFO would hold Restore for ever and /dev/zero never end; a web script
// reaches nothing outside its folder. Each is warned of, the mesh keeps
// its subset, and a refused file is left as it was.
TEST(CVmNewMeshFiles, DumpAndRestoreTakeRegularFilesOfTheScriptsFolderOnly) {
    ScratchFolder scratch;
    const std::string work = scratch.Make("work/");
    const std::string outside = scratch.Path() + "outside.bin";
    ASSERT_TRUE(WriteFile(outside, "kept"));
    ASSERT_EQ(mkfifo((work + "pipe.bin").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (work + "zero.bin").c_str()), 0);
    const struct {
        bool web;
        const char* method;
        std::string name;
        const char* warning;
    } cases[] = {
        {false, "RESTORE", work + "pipe.bin", "Cannot load the '"},
        {false, "RESTORE", work + "zero.bin", "Cannot load the '"},
        {false, "DUMP", work + "pipe.bin", "Cannot create the '"},
        {true, "RESTORE", work + "../outside.bin", "Cannot load the '"},
        {true, "DUMP", work + "../outside.bin", "Cannot create the '"},
    };
    for (const auto& c : cases) {
        ConfineScriptFiles(c.web ? work : std::string());
        MethodScript s("MAIN");
        // A capped cylinder: three subsets.
        const Opnd m = s.New("CVMNEWMESH", {VInt(2), VInt(8), VReal(1), VReal(2)});
        s.Call(m, c.method, {VStr(c.name.c_str())});
        s.Record(s.Call(m, "GETSUBSETNUMBER", {}));
        EngineMessagesMachine vm;
        vm.RegisterClass(new CVmNewMesh::CRegister());
        const auto start = std::chrono::steady_clock::now();
        const CallOutcome o = RunScript(vm, s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.method << " " << c.name;
        EXPECT_NE(o.output.find(std::string(c.warning) + c.name + "' file."), std::string::npos)
            << c.method << " " << c.name << ":\n" << o.output;
        EXPECT_EQ(o.result, "{ 3 }") << c.method << " " << c.name;
    }
    ConfineScriptFiles(std::string());
    CVmObj::RegisterNewMeshClass({});  // as the other tests of this program find it
    EXPECT_EQ(ReadFile(outside), "kept");
}

// The layer output is written by every call: a search without a match
// leaves it false, whatever the script passed.
TEST(CVmNewMeshMethods, FindMaterialByTextureWithoutAMatchClearsTheLayerOutput) {
    MethodScript s("MAIN");
    // A capped cylinder: three untextured materials.
    const Opnd m = s.New("CVMNEWMESH", {VInt(2), VInt(8), VReal(1), VReal(2)});
    for (int32_t start : {0, 5}) {
        const Opnd layer = s.Local(VBool(true));
        s.Record(s.Call(m, "FINDMATERIALBYTEXTURE", {VStr("brick.png"), layer, VInt(start)}, 2, layer));
        s.Record(layer);
    }
    EngineMessagesMachine vm;
    vm.RegisterClass(new CVmNewMesh::CRegister());
    const CallOutcome o = RunScript(vm, s);
    EXPECT_EQ(o.result, "{ -1 , False , -1 , False }") << o.output;
    CVmObj::RegisterNewMeshClass({});  // as the other tests of this program find it
}

}  // namespace QEM_UNITY_ID
}  // namespace
