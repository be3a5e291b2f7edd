// A script served over HTTP from 127.0.0.1 loads, as textures, the damaged
// pictures a hostile site would serve: each fails alone with a warning, and
// the good picture after them loads in time, in the script's flow or in
// its OnError, in a program that no signal has ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/ImageFiles.h"
#include "support/MethodScript.h"
#include "support/PictureFiles.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Loads the file as a texture and prints "label WIDTH <width>".
void LoadAndShowWidth(MethodScript& s, const char* label, const char* file) {
    const Opnd texture = s.New("CVMTEXTURE", {VStr(file)});
    s.Print((std::string(label) + " WIDTH ").c_str());
    s.Record(s.Call(texture, "WIDTH", {}));
}

}  // namespace

TEST(WebScriptTextureProgram, DamagedPicturesFailAloneAndTheNextTextureLoads) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    HttpTestServer server;
    const struct {
        const char* file;
        std::string bytes;
    } damaged[] = {
        // Its strip lies 2.75 GB past its end.
        {"past.tif", TiffStripPastEnd(2750000000u)},
        {"cut.png", PngCutInChunk()},
    };
    std::vector<uint8_t> rgb(24 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5);
    server.Serve("/web/good.png", PngBytes(24, 16, 3, rgb));
    for (const auto& d : damaged) server.Serve(std::string("/web/") + d.file, d.bytes);

    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    for (const auto& d : damaged) {
        s.New("CVMTEXTURE", {VStr(d.file)});
        s.Print((std::string(d.file) + " loaded\n").c_str());
    }
    LoadAndShowWidth(s, "good", "good.png");
    s.Print("DONE\n");
    // Had a load stopped the script, the good picture still loads here.
    s.Then("ONERROR");
    LoadAndShowWidth(s, "after error", "good.png");
    s.Then("ONDOWNLOAD");
    for (const char* file : {"past.tif", "cut.png", "good.png"}) s.Global("FILEDOWNLOAD", {VStr(file)});
    const std::vector<uint8_t> bytes = s.File();
    server.Serve("/web/script.bin", std::string(bytes.begin(), bytes.end()));

    const std::string temp = scratch.Make("tmp/");
    QemProcess qem(QEM_PROGRAM, {server.Url("/web/script.bin"), "-w", "160", "-h", "120"}, scratch.Make("out.txt"),
                   std::map<std::string, std::string>{{"TMPDIR", temp}});
    ASSERT_TRUE(qem.Started());
    ASSERT_TRUE(qem.WaitFor("BEGIN\n", 60s)) << qem.Output() << qem.Errors();
    EXPECT_TRUE(qem.WaitFor("WIDTH 32\n", 60s)) << qem.Output() << qem.Errors();
    const std::string out = qem.Output();
    // Each damaged picture is refused as one the readers cannot read, and
    // the script goes on.
    for (const auto& d : damaged) {
        EXPECT_NE(out.find(std::string("Unsupported format: ") + d.file + d.file + " loaded\n"), std::string::npos)
            << out;
    }
    EXPECT_NE(out.find("good WIDTH 32\nDONE\n"), std::string::npos) << out;
    ASSERT_TRUE(qem.Running()) << out << qem.Errors();
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(30s), 0) << out << qem.Errors();
}

}  // namespace QEM_UNITY_ID
}  // namespace
