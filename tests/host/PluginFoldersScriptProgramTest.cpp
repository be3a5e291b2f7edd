// Native code comes from the engine's own folder only: a library under the
// name of a plug-in (the COLLADA module's and the back ends') that lies in a
// folder a script's files reach, the download cache or the folder beside a
// local script that SETLOCALDIR makes the working folder, is never loaded,
// and the script's models load through the engine's own plug-in. Each
// planted library leaves a marker file when it is loaded.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/ColladaDocuments.h"
#include "support/ImageFiles.h"
#include "support/MeshScripts.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace fs = std::filesystem;

namespace {

const char* const kPluginNames[] = {"QemCollada.dll", "QemImage.so", "QemMedia.so", "QemFont.so",
                                    "QemMetafile.so", "QemNet.so",   "QemWeb.so",   "QemStream.so"};

// The marker library under every plug-in's name in `folder`, with a model
// and a texture beside it.
void PlantLibraries(const std::string& folder) {
    for (const char* name : kPluginNames) fs::copy_file(QEM_LOAD_MARKER_LIBRARY, folder + name);
    ASSERT_TRUE(WriteFile(folder + "cube.dae", collada::TriangulatedCube("Y_UP", 1, "")));
    ASSERT_TRUE(WriteFile(folder + "brick.png", PngBytes(2, 2, 3, std::vector<uint8_t>(12, 200))));
}

// object.member as a member read.
Opnd Member(MethodScript& s, const Opnd& object, const char* member) {
    const Opnd v = s.Local(VInt(-1));
    s.Builder().Emit(OP_MEMBER_READ, object, I(s.Builder().MethodName(member)), v);
    return v;
}

}  // namespace

// The marker library does leave its marker when it is loaded.
TEST(PluginFolders, MarkerLibraryLeavesItsMarkerWhenLoaded) {
    ScratchFolder scratch;
    const std::string marker = scratch.Path() + "marker";
    setenv("QEM_TEST_LOAD_MARKER", marker.c_str(), 1);
    void* handle = dlopen(QEM_LOAD_MARKER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    unsetenv("QEM_TEST_LOAD_MARKER");
    ASSERT_NE(handle, nullptr) << dlerror();
    dlclose(handle);
    EXPECT_EQ(ReadFile(marker), "loaded\n");
}

// The download cache (a folder of the script's own, reused by the program
// as it is), the script's own folder and an HTML page's folder, which the
// program makes its working folder (with the engine library found through a
// relative search path, named relative to the folder the program started
// in): the model and texture there load through the engine's plug-ins and
// no library there runs.
TEST(PluginFolders, LibrariesInTheFoldersOfScriptsAndDownloadsNeverRun) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    enum Start { kScript, kScriptSettingLocalDir, kPageWithRelativeLibraryPath };
    const struct {
        const char* name;
        Start start;
        const char* folder;  // in the scratch folder, which is the script's
    } cases[] = {{"download cache", kScript, "files/"},
                 {"beside the script", kScriptSettingLocalDir, ""},
                 {"beside the page", kPageWithRelativeLibraryPath, ""}};
    const std::string engine = fs::path(QEM_PROGRAM).parent_path().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        // The script brings the files into the program's cache folder (in
        // its temporary folder, the scratch folder), and names files from
        // there until it sets its own folder.
        PlantLibraries(scratch.Make(c.folder));
        ScriptTranscript t;
        MethodScript& s = t.s;
        if (c.start == kScriptSettingLocalDir) s.Global("SETLOCALDIR");
        const std::string up = *c.folder || c.start == kScriptSettingLocalDir ? "" : "../";
        ShowInformation(t, s.New("CVMNEWMESH", {VStr((up + "cube.dae").c_str())}), "cube");
        t.Show("texture", Member(s, s.New("CVMTEXTURE", {VStr((up + "brick.png").c_str())}), "WIDTH"));
        s.Print("DONE\n");
        if (*c.folder) DownloadEachFile(s, scratch.Path() + c.folder);
        const std::vector<uint8_t> bytes = s.File();
        const std::string script = scratch.Make("script.bin");
        WriteFile(script, std::string(bytes.begin(), bytes.end()));
        std::string start = script;
        std::map<std::string, std::string> environment = {{"TMPDIR", scratch.Path()},
                                                          {"QEM_TEST_LOAD_MARKER", scratch.Path() + "marker"}};
        if (c.start == kPageWithRelativeLibraryPath) {
            start = scratch.Make("page.html");
            WriteFile(start, "<OBJECT CLASSID=\"CLSID:3A41C7E0-9B2D-4F6A-8C15-2E7D90B4A6F3\">"
                             "<PARAM NAME=\"ScriptName\" VALUE=\"script.bin\"></OBJECT>");
            environment["LD_LIBRARY_PATH"] = ".";
        }
        QemProcess qem(QEM_PROGRAM, {start, "-w", "160", "-h", "120"}, script + ".out", environment,
                       c.start == kPageWithRelativeLibraryPath ? engine : "");
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(60))) << qem.Output() << qem.Errors();
        EXPECT_EQ(AfterBegin(qem.Output(), "DONE\n"), "cube { 1 , 36 , 12 , 1 , 0 }\ntexture 2\n");
        EXPECT_FALSE(fs::exists(scratch.Path() + "marker")) << ReadFile(scratch.Path() + "marker");
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
