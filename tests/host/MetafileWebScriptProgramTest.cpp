// Metafiles that break the libraries drawing them, served to a script from
// the web as a hostile site would: each is a failed texture at worst, the
// program goes on, and the good picture after them loads at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "support/ImageFiles.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Text drawn with glyph indices: the converter looks the characters up in
// the font through fontconfig, which it then ends.
std::string GlyphIndexEmf() {
    return EmfBytes(0, 0, 200, 100, EmfFont(-40, u"DejaVu Sans") + EmfText(10, 60, u"\x24\x25\x26\x27", true));
}

// Text 41 million units high on a picture of 100 x 100.
std::string TallTextEmf() {
    return EmfBytes(0, 0, 100, 100, EmfFont(-41000000, u"DejaVu Sans") + EmfText(0, 0, u"Tall"));
}

// A dotted line 2^31 units long, back and forth 100 times on a picture of
// 100 x 100: each of its dots is a piece of path to stroke, for minutes.
std::string BusyEmf() {
    // EMR_EXTCREATEPEN: object 3, no bitmap, a geometric dotted pen
    // (PS_GEOMETRIC | PS_DOT) of width 1 in a solid white brush.
    std::string records = EmfRecord(95, {3, 0, 0, 0, 0, 0x10002, 1, 0, 0xFFFFFF, 0, 0}) + EmfRecord(37, {3});
    records += EmfRecord(27, {0, 50});  // EMR_MOVETOEX
    for (uint32_t i = 0; i < 100; ++i) records += EmfRecord(54, {i % 2 ? 0 : 0x7FFFFFFFu, 50 + i % 7});  // EMR_LINETO
    return EmfBytes(0, 0, 100, 100, records);
}

// 200,000 saved states, nothing drawn (1.2 MB).
std::string SavedStatesWmf() {
    std::string saves;
    for (int i = 0; i < 200000; ++i) saves += WmfRecord(0x001E, {});  // META_SAVEDC
    return WmfBytes(0, 0, 100, 100, 96, saves);
}

}  // namespace

TEST(MetafileWebScriptProgram, MetafilesThatBreakTheirLibrariesFailAloneAndTheNextTextureLoads) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    HttpTestServer server;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"glyphs.emf", GlyphIndexEmf()},  {"glyphs-again.emf", GlyphIndexEmf()}, {"tall.emf", TallTextEmf()},
        {"busy.emf", BusyEmf()},          {"saves.wmf", SavedStatesWmf()},
        {"good.png", PngBytes(2, 2, 3, std::vector<uint8_t>(12, 200))}};
    MethodScript s("ONDOWNLOAD");
    for (const auto& [name, bytes] : files) {
        server.Serve("/web/" + name, bytes);
        s.Global("FILEDOWNLOAD", {VStr(name.c_str())});
    }
    s.Then("ONINIT");
    // Pictures of 256 texels on a side keep the good files quick on a busy
    // machine; the bad ones break their libraries at any size.
    s.Global("SceneSetParam", {VInt(4096), VInt(256)});  // the largest texture
    s.Print("loading\n");
    for (const auto& [name, bytes] : files) {
        const Opnd texture = s.New("CVMTEXTURE", {VStr(name.c_str())});
        if (name == "good.png") {
            s.Print("good ");
            s.Record(s.Call(texture, "WIDTH", {}));
        } else {
            s.Print((name + " tried\n").c_str());
        }
    }
    s.Print("DONE\n");
    const std::vector<uint8_t> script = s.File();
    server.Serve("/web/script.bin", std::string(script.begin(), script.end()));

    QemProcess qem(QEM_PROGRAM, {server.Url("/web/script.bin"), "-w", "160", "-h", "120"}, scratch.Make("out.txt"),
                   std::map<std::string, std::string>{{"TMPDIR", scratch.Make("tmp/")}});
    ASSERT_TRUE(qem.Started());
    ASSERT_TRUE(qem.WaitFor("loading\n", 60s)) << qem.Output() << qem.Errors();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(qem.WaitFor("good 2\nDONE\n", 60s)) << qem.Output() << qem.Errors();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(qem.Running()) << "the program ended: " << qem.WaitExit(0ms);
    const std::string out = qem.Output();
    // The pictures the libraries can draw once the records are checked are
    // drawn; the one that keeps them busy is not (the renderer runs out of
    // its memory or its time on it, whichever comes first on the machine).
    for (const char* drawn : {"glyphs.emf", "glyphs-again.emf", "tall.emf", "saves.wmf"})
        EXPECT_EQ(out.find(std::string("Unsupported format: ") + drawn), std::string::npos) << drawn << "\n" << out;
    EXPECT_NE(out.find("Unsupported format: busy.emf"), std::string::npos) << out;
}

}  // namespace QEM_UNITY_ID
}  // namespace
