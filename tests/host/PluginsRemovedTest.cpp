// The program with one plug-in missing from the engine library's folder, or
// there but damaged: the engine library and every other plug-in are copied
// into a folder of their own, which the program then loads its library
// from. A script that uses the missing plug-in's classes gets what they
// answer without their back end, the program says once on its console which
// plug-in cannot be loaded, why, and what goes without it, and it goes on
// and ends cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/ElfFiles.h"
#include "support/ImageFiles.h"
#include "support/MediaFiles.h"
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

struct RemovedPlugin {
    const char* file;
    // The script's OnInit after "BEGIN"; it prints what the classes answer.
    std::function<void(MethodScript&, const ScratchFolder&)> build;
    // The output after "BEGIN" and up to "DONE".
    std::string output;
    // What the warning says goes without the plug-in.
    std::string without;
    // The program's arguments after the script's and the window size.
    std::vector<std::string> arguments = {};
    // The script named to the program by a file:// URL: the program does
    // not get to run it, and says `output`.
    bool scriptByUrl = false;
    // The script stops at an error, which `output` is.
    bool stops = false;
};

void PrintTo(const RemovedPlugin& plugin, std::ostream* out) { *out << plugin.file; }

void Show(MethodScript& s, const std::string& label, const Opnd& value) {
    s.Print((label + " ").c_str());
    s.Record(value);
}

const std::vector<RemovedPlugin>& Plugins() {
    static const std::vector<RemovedPlugin> plugins = {
        {"QemWeb.so",
         [](MethodScript& s, const ScratchFolder& scratch) {
             const std::string page = scratch.Make("page.html");
             WriteFile(page, "<html></html>");
             const Opnd w = s.New("CVMIEWINDOW");
             s.Call(w, "SETSIZE", {VInt(100), VInt(80)});
             s.Call(w, "NAVIGATE", {VStr(page.c_str())});
             Show(s, "size", s.Call(w, "GETSIZE", {}));
             const Opnd menu = s.New("CVMMENU");
             s.Call(menu, "ADDITEM", {VStr("Open"), VInt(1)});
             Show(s, "chosen", s.Call(menu, "DRAW", {VInt(10), VInt(10)}));
         },
         "size [ 100 , 80 ]\nchosen 0\n", "menus and web views are not shown."},
        {"QemMetafile.so",
         [](MethodScript& s, const ScratchFolder& scratch) {
             WriteFile(scratch.Make("picture.emf"), EmfBytes(0, 0, 64, 32, EmfFilledRectangle(0xFF, 0, 0, 64, 32)));
             // A texture that is not loaded.
             s.New("CVMTEXTURE", {VStr("../picture.emf")});
         },
         "\nVirtualMachine WARNING (line 0): VRTextureManager : Unsupported format: ../picture.emf",
         "metafile textures are not drawn."},
        {"QemImage.so",
         [](MethodScript& s, const ScratchFolder& scratch) {
             WriteFile(scratch.Make("picture.png"), PngBytes(2, 2, 3, std::vector<uint8_t>(12, 200)));
             s.New("CVMTEXTURE", {VStr("../picture.png")});
         },
         "\nVirtualMachine WARNING (line 0): VRTextureManager : Unsupported format: ../picture.png",
         "PNG, JPEG and TIFF textures are not read."},
        {"QemFont.so",
         [](MethodScript& s, const ScratchFolder&) {
             // A text in an installed face, whose glyphs are not made.
             s.New("CVMTEXT", {VStr("Hello"), VFloats({0}), VFloats({0}), VStr("Sans")});
             s.Print("made\n");
         },
         "made\n", "texts in installed faces are not drawn."},
        {"QemMedia.so",
         [](MethodScript& s, const ScratchFolder& scratch) {
             ASSERT_TRUE(WriteVideo(scratch.Make("clip.avi"), VideoSpec{}));
             // A video texture whose frames are not decoded.
             s.New("CVMTEXTURE", {VStr("../clip.avi")});
         },
         "VirtualMachine ERROR (line 0): Failed To Open The AVI Frame. Make sure the appropriate VFW codec is "
         "installed.",
         "media files, songs and video textures are not played.", {}, false, true},
        {"QemStream.so", [](MethodScript& s, const ScratchFolder&) { s.Print("running\n"); }, "running\n",
         "frames are not streamed.", {"-stream"}},
        {"QemNet.so", [](MethodScript&, const ScratchFolder&) {}, "Download Manager: Invalid URL: 'file://",
         "nothing is fetched from URLs.", {}, true},
    };
    return plugins;
}

// The engine library, its GLUT and every plug-in but `missing`, in a folder
// of their own.
std::string EngineWithout(const ScratchFolder& scratch, const std::string& missing) {
    const fs::path build = fs::path(QEM_PROGRAM).parent_path();
    const fs::path folder = scratch.Make("engine/");
    CopyEngineLibraries(QEM_PROGRAM, folder.string());
    for (const RemovedPlugin& p : Plugins())
        if (p.file != missing) fs::copy_file(build / p.file, folder / p.file);
    return folder.string();
}

}  // namespace

class PluginsRemoved : public ::testing::TestWithParam<RemovedPlugin> {};

TEST_P(PluginsRemoved, ClassesWarnAndFailCleanly) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const RemovedPlugin& plugin = GetParam();
    ScratchFolder scratch;
    const std::string engine = EngineWithout(scratch, plugin.file);
    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    plugin.build(s, scratch);
    s.Print("DONE\n");
    const std::vector<uint8_t> bytes = s.File();
    const std::string path = scratch.Make("script.bin");
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> arguments = {plugin.scriptByUrl ? "file://" + path : path, "-w", "160", "-h", "120"};
    arguments.insert(arguments.end(), plugin.arguments.begin(), plugin.arguments.end());
    QemProcess qem(QEM_PROGRAM, arguments, path + ".out", {{"TMPDIR", scratch.Path()}, {"LD_LIBRARY_PATH", engine}});
    if (plugin.scriptByUrl || plugin.stops) {
        ASSERT_TRUE(qem.WaitFor(plugin.output, std::chrono::seconds(30))) << qem.Output() << qem.Errors();
    } else {
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        EXPECT_EQ(AfterBegin(qem.Output(), "DONE\n"), plugin.output);
    }
    // One warning, naming the plug-in and what goes without it.
    const std::string warning = std::string(plugin.file) + " cannot be loaded (";
    const size_t at = qem.Errors().find(warning);
    EXPECT_NE(at, std::string::npos) << qem.Errors();
    EXPECT_EQ(qem.Errors().find(warning, at + 1), std::string::npos) << qem.Errors();
    EXPECT_NE(qem.Errors().find("): " + plugin.without + "\n"), std::string::npos) << qem.Errors();
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(std::chrono::seconds(10)), 0) << qem.Errors();
}

// The media plug-in as an install or update that did not finish leaves it
// (cut short: its pages past the end would kill the program when touched),
// and files that are no plug-in at all under its name: a song's load fails
// with the warning and the script goes on.
TEST(PluginsDamaged, DamagedMediaPluginIsRefusedAndTheScriptGoesOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const std::string whole = ReadFile((fs::path(QEM_PROGRAM).parent_path() / "QemMedia.so").string());
    // Half of what the loader maps: the file's debugging sections, after
    // its segments, may be half of it.
    const size_t half = LoadableEnd(whole) / 2;
    ASSERT_GT(half, 4096u);
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;  // how the reason begins ("" when the loader's own)
    } shapes[] = {
        {"cut to half", whole.substr(0, half), "cut short: " + std::to_string(half) + " bytes of the "},
        {"cut in its program headers", whole.substr(0, 100), "cut short: 100 bytes of the "},
        {"cut in its ELF header", whole.substr(0, 40), "cut short: 40 bytes of the more"},
        {"empty", "", ""},
        {"text", "not a library\n", ""},
        {"the program", ReadFile(QEM_PROGRAM), ""},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ScratchFolder scratch;
        const std::string engine = EngineWithout(scratch, "QemMedia.so");
        ASSERT_TRUE(WriteFile(engine + "QemMedia.so", shape.bytes));
        WriteFile(scratch.Make("song.mid"), OneNoteSongBytes(0.5));
        MethodScript s("ONINIT");
        s.Print("BEGIN\n");
        const Opnd midi = s.Global("NEWMMMIDI");
        s.Call(midi, "LOAD", {VStr("../song.mid")});
        s.Call(midi, "PLAY", {VBool(false)});
        Show(s, "playing", s.Call(midi, "ISPLAYING", {}));
        s.Print("DONE\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string path = scratch.Make("script.bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out",
                       {{"TMPDIR", scratch.Path()}, {"LD_LIBRARY_PATH", engine}});
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(30))) << qem.Output() << qem.Errors();
        EXPECT_EQ(AfterBegin(qem.Output(), "DONE\n"), "playing False\n");
        // The multimedia thread loads the plug-in: its warning may come after
        // the script's DONE.
        const std::string without = "): media files, songs and video textures are not played.\n";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (qem.Errors().find(without) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string errors = qem.Errors();
        EXPECT_EQ(errors.find("QemMedia.so cannot be loaded (" + shape.reason), 0u) << errors;
        EXPECT_NE(errors.find(without), std::string::npos) << errors;
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(10)), 0) << qem.Errors();
    }
}

INSTANTIATE_TEST_SUITE_P(EachPlugin, PluginsRemoved, ::testing::ValuesIn(Plugins()),
                         [](const ::testing::TestParamInfo<RemovedPlugin>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace QEM_UNITY_ID
}  // namespace
