// CVmTexture end to end: qem runs scripts whose OnInit makes textures from
// image files the test writes byte by byte, and prints what the objects
// answer. The files lie in the test's temporary folder, the parent of the
// download cache that file names are relative to.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/ChildProcesses.h"
#include "support/CostlyListScripts.h"
#include "support/HttpTestServer.h"
#include "support/ImageFiles.h"
#include "support/MethodScript.h"
#include "support/PictureFiles.h"
#include "support/PeakMemory.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// RGB565 of (r, g, b) with 5, 6 and 5 bits.
uint16_t Rgb565(int r, int g, int b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); }

// The image files of the scripts.
void WriteImages(const ScratchFolder& scratch) {
    auto write = [&scratch](const char* name, const std::string& bytes) { WriteFile(scratch.Make(name), bytes); };
    std::vector<uint8_t> rgb(300 * 200 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    write("picture.png", PngBytes(300, 200, 3, rgb));
    write("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "no chunks");
    write("notes.xyz", "text");
    write("six.ppm", PpmBytes(6, 5, std::vector<uint8_t>(6 * 5 * 3, 80)));
    write("words.ppm", "P3\n# two by two\n2 2\n255\n255 0 0  0 255 0\n0 0 255  255 255 255\n");

    DdsHeader dxt1;
    dxt1.width = dxt1.height = 8;
    dxt1.mipMapCount = 4;
    std::string levels;
    for (int i = 0; i < 4 + 3; ++i) levels += Dxt1Solid(Rgb565(31, i * 9, 0));
    write("levels.dds", DdsHeaderBytes(dxt1) + levels);
    DdsHeader rgb24;
    rgb24.width = 5;
    rgb24.height = 3;
    rgb24.pixelFlags = kDdsRgb;
    rgb24.bitCount = 24;
    write("strip.dds", DdsHeaderBytes(rgb24) + std::string(45, '\x40'));
    DdsHeader cube;
    cube.width = cube.height = 4;
    cube.caps2 = kDdsCubemap;
    std::string faces;
    for (int face = 0; face < 6; ++face) faces += Dxt1Solid(Rgb565(face * 5, 0, 31));
    write("cube.dds", DdsHeaderBytes(cube) + faces);
    DdsHeader dxt2 = dxt1;
    dxt2.fourCC = "DXT2";
    write("dxt2.dds", DdsHeaderBytes(dxt2) + levels);
    DdsHeader lying;
    lying.width = lying.height = 64;
    write("lying.dds", DdsHeaderBytes(lying) + std::string(10, '\x11'));

    std::string flat = RgbeHeaderBytes(3, 2);
    for (int i = 0; i < 6; ++i) flat += std::string{char(i * 10), char(128), 0, char(137)};
    write("flat.hdr", flat);
    std::vector<uint8_t> texels;
    for (int i = 0; i < 8; ++i) texels.insert(texels.end(), {uint8_t(i), 1, 2, 136});
    write("runs.hdr", RgbeHeaderBytes(8, 1) + RgbeRleScanline(texels));

    write("colours.avi", AviBytes(8, 8, 25, {SolidFrame(8, 8, 255, 0, 0), SolidFrame(8, 8, 0, 255, 0),
                                             SolidFrame(8, 8, 0, 0, 255), SolidFrame(8, 8, 255, 255, 255)}));
    write("notes.avi", "these are notes, not a video");
    write("movie.swf", std::string("FWS\x0a", 4) + std::string(60, '\0'));
}

// A script's OnInit printing "label value" lines between BEGIN and DONE.
class TextureTranscript {
public:
    TextureTranscript() { s.Print("BEGIN\n"); }

    // A texture of the file in the test's folder.
    Opnd File(const char* name) { return s.New("CVMTEXTURE", {VStr((std::string("../") + name).c_str())}); }
    // Prints "label member" for each of the object's members.
    void Show(const char* label, const Opnd& texture, const std::vector<const char*>& members) {
        for (const char* member : members) {
            s.Print((std::string(label) + " " + member + " ").c_str());
            s.Record(s.Call(texture, member, {}));
        }
    }
    void Done() { s.Print("DONE\n"); }

    MethodScript s{"ONINIT"};
};

// Runs each script in a qem of its own, one after the other (windows of
// several at once keep each other from drawing); the output of each when it
// has printed its text of `until`.
std::vector<std::string> RunQem(const ScratchFolder& scratch, std::vector<TextureTranscript>& scripts,
                                const std::vector<std::string>& until) {
    std::vector<std::string> outputs;
    for (size_t i = 0; i < scripts.size(); ++i) {
        outputs.push_back(RunScript(QEM_PROGRAM, scratch, scripts[i].s, "textures" + std::to_string(i), until[i]));
    }
    return outputs;
}

// The value printed after "label " on a line of its own.
std::string Value(const std::string& transcript, const std::string& label) {
    const size_t at = transcript.find("\n" + label + " ");
    if (at == std::string::npos) return "?";
    const size_t from = at + label.size() + 2;
    return transcript.substr(from, transcript.find('\n', from) - from);
}

}  // namespace

TEST(TextureScriptProgram, TexturesFromFilesAndProcedures) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteImages(scratch);
    std::vector<TextureTranscript> scripts(1);
    TextureTranscript& t = scripts[0];
    const std::vector<const char*> sizes = {"WIDTH", "HEIGHT", "ORIGINALWIDTH", "ORIGINALHEIGHT", "COMPONENTS"};

    const Opnd png = t.File("picture.png");
    t.Show("png", png, {"WIDTH", "HEIGHT", "ORIGINALWIDTH", "ORIGINALHEIGHT", "COMPONENTS", "DEPTH", "NAME", "ID"});
    t.Show("again", t.File("picture.png"), {"NAME", "ID"});
    t.Show("p6", t.File("six.ppm"), sizes);
    t.Show("p3", t.File("words.ppm"), sizes);
    CVmValue red;
    const float redValues[3] = {1, 0, 0};
    red.SetVector(redValues, 3);
    t.Show("procedural", t.s.New("CVMTEXTURE", {VInt(6), VInt(3), VInt(3), VRifVec(t.s.Builder().Constant(red))}),
           sizes);
    t.s.New("CVMTEXTURE", {VInt(6), VInt(3), VInt(0)});
    t.s.Print("type 0\n");
    t.File("missing.png");
    t.s.Print("missing\n");
    t.File("notes.xyz");
    t.s.Print("unknown\n");
    t.File("broken.png");
    t.s.Print("broken\n");
    t.s.Call(png, "FREE", {});
    t.Show("reloaded", t.File("picture.png"), {"NAME"});

    t.Show("dxt1", t.File("levels.dds"), {"WIDTH", "HEIGHT", "COMPONENTS", "ID"});
    t.Show("rgb24", t.File("strip.dds"), sizes);
    t.Show("cube", t.File("cube.dds"), {"WIDTH", "HEIGHT"});
    t.File("dxt2.dds");
    t.s.Print("dxt2\n");
    t.File("lying.dds");
    t.s.Print("lying\n");
    t.Show("flat", t.File("flat.hdr"), {"WIDTH", "HEIGHT", "COMPONENTS"});
    t.Show("runs", t.File("runs.hdr"), {"WIDTH", "HEIGHT", "COMPONENTS"});
    t.Done();

    const std::string out = AfterBegin(RunQem(scratch, scripts, {"DONE\n"})[0]);
    const std::string name = Value(out, "png NAME"), id = Value(out, "png ID");
    EXPECT_EQ(Value(out, "again NAME"), name);
    EXPECT_EQ(Value(out, "again ID"), id);
    EXPECT_NE(id, "0");
    EXPECT_NE(Value(out, "reloaded NAME"), name);
    EXPECT_NE(Value(out, "dxt1 ID"), "0");
    const std::string expected =
        "png WIDTH 512\npng HEIGHT 256\npng ORIGINALWIDTH 300\npng ORIGINALHEIGHT 200\npng COMPONENTS 3\n"
        "png DEPTH 1\npng NAME " + name + "\npng ID " + id + "\nagain NAME " + name + "\nagain ID " + id + "\n"
        "p6 WIDTH 8\np6 HEIGHT 8\np6 ORIGINALWIDTH 6\np6 ORIGINALHEIGHT 5\np6 COMPONENTS 3\n"
        "p3 WIDTH 2\np3 HEIGHT 2\np3 ORIGINALWIDTH 2\np3 ORIGINALHEIGHT 2\np3 COMPONENTS 3\n"
        "procedural WIDTH 6\nprocedural HEIGHT 3\nprocedural ORIGINALWIDTH 6\nprocedural ORIGINALHEIGHT 3\n"
        "procedural COMPONENTS 3\ntype 0\n"
        "\nVirtualMachine WARNING (line 0): VRTextureManager : Texture not found: \"../missing.png\"\nmissing\n"
        "\nVirtualMachine WARNING (line 0): VRTextureManager : Unsupported format: ../notes.xyzunknown\n"
        "\nVirtualMachine WARNING (line 0): VRTextureManager : Unsupported format: ../broken.pngbroken\n"
        "reloaded NAME " + Value(out, "reloaded NAME") + "\n"
        "dxt1 WIDTH 8\ndxt1 HEIGHT 8\ndxt1 COMPONENTS 3\ndxt1 ID " + Value(out, "dxt1 ID") + "\n"
        "rgb24 WIDTH 8\nrgb24 HEIGHT 4\nrgb24 ORIGINALWIDTH 5\nrgb24 ORIGINALHEIGHT 3\nrgb24 COMPONENTS 3\n"
        "cube WIDTH 4\ncube HEIGHT 4\ndxt2\nlying\n"
        "flat WIDTH 3\nflat HEIGHT 2\nflat COMPONENTS 3\nruns WIDTH 8\nruns HEIGHT 1\nruns COMPONENTS 3\nDONE\n";
    EXPECT_EQ(out.substr(0, out.find("DONE\n") + 5), expected);
}

TEST(TextureScriptProgram, VideoTexturesAndMovies) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteImages(scratch);
    std::vector<TextureTranscript> scripts(1);
    TextureTranscript& t = scripts[0];
    const Opnd avi = t.File("colours.avi");
    t.Show("avi", avi, {"WIDTH", "HEIGHT", "COMPONENTS", "GETAVITOTALFRAME", "GETAVIFRAME", "NAME"});
    t.s.Call(avi, "SETAVIFRAME", {VInt(2)});
    t.Show("set", avi, {"GETAVIFRAME"});
    t.s.Call(avi, "SETVIDEOSPEED", {VReal(2.0f)});
    t.s.Call(avi, "SETVIDEOSTATUS", {VInt(0)});
    t.s.Print("controls\n");
    t.Show("again", t.File("colours.avi"), {"NAME"});
    t.File("movie.swf");
    t.s.Print("swf\n");
    t.Done();

    const std::string out = AfterBegin(RunQem(scratch, scripts, {"DONE\n"})[0]);
    const std::string name = Value(out, "avi NAME");
    EXPECT_NE(Value(out, "again NAME"), name);
    const std::string expected =
        "avi WIDTH 8\navi HEIGHT 8\navi COMPONENTS 3\navi GETAVITOTALFRAME 4\navi GETAVIFRAME 0\n"
        "avi NAME " + name + "\nset GETAVIFRAME 2\ncontrols\nagain NAME " + Value(out, "again NAME") + "\n"
        "\nVirtualMachine WARNING (line 0): VRTextureManager : Unsupported format: ../movie.swfswf\nDONE\n";
    EXPECT_EQ(out.substr(0, out.find("DONE\n") + 5), expected);
}

// Errors stop the script: each run ends with one.
TEST(TextureScriptProgram, ScriptErrors) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteImages(scratch);
    struct Row {
        std::function<void(TextureTranscript&)> build;
        std::string error;
    };
    const Row rows[] = {
        {[](TextureTranscript& t) { t.s.Call(t.File("six.ppm"), "ADDSLICE", {VInt(5)}); },
         "ADDSLICE: Param 1 must be a string or a CVmTexture object"},
        {[](TextureTranscript& t) { t.s.Call(t.File("six.ppm"), "ADDSLICE", {t.File("picture.png")}); },
         "ADDSLICE: Texture stored in Video Memory. Cannot acces to pixmap"},
        {[](TextureTranscript& t) { t.s.Call(t.File("dxt2.dds"), "WIDTH", {}); },
         "WIDTH: The texture was not loaded."},
        {[](TextureTranscript& t) { t.s.Call(t.File("lying.dds"), "ID", {}); }, "ID: The texture was not loaded."},
        {[](TextureTranscript& t) {
             const Opnd a = t.File("six.ppm");
             const Opnd b = t.File("six.ppm");
             t.s.Call(a, "FREE", {});
             t.s.Call(b, "HEIGHT", {});
         },
         "HEIGHT: The texture has been freed."},
        {[](TextureTranscript& t) { t.File("notes.avi"); }, "Failed To Open The AVI Stream "},
        {[](TextureTranscript& t) { t.s.Call(t.File("movie.swf"), "WIDTH", {}); }, "WIDTH: The texture was not loaded."},
    };
    std::vector<TextureTranscript> scripts(std::size(rows));
    std::vector<std::string> errors;
    for (size_t i = 0; i < scripts.size(); ++i) {
        rows[i].build(scripts[i]);
        scripts[i].Done();
        errors.push_back("): " + rows[i].error + "\n");
    }
    const std::vector<std::string> outputs = RunQem(scratch, scripts, errors);
    for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(AfterBegin(outputs[i]).find("DONE"), std::string::npos) << outputs[i];
}

namespace {


// Limits far above what loads and the end take on an idle machine (a few
// seconds, well under one; bench_texture_files measures them), so that a
// loaded one still passes, and far below what they took when a picture
// cost more than its texture (minutes, and a SIGTERM that went unheard).
constexpr auto kLoadTime = std::chrono::seconds(120);
constexpr auto kEndTime = std::chrono::seconds(30);

// Pictures a hostile site serves, tiny files of huge pictures; those that
// load no texture, with the warning's reason.
struct HostilePicture {
    const char* file;
    std::string bytes;
    const char* reason;  // null: the picture loads
    // The texture's creation flags; kTerrainPicture, kBackground: a terrain's
    // picture, the scene's background instead.
    int32_t flags = 0;
};
constexpr int32_t kTerrainPicture = -1;
constexpr int32_t kBackground = -2;

std::vector<HostilePicture> HostilePictures() {
    constexpr const char* kTooCostly = "its decoding would cost far more than its texture";
    return {
        {"empty.jpg", JpegWithoutScanData(10000, 10000), "its data end before its first row"},  // 140 bytes
        {"bits.png", UniformPngBytes(16384, 6500, 1, 0), nullptr},             // 13 KB of 1-bit grey
        {"zeros.tif", DeflateTiffBytes(6000, 5000), nullptr},                  // 88 KB of deflate
        {"progressive.jpg", CutProgressiveJpeg(5000, 5000, 7 * 1024), nullptr},  // 7 KB, cut short
        {"scans.jpg", ArithmeticProgressiveJpeg(16384, 15360, 500), kTooCostly},  // 5 KB of 500 scans
        {"text.png", PngWithTextChunks(126, (size_t{8} << 20) - 4096), nullptr},  // 1 MB of text to inflate
        {"planes.tif", PlanarTiff(8192, 8192), "8192 x 8192 texels, too large to read"},  // 16 KB
        {"tile.tif", OneTileTiff(16, 16, 8192), kTooCostly},                   // 6 KB, one tile of 8192 x 8192
    };
}

// A script whose OnInit prints BEGIN, loads each file as a texture (freeing
// it again; a terrain's map printed "map <its width>" first), then the good
// 16 x 16 PNG, printing "after <file> <its width>", and prints DONE.
std::vector<uint8_t> LoadingScript(const std::vector<HostilePicture>& pictures) {
    MethodScript s("ONINIT");
    s.Print("BEGIN\n");
    const Opnd terrain = s.New("CVMTERRAIN");
    for (const HostilePicture& p : pictures) {
        s.Print((std::string(p.file) + "\n").c_str());
        const Opnd file = VStr((std::string("../") + p.file).c_str());
        if (p.flags == kBackground) {
            s.Global("LOADBACKGROUND", {file});
        } else {
            const Opnd t = p.flags == kTerrainPicture ? s.Call(terrain, "GETTEXTURESHADOW", {file})
                           : p.flags                  ? s.New("CVMTEXTURE", {file, VInt(p.flags)})
                                                      : s.New("CVMTEXTURE", {file});
            if (p.flags == kTerrainPicture && !p.reason) {
                s.Print("map ");
                s.Record(s.Call(t, "WIDTH", {}));
            }
            if (!p.reason) s.Call(t, "FREE", {});
        }
        s.Print((std::string("after ") + p.file + " ").c_str());
        s.Record(s.Call(s.New("CVMTEXTURE", {VStr("../good.png")}), "WIDTH", {}));
    }
    s.Print("DONE\n");
    return s.File();
}

// The loading script of nothing, then of the pictures, each run by a qem of
// its own (the files and good.png written in the scratch folder): the peak
// memory of each run, and what the loading run printed after BEGIN, up to
// DONE. Each picture's load, and the good one after it, is timed.
struct LoadRuns {
    int64_t peaks[2] = {-1, -1};
    std::string output;
};
void RunLoads(const ScratchFolder& scratch, const std::vector<HostilePicture>& pictures, LoadRuns& runs) {
    WriteFile(scratch.Make("good.png"), PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
    for (int run = 0; run < 2; ++run) {
        const std::vector<HostilePicture> loads = run == 0 ? std::vector<HostilePicture>{} : pictures;
        const std::vector<uint8_t> bytes = LoadingScript(loads);
        const std::string path = scratch.Make("pictures" + std::to_string(run) + ".bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", {{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem.WaitFor("BEGIN\n", std::chrono::seconds(60))) << qem.Output() << qem.Errors();
        for (const HostilePicture& p : loads) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(qem.WaitFor(std::string("after ") + p.file + " 16\n", kLoadTime))
                << qem.Output() << qem.Errors();
            std::cout << p.file << ": "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
        }
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(60))) << qem.Output() << qem.Errors();
        runs.peaks[run] = PeakBytesOf(qem.Pid());
        runs.output = AfterBegin(qem.Output(), "DONE\n");
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
    }
    std::cout << "peak " << runs.peaks[0] / (1 << 20) << " MB idle, " << runs.peaks[1] / (1 << 20)
              << " MB loading\n";
}

// What the loading script printed while the picture loaded: between its
// name and the width of the good picture after it; "?" when either is
// missing.
std::string WhileLoading(const std::string& output, const HostilePicture& p) {
    const std::string load = std::string(p.file) + "\n", after = std::string("after ") + p.file + " 16\n";
    const size_t at = output.find(load), end = output.find(after);
    if (at == std::string::npos || end == std::string::npos || end < at) return "?";
    return output.substr(at + load.size(), end - at - load.size());
}

constexpr const char* kWarning = "\nVirtualMachine WARNING (line 0): ";

}  // namespace

// Each hostile picture's load ends, costs the program no more
// than its texture (600 MB above the peak of a run that loads nothing), and
// the good picture after it loads.
TEST(TextureScriptProgram, HostilePicturesCostTheirTextureAndTheGoodOneLoads) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::vector<HostilePicture> pictures = HostilePictures();
    for (const HostilePicture& p : pictures) WriteFile(scratch.Make(p.file), p.bytes);
    LoadRuns runs;
    ASSERT_NO_FATAL_FAILURE(RunLoads(scratch, pictures, runs));
    if (kPeakCounted && runs.peaks[0] > 0) {
        EXPECT_LT(runs.peaks[1] - runs.peaks[0], int64_t{600} << 20);
    }
    // The JPEG without scan data is no picture of zeros, and pictures that
    // would cost far more than their texture are refused; the others load,
    // made smaller for the limits where their texture would pass them.
    for (const HostilePicture& p : pictures) {
        const std::string between = WhileLoading(runs.output, p);
        ASSERT_NE(between, "?") << runs.output;
        const std::string warning = kWarning;
        if (p.reason) {
            EXPECT_EQ(between, warning + "VRTextureManager : Unsupported format: ../" + p.file + " (" + p.reason + ")");
        } else if (!between.empty()) {
            EXPECT_EQ(between.substr(0, warning.size()), warning) << between;
            EXPECT_NE(between.find("The texture is too large and will be reduced: "), std::string::npos) << between;
        }
    }
}

// A picture loaded whole (with each creation flag that keeps a picture
// whole, and as a terrain's picture) is read by its decoder alone: 4096
// directories over the same 8 MiB of a BigTIFF cost no more than the file,
// which is no picture, and the good picture after each loads.
TEST(TextureScriptProgram, PicturesLoadedWholeAreReadByTheirDecoder) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string tiff = OverlappingDirectoriesBigTiff(size_t{8} << 20, 4096);
    const int32_t flags[] = {0x40000, 0x400, 0x2000, 0x4000, 0x10000, 0x100, 0x1000, 0x200, 0x800, kTerrainPicture};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(flags); ++i) names.push_back("directories" + std::to_string(i) + ".tif");
    std::vector<HostilePicture> loads;
    for (size_t i = 0; i < names.size(); ++i) {
        WriteFile(scratch.Make(names[i]), tiff);
        loads.push_back({names[i].c_str(), "", "", flags[i]});
    }
    LoadRuns runs;
    ASSERT_NO_FATAL_FAILURE(RunLoads(scratch, loads, runs));
    if (kPeakCounted && runs.peaks[0] > 0) {
        EXPECT_LT(runs.peaks[1] - runs.peaks[0], int64_t{160} << 20);
    }
    for (const HostilePicture& p : loads)
        EXPECT_EQ(WhileLoading(runs.output, p),
                  std::string(kWarning) + "VRTextureManager : Unsupported format: ../" + p.file)
            << p.flags;
}

// A picture loaded whole costs the program no more than any picture may,
// every copy counted (its file, its decoder's part, its texels, the padded
// texture of a corner or a background, the GL's copy): tiny files of
// pictures that would cost it a gigabyte are refused with their size, and
// a terrain's picture is decoded to its map alone. Each load ends, and the
// good picture after it loads.
TEST(TextureScriptProgram, PicturesLoadedWholeCostNoMoreThanAnyPicture) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    std::vector<std::string> names;
    std::vector<HostilePicture> loads;
    auto add = [&](const std::string& name, const std::string& bytes, int32_t flags, const char* reason) {
        names.push_back(name);
        WriteFile(scratch.Make(name), bytes);
        loads.push_back({nullptr, "", reason, flags});
    };
    // 16 KB of 16384 x 8192 1-bit grey, with each flag that keeps a picture
    // whole and as the background; as DXT1 blocks the GL's copy is small
    // enough for its texels to load.
    const std::string bits = UniformPngBytes(16384, 8192, 1, 0);
    const int32_t flags[] = {0x40000, 0x400, 0x2000, 0x4000, 0x10000, 0x800, kBackground, 0x100};
    for (size_t i = 0; i < std::size(flags); ++i)
        add("bits" + std::to_string(i) + ".png", bits, flags[i],
            flags[i] == 0x100 ? nullptr : "16384 x 8192 texels, too large to read");
    // 0.5 MB of RGBA that keeps its size; RGBA just past a power of two as
    // the background, padded to 16384 x 16384.
    add("rgba.png", UniformPngBytes(11585, 11585, 8, 6), 0x40000, "11585 x 11585 texels, too large to read");
    add("padded.png", UniformPngBytes(8193, 8193, 8, 6), kBackground, "8193 x 8193 texels, too large to read");
    // 22 KB of 16384 x 10922 1-bit grey as a terrain's picture: its map.
    add("terrain.png", UniformPngBytes(16384, 10922, 1, 0), kTerrainPicture, nullptr);
    for (size_t i = 0; i < loads.size(); ++i) loads[i].file = names[i].c_str();
    LoadRuns runs;
    ASSERT_NO_FATAL_FAILURE(RunLoads(scratch, loads, runs));
    if (kPeakCounted && runs.peaks[0] > 0) {
        EXPECT_LT(runs.peaks[1] - runs.peaks[0], int64_t{640} << 20);
    }
    for (const HostilePicture& p : loads) {
        const std::string expected = p.reason ? std::string(kWarning) + "VRTextureManager : Unsupported format: ../" +
                                                    p.file + " (" + p.reason + ")"
                                     : p.flags == kTerrainPicture ? "map 1024\n"
                                                                  : "";
        EXPECT_EQ(WhileLoading(runs.output, p), expected) << p.flags;
    }
}

namespace {

// A run-length Radiance picture of one colour: a few hundred bytes a row.
std::string UniformRgbeBytes(int width, int height) {
    std::vector<uint8_t> row;
    for (int i = 0; i < width; ++i) row.insert(row.end(), {100, 110, 120, 129});
    const std::string scanline = RgbeRleScanline(row);
    std::string bytes = RgbeHeaderBytes(width, height);
    bytes.reserve(bytes.size() + scanline.size() * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) bytes += scanline;
    return bytes;
}

// A texture a web script loads from its downloads, with the creation flags
// and texture quality (0: as it is) it asks for, and the reason of the
// warning it gets (null: it loads, and its width is printed).
struct WebLoad {
    std::string file;
    int32_t flags;
    int32_t quality;
    const char* reason;
};

}  // namespace

// A web script's pictures that the GL would copy many times over: as cube
// maps (six faces of the picture's size, whatever the picture holds; none
// of a picture that is not square, which is refused), as
// float textures (Radiance pictures, six of them for a cube) and compressed
// by the GL at the upload. Each load ends and costs the program no more than
// any picture may (640 MB over a run that loads nothing), and the good
// picture after it loads; pictures past the limits are refused once each,
// named as the script named them, with their size, and the others load.
TEST(TextureScriptProgram, PicturesCostWhatTheGlMakesOfThem) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    HttpTestServer server;
    const std::map<std::string, std::string> files = {
        {"good.png", PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80))},
        {"cube.png", UniformPngBytes(7680, 7680, 8, 2)},  // 172 KB of RGB
        {"face.png", UniformPngBytes(1024, 1024, 8, 2)},
        {"wide.png", UniformPngBytes(3900, 2000, 8, 2)},
        {"wide.hdr", UniformRgbeBytes(8192, 4096)},  // 2.1 MB
        {"past.hdr", UniformRgbeBytes(8192, 5400)},
        {"small.hdr", UniformRgbeBytes(64, 32)},
        {"quality.png", UniformPngBytes(7168, 7168, 8, 2)},
        {"compressed.png", UniformPngBytes(2048, 2048, 8, 2)},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        server.Serve("/web/" + name, bytes);
        names.push_back(name);
    }
    for (int face = 0; face < 6; ++face) {
        for (const auto& [cube, width, height] : {std::tuple<std::string, int, int>{"HDRCsky", 2720, 2720},
                                                  {"HDRCroom", 16, 16}, {"HDRCwide", 4000, 900}}) {
            const std::string name = cube + std::to_string(face) + ".hdr";
            server.Serve("/web/" + name, UniformRgbeBytes(width, height));
            names.push_back(name);
        }
    }
    const char* const kTooLarge = "7680 x 7680 texels, too large to read";
    const std::vector<WebLoad> loads = {
        {"cube.png", 0x2000, 0, kTooLarge},
        {"cube.png", 0x2000 | 0x40000, 0, kTooLarge},
        {"cube.png", 0x2000 | 0x400, 0, kTooLarge},
        // Six faces of DXT5 blocks (a byte a texel) fit beside the picture.
        {"cube.png", 0x2000 | 0x800, 0, nullptr},
        {"face.png", 0x2000, 0, nullptr},
        {"wide.png", 0x2000, 0, "3900 x 2000 texels, a cube map's faces are square"},
        {"wide.hdr", 0, 0, "8192 x 4096 texels, too large to read"},
        {"past.hdr", 0, 0, "8192 x 5400 texels, too large to read"},
        {"small.hdr", 0, 0, nullptr},
        {"HDRCsky0.hdr", 0, 0, "2720 x 2720 texels, too large to read as six faces"},
        {"HDRCroom0.hdr", 0, 0, nullptr},
        {"HDRCwide0.hdr", 0, 0, "4000 x 900 texels, a cube map's faces are square"},
        {"quality.png", 0x40000, 1, nullptr},
        {"compressed.png", 0, 1, nullptr},
    };
    int64_t peaks[2] = {-1, -1};
    std::string output;
    for (int run = 0; run < 2; ++run) {
        // The script downloads every file, then loads the pictures (none
        // in the first run), each followed by the good one.
        MethodScript s("ONINIT");
        s.Print("BEGIN\n");
        for (size_t i = 0; run == 1 && i < loads.size(); ++i) {
            const WebLoad& l = loads[i];
            const std::string label = std::to_string(i) + " " + l.file;
            s.Print((label + "\n").c_str());
            if (l.quality) s.Global("SceneSetParam", {VInt(64), VInt(l.quality)});
            const Opnd t = l.flags ? s.New("CVMTEXTURE", {VStr(l.file.c_str()), VInt(l.flags)})
                                   : s.New("CVMTEXTURE", {VStr(l.file.c_str())});
            if (!l.reason) {
                s.Print("width ");
                s.Record(s.Call(t, "WIDTH", {}));
                s.Call(t, "FREE", {});
            }
            s.Print(("after " + label + " ").c_str());
            s.Record(s.Call(s.New("CVMTEXTURE", {VStr("good.png")}), "WIDTH", {}));
        }
        s.Print("DONE\n");
        s.Then("ONDOWNLOAD");
        for (const std::string& name : names) s.Global("FILEDOWNLOAD", {VStr(name.c_str())});
        const std::vector<uint8_t> bytes = s.File();
        const std::string script = "/web/script" + std::to_string(run) + ".bin";
        server.Serve(script, std::string(bytes.begin(), bytes.end()));
        QemProcess qem(QEM_PROGRAM, {server.Url(script), "-w", "160", "-h", "120"},
                       scratch.Make("out" + std::to_string(run) + ".txt"), {{"TMPDIR", scratch.Make("tmp/")}});
        ASSERT_TRUE(qem.WaitFor("BEGIN\n", std::chrono::seconds(120))) << qem.Output() << qem.Errors();
        for (size_t i = 0; run == 1 && i < loads.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::string label = std::to_string(i) + " " + loads[i].file;
            ASSERT_TRUE(qem.WaitFor("after " + label + " 16\n", kLoadTime)) << qem.Output() << qem.Errors();
            std::cout << label << " " << loads[i].flags << ": "
                      << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s\n";
        }
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(60))) << qem.Output() << qem.Errors();
        peaks[run] = PeakBytesOf(qem.Pid());
        output = AfterBegin(qem.Output(), "DONE\n");
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
    }
    std::cout << "peak " << peaks[0] / (1 << 20) << " MB idle, " << peaks[1] / (1 << 20) << " MB loading\n";
    if (kPeakCounted && peaks[0] > 0) {
        EXPECT_LT(peaks[1] - peaks[0], int64_t{640} << 20);
    }
    const std::map<std::string, int> widths = {{"cube.png", 7680},    {"face.png", 1024},    {"small.hdr", 64},
                                               {"HDRCroom0.hdr", 16}, {"quality.png", 7168}, {"compressed.png", 2048}};
    std::string expected;
    for (size_t i = 0; i < loads.size(); ++i) {
        const WebLoad& l = loads[i];
        const std::string label = std::to_string(i) + " " + l.file;
        std::string name = l.file;
        // A cube's faces are asked for by their upper-case extension.
        if (name.rfind("HDRC", 0) == 0) name = name.substr(0, name.size() - 4) + ".HDR";
        expected += label + "\n" +
                    (l.reason ? std::string(kWarning) + "VRTextureManager : Unsupported format: " + name + " (" +
                                    l.reason + ")"
                              : "width " + std::to_string(widths.at(l.file)) + "\n") +
                    "after " + label + " 16\n";
    }
    EXPECT_EQ(output, expected);
}

namespace {

constexpr int32_t kTexture2D = 0x0DE1, kRgb = 0x1907, kUnsignedByte = 0x1401, kColourBufferBit = 0x4000;

// Three texels whose colours DXT1 blocks hold exactly (red and blue of 5
// bits, green of 6): every level of a picture of one of them, compressed or
// not, is of that colour. As text they print as letters.
const std::string kRed = "RAB", kGreen = "BQR", kCopied = "ZYJ";

// Level `level` of the texture bound on GL_TEXTURE_2D, of side x side
// texels, as the script reads it.
Opnd TextureLevel(MethodScript& s, int level, int side) {
    return s.Global("glGetTexImage",
                    {VInt(kTexture2D), VInt(level), VInt(kRgb), VInt(kUnsignedByte), VInt(side), VInt(side)});
}

std::string Repeated(const std::string& texel, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += texel;
    return out;
}

}  // namespace

// A texture's levels follow writes of its level 0, at either quality: a
// script's glTexSubImage2D and a p-buffer's copy reach level 1 and the last
// level of a 64 x 64 picture, with and without the flag that keeps its
// size; on a GL that cannot read a level back part of itself as well. Where
// the GL compresses at the upload, a 64 x 64 write into a 7168 x 7168
// picture reaches level 6 where it fell and nowhere else, and an 8000 x
// 8000 picture on that other GL loads with levels of its colour; both runs
// cost the program no more than any picture may (640 MB over a run that
// loads nothing).
TEST(TextureScriptProgram, LevelsFollowWritesOfLevelZero) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    for (const char* name : {"red.png", "kept.png"}) WriteFile(scratch.Make(name), UniformPngBytes(64, 64, 8, 2, kRed));
    WriteFile(scratch.Make("large.png"), UniformPngBytes(7168, 7168, 8, 2, kRed));
    WriteFile(scratch.Make("larger.png"), UniformPngBytes(8000, 8000, 8, 2, kRed));
    // A GL of version 4.4 without the extension has no glGetTextureSubImage.
    const std::map<std::string, std::string> withoutReader = {
        {"MESA_GL_VERSION_OVERRIDE", "4.4COMPAT"}, {"MESA_EXTENSION_OVERRIDE", "-GL_ARB_get_texture_sub_image"}};
    const struct {
        const char* label;
        int32_t quality;  // 0: loads nothing
        bool reader;
        const char* large;
    } runs[] = {
        {"idle", 0, true, nullptr},
        {"quality 1", 1, true, "large.png"},
        {"quality 1 without the level reader", 1, false, "larger.png"},
        {"quality 2", 2, true, nullptr},
    };
    int64_t idle = -1;
    for (auto run : runs) {
        SCOPED_TRACE(run.label);
        // The large pictures are there for their cost, which the
        // sanitizers' builds do not count (and take long to load).
        if (!kPeakCounted) run.large = nullptr;
        MethodScript s("ONINIT");
        s.Print("BEGIN\n");
        if (run.quality) {
            s.Global("SceneSetParam", {VInt(64), VInt(run.quality)});
            const std::string green = Repeated(kGreen, 64 * 64);
            for (const auto& picture : {std::pair<std::string, int32_t>{"red.png", 0}, {"kept.png", 0x40000}}) {
                const std::string& name = picture.first;
                const Opnd t = s.New("CVMTEXTURE", {VStr(("../" + name).c_str()), VInt(picture.second)});
                auto show = [&](const std::string& label) {
                    s.Global("SETACTIVETEXTURE", {t});
                    s.Print((name + " " + label + " 1 ").c_str());
                    s.Record(TextureLevel(s, 1, 32));
                    s.Print((name + " " + label + " 6 ").c_str());
                    s.Record(TextureLevel(s, 6, 1));
                };
                show("loaded");
                s.Global("glTexSubImage2D", {VInt(kTexture2D), VInt(0), VInt(0), VInt(0), VInt(64), VInt(64),
                                             VInt(kRgb), VInt(kUnsignedByte), VStr(green.c_str())});
                show("written");
                const Opnd pbuffer = s.New("CVMPBUFFER", {VInt(64), VInt(64), VInt(8), VInt(24)});
                s.Call(pbuffer, "START", {});
                s.Global("glClearColor", {VReal(90 / 255.0f), VReal(89 / 255.0f), VReal(74 / 255.0f)});
                s.Global("glClear", {VInt(kColourBufferBit)});
                s.Call(pbuffer, "COPYTOTEXTURE", {t});
                s.Call(pbuffer, "STOP", {});
                show("copied");
            }
        }
        if (run.large) {
            s.Print("large\n");
            const Opnd t = s.New("CVMTEXTURE", {VStr((std::string("../") + run.large).c_str()), VInt(0x40000)});
            s.Global("SETACTIVETEXTURE", {t});
            s.Print("loaded\n");
            if (run.reader) {
                // 64 x 64 texels at (1024, 2048): texel (16, 32) of level 6.
                s.Global("glTexSubImage2D", {VInt(kTexture2D), VInt(0), VInt(1024), VInt(2048), VInt(64), VInt(64),
                                             VInt(kRgb), VInt(kUnsignedByte), VStr(Repeated(kGreen, 64 * 64).c_str())});
                s.Print("level 6 ");
                s.Record(TextureLevel(s, 6, 112));
            } else {
                s.Print("level 6 ");
                s.Record(TextureLevel(s, 6, 125));
                s.Print("level 12 ");
                s.Record(TextureLevel(s, 12, 1));
            }
        }
        s.Print("DONE\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string path =
            scratch.Make("levels" + std::to_string(run.quality) + (run.reader ? "" : "-") + ".bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        std::map<std::string, std::string> environment;
        if (!run.reader) environment = withoutReader;
        environment["TMPDIR"] = scratch.Path();
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", environment);
        ASSERT_TRUE(qem.WaitFor("BEGIN\n", std::chrono::seconds(120))) << qem.Output() << qem.Errors();
        if (run.large) {
            ASSERT_TRUE(qem.WaitFor("large\n", kLoadTime)) << qem.Output() << qem.Errors();
            auto start = std::chrono::steady_clock::now();
            auto seconds = [&start] {
                const auto now = std::chrono::steady_clock::now();
                const double taken = std::chrono::duration<double>(now - start).count();
                start = now;
                return taken;
            };
            ASSERT_TRUE(qem.WaitFor("loaded\n", kLoadTime)) << qem.Output() << qem.Errors();
            std::cout << run.large << " loaded in " << seconds() << " s\n";
            ASSERT_TRUE(qem.WaitFor("DONE\n", kLoadTime)) << qem.Output() << qem.Errors();
            std::cout << "written and read in " << seconds() << " s\n";
        }
        ASSERT_TRUE(qem.WaitFor("DONE\n", std::chrono::seconds(60))) << qem.Output() << qem.Errors();
        const int64_t peak = PeakBytesOf(qem.Pid());
        const std::string output = AfterBegin(qem.Output(), "DONE\n");
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
        if (!run.quality) {
            idle = peak;
            continue;
        }
        std::cout << "peak " << (peak - idle) / (1 << 20) << " MB over the idle run's\n";
        if (kPeakCounted && idle > 0 && run.large) {
            EXPECT_LT(peak - idle, int64_t{640} << 20);
        }

        std::string expected;
        for (const std::string& name : {std::string("red.png"), std::string("kept.png")})
            for (const auto& [label, texel] : {std::pair<std::string, std::string>{"loaded", kRed}, {"written", kGreen},
                                               {"copied", kCopied}})
                expected += name + " " + label + " 1 " + Repeated(texel, 32 * 32) + "\n" + name + " " + label +
                            " 6 " + texel + "\n";
        if (run.large && run.reader) {
            std::string level = Repeated(kRed, 112 * 112);
            level.replace((32 * 112 + 16) * 3, 3, kGreen);
            expected += "large\nloaded\nlevel 6 " + level + "\n";
        } else if (run.large) {
            expected += "large\nloaded\nlevel 6 " + Repeated(kRed, 125 * 125) + "\nlevel 12 " + kRed + "\n";
        }
        EXPECT_TRUE(output == expected) << output.substr(0, 2000);
    }
}

namespace {

constexpr int32_t kRgba = 0x1908, kCompile = 0x1300, kCompileAndExecute = 0x1301;

// Colours of no zero byte that the textures of qualities 1 and 2 hold
// exactly (DXT1 blocks: 5 bits of red and blue, 6 of green), and those of
// quality 0 (5 bits each).
const std::string kRose = "RQB", kSky = "BYs", kRose0 = "RJB", kSky0 = "B!s";
const std::string& Rose(const char* quality) { return *quality == '0' ? kRose0 : kRose; }
const std::string& Sky(const char* quality) { return *quality == '0' ? kSky0 : kSky; }

// glTexSubImage2D of side x side texels of `texel` at (x, y) of level 0 of
// what GL_TEXTURE_2D has bound.
void WriteTexels(MethodScript& s, int32_t x, int32_t y, int32_t side, const std::string& texel) {
    s.Global("glTexSubImage2D", {VInt(kTexture2D), VInt(0), VInt(x), VInt(y), VInt(side), VInt(side),
                                 VInt(texel.size() == 4 ? kRgba : kRgb), VInt(kUnsignedByte),
                                 VStr(Repeated(texel, static_cast<size_t>(side) * side).c_str())});
}

// A side x side level of `texel` with a corner x corner square of `corner`
// at its first texel.
std::string LevelWithCorner(int side, int corner, const std::string& texel, const std::string& cornerTexel) {
    std::string level;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) level += x < corner && y < corner ? cornerTexel : texel;
    return level;
}

}  // namespace

// The engine's texture work is its own whatever a script left open or
// bound: a display list compiled (GL_COMPILE or GL_COMPILE_AND_EXECUTE),
// another texture of the picture's size bound. A write of level 0 in a list
// reaches the levels the engine makes (under TextureQuality 1) when the
// list is called; a picture loaded and bound in a list reads its colour at
// levels 0 and 1 once the list ends, at every quality, and the texture
// bound beside it keeps its own; a model whose texture gets half-size
// copies loads in a list; writes of 4 x 4 texels in lists of either mode
// reach pictures of several sides past 64 rows. The same on a GL that only
// binds. 60 writes in one list of a 2048 x 2048 picture compiled and run
// reach its level 1, and cost what they cost without the list (nothing of
// the engine's work lands in it).
// The sanitizer build sees any write past the engine's buffers.
TEST(TextureScriptProgram, TheEnginesTextureWorkIsItsOwnInsideDisplayLists) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    WriteFile(scratch.Make("written.png"), UniformPngBytes(128, 128, 8, 2, kRose));
    for (const char* q : {"0", "1", "2"}) {
        WriteFile(scratch.Make(std::string("bound") + q + ".png"), UniformPngBytes(128, 128, 8, 2, Rose(q)));
        WriteFile(scratch.Make(std::string("loaded") + q + ".png"), UniformPngBytes(128, 128, 8, 2, Sky(q)));
    }
    WriteFile(scratch.Make("large.png"), UniformPngBytes(1024, 1024, 8, 2, kRose));
    for (const char* q : {"1", "2"}) {
        WriteFile(scratch.Make(std::string("small") + q + ".png"), UniformPngBytes(128, 128, 8, 2, kSky));
        WriteFile(scratch.Make(std::string("model") + q + ".wrl"),
                  std::string("Shape { appearance Appearance { material Material { } texture ImageTexture { url "
                              "\"../small") + q + ".png\" } } geometry IndexedFaceSet { coord Coordinate { point "
                              "[ 0 0 0, 1 0 0, 0 1 0 ] } coordIndex [ 0 1 2 -1 ] } }\n");
    }
    const struct {
        int32_t w, h;
        std::string texel;
    } shapes[] = {{100, 70, kRose}, {64, 130, kSky + "A"}, {300, 67, kRose}, {65, 65, kSky + "A"}};
    for (const auto& shape : shapes)
        WriteFile(scratch.Make(std::to_string(shape.w) + "x" + std::to_string(shape.h) + ".png"),
                  UniformPngBytes(shape.w, shape.h, 8, shape.texel.size() == 4 ? 6 : 2, shape.texel));
    WriteFile(scratch.Make("costly.png"), UniformPngBytes(2048, 2048, 8, 2, kRose));
    // A GL of version 4.4 whose extensions do not name its direct-state calls.
    const std::map<std::string, std::string> bindings = {
        {"MESA_GL_VERSION_OVERRIDE", "4.4COMPAT"}, {"MESA_EXTENSION_OVERRIDE", "-GL_ARB_get_texture_sub_image"}};
    // The run through bindings is the measure of the other's cost: the
    // same but for the 60 writes (which the sanitizers' builds, whose
    // memory is not counted, leave out).
    const struct {
        const char* label;
        bool byName, cost;
    } runs[] = {
        {"through bindings", false, false},
        {"by name", true, kPeakCounted},
    };
    int64_t without = -1;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.label);
        MethodScript s("ONINIT");
        s.Print("BEGIN\n");
        const Opnd lists = s.Global("glGenLists", {VInt(2)});
        const Opnd other = s.Plus(lists, 1);
        auto show = [&](const std::string& label, int level, int side) {
            s.Print((label + " ").c_str());
            s.Record(TextureLevel(s, level, side));
        };
        {
            // A write of level 0 in a list, shown before and after a call.
            s.Global("SceneSetParam", {VInt(64), VInt(1)});
            const Opnd written = s.New("CVMTEXTURE", {VStr("../written.png"), VInt(0x40000)});
            s.Global("SETACTIVETEXTURE", {written});
            s.Global("glNewList", {lists, VInt(kCompile)});
            WriteTexels(s, 0, 0, 64, kSky);
            s.Global("glEndList");
            show("before the call: 1", 1, 64);
            s.Global("glCallList", {lists});
            show("called: 0", 0, 128);
            show("called: 1", 1, 64);
            // A picture loaded in a list beside a bound one of its size.
            for (const char* q : {"0", "1", "2"}) {
                s.Global("SceneSetParam", {VInt(64), VInt(std::atoi(q))});
                const Opnd bound = s.New("CVMTEXTURE", {VStr((std::string("../bound") + q + ".png").c_str()),
                                                        VInt(0x40000)});
                s.Global("SETACTIVETEXTURE", {bound});
                s.Global("glNewList", {other, VInt(kCompile)});
                const Opnd loaded = s.New("CVMTEXTURE", {VStr((std::string("../loaded") + q + ".png").c_str()),
                                                         VInt(0x40000)});
                s.Global("SETACTIVETEXTURE", {loaded});
                s.Global("glEndList");
                s.Global("SETACTIVETEXTURE", {loaded});
                show(std::string("quality ") + q + " loaded: 0", 0, 128);
                show(std::string("quality ") + q + " loaded: 1", 1, 64);
                s.Global("SETACTIVETEXTURE", {bound});
                show(std::string("quality ") + q + " bound: 1", 1, 64);
            }
            // A model whose texture gets half-size copies from the card,
            // loaded in a list with a larger texture bound.
            const Opnd large = s.New("CVMTEXTURE", {VStr("../large.png"), VInt(0x40000)});
            for (const char* q : {"2", "1"}) {
                s.Global("SceneSetParam", {VInt(64), VInt(std::atoi(q))});
                const Opnd small = s.New("CVMTEXTURE", {VStr((std::string("../small") + q + ".png").c_str()),
                                                        VInt(0x40000)});
                s.Global("SETACTIVETEXTURE", {small});
                s.Global("SETACTIVETEXTURE", {large});
                s.Global("glNewList", {other, VInt(kCompile)});
                s.New("CVMMESH", {VStr((std::string("../model") + q + ".wrl").c_str()), VInt(0x1)});
                s.Global("glEndList");
                s.Print((std::string("model at quality ") + q + "\n").c_str());
            }
            // Writes of 4 x 4 texels in lists of either mode.
            s.Global("SceneSetParam", {VInt(64), VInt(1)});
            for (const auto& shape : shapes) {
                const std::string name = std::to_string(shape.w) + "x" + std::to_string(shape.h) + ".png";
                const Opnd t = s.New("CVMTEXTURE", {VStr(("../" + name).c_str()), VInt(0x40000)});
                s.Global("SETACTIVETEXTURE", {t});
                for (const int32_t mode : {kCompile, kCompileAndExecute}) {
                    s.Global("glNewList", {other, VInt(mode)});
                    WriteTexels(s, shape.w - 4, shape.h - 4, 4, shape.texel);
                    s.Global("glEndList");
                    s.Global("glCallList", {other});
                }
                s.Print((name + " written\n").c_str());
            }
        }
        // A picture of its own, loaded either way.
        s.Print("cost\n");
        const Opnd costly = s.New("CVMTEXTURE", {VStr("../costly.png"), VInt(0x40000)});
        s.Global("SETACTIVETEXTURE", {costly});
        if (run.cost) {
            s.Global("glNewList", {other, VInt(kCompileAndExecute)});
            for (int i = 0; i < 60; ++i) WriteTexels(s, 32 * i, 0, 4, kSky);
            s.Global("glEndList");
            // The first row of level 1.
            s.Print("costly: 1 ");
            s.Record(s.Left(TextureLevel(s, 1, 1024), VInt(1024 * 3)));
        }
        s.Print("DONE\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string path = scratch.Make(std::string("lists-") + (run.byName ? "name" : "bindings") + ".bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        std::map<std::string, std::string> environment;
        if (!run.byName) environment = bindings;
        environment["TMPDIR"] = scratch.Path();
        environment["MALLOC_CHECK_"] = "3";
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", environment);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(qem.WaitFor("DONE\n", kLoadTime)) << qem.Output() << qem.Errors();
        std::cout << run.label << ": " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                  << " s\n";
        const int64_t peak = PeakBytesOf(qem.Pid());
        const std::string output = AfterBegin(qem.Output(), "DONE\n");
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(std::chrono::seconds(60)), 0) << qem.Errors();
        if (!run.cost) without = peak;
        if (run.cost && without > 0) {
            std::cout << "peak " << (peak - without) / (1 << 20) << " MB over the run without the writes\n";
            // What the GL would have recorded of the engine's work is some
            // 2 MB a write.
            EXPECT_LT(peak - without, int64_t{96} << 20);
        }
        std::string expected = "before the call: 1 " + Repeated(kRose, 64 * 64) + "\ncalled: 0 " +
                               LevelWithCorner(128, 64, kRose, kSky) + "\ncalled: 1 " +
                               LevelWithCorner(64, 32, kRose, kSky) + "\n";
        for (const char* q : {"0", "1", "2"})
            expected += std::string("quality ") + q + " loaded: 0 " + Repeated(Sky(q), 128 * 128) + "\nquality " + q +
                        " loaded: 1 " + Repeated(Sky(q), 64 * 64) + "\nquality " + q + " bound: 1 " +
                        Repeated(Rose(q), 64 * 64) + "\n";
        expected += "model at quality 2\nmodel at quality 1\n";
        for (const auto& shape : shapes)
            expected += std::to_string(shape.w) + "x" + std::to_string(shape.h) + ".png written\n";
        expected += "cost\n";
        if (run.cost) {
            std::string row = Repeated(kRose, 1024);
            for (int i = 0; i < 60; ++i) row.replace(static_cast<size_t>(16 * i) * 3, 6, kSky + kSky);
            expected += "costly: 1 " + row + "\n";
        }
        const size_t differs = std::mismatch(output.begin(), output.end(), expected.begin(), expected.end()).first -
                               output.begin();
        EXPECT_TRUE(output == expected) << "from " << differs << ": " << output.substr(differs > 200 ? differs - 200 : 0, 400);
    }
}

// Following what a script's display lists write costs what their runs cost
// the GL, when the lists are costly to follow (support/CostlyListScripts.h):
// units and pushes past the GL's (a web script), a glCallLists of 33 MB in
// a list, a texture written through each of 192 units, 20,000 units named
// in one list. Each call takes a moment and its script little memory over
// one that makes none (256 MB at most); the texture written through every
// unit is remade once, as fast as when written through one, and its level
// 1 follows both. A script that leaves a unit past the GL's texture
// coordinates active ends well.
TEST(TextureScriptProgram, FollowingWhatListsWriteCostsWhatTheirRunsCost) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    HttpTestServer server;
    for (const auto& [name, bytes] : CostlyListPictures()) {
        WriteFile(scratch.Make(name), bytes);
        server.Serve("/web/" + name, bytes);
    }
    const struct {
        const char* label;
        CostlyLists lists;
        bool web;
    } rows[] = {
        {"nothing", CostlyLists::kNothing, false},
        {"8000 units and pushes", CostlyLists::kUnitsAndPushes, true},
        {"33 MB glCallLists in a list", CostlyLists::kCallLists33Mb, false},
        {"a texture written through 192 units", CostlyLists::kUnits192, false},
        {"20,000 units", CostlyLists::kUnits20000, false},
    };
    int64_t idle = -1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::vector<uint8_t> bytes = CostlyListScript(row.lists, row.web);
        const std::string file = std::string("costly-") + std::to_string(&row - rows) + ".bin";
        std::string script = scratch.Make(file);
        if (row.web) {
            server.Serve("/web/" + file, std::string(bytes.begin(), bytes.end()));
            script = server.Url("/web/" + file);
        } else {
            WriteFile(script, std::string(bytes.begin(), bytes.end()));
        }
        // Local files are named from the download cache, in the folder.
        QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, scratch.Make(file + ".out"),
                       {{"TMPDIR", row.web ? scratch.Make("tmp/") : scratch.Path()}});
        ASSERT_TRUE(qem.WaitFor("DONE\n", kLoadTime)) << qem.Output() << qem.Errors();
        const int64_t peak = PeakBytesOf(qem.Pid());
        const std::string output = AfterBegin(qem.Output(), "DONE\n");
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(kEndTime), 0) << qem.Errors();
        const std::vector<int> ms = CostlyListMilliseconds(output);
        std::cout << row.label << ":";
        for (const int m : ms) std::cout << " " << m << " ms";
        std::cout << ", peak " << peak / (1 << 20) << " MB\n";
        if (row.lists == CostlyLists::kNothing) {
            idle = peak;
            continue;
        }
        // Before, these took 12 to 44 s (the texture written through every
        // unit: 192 times as long as through one) and up to 2.9 GB.
        ASSERT_FALSE(ms.empty()) << output;
        for (const int m : ms) EXPECT_LT(m, 10000);
        if (kPeakCounted && idle > 0) {
            EXPECT_LT(peak - idle, int64_t{256} << 20);
        }
        if (row.lists == CostlyLists::kUnits192) {
            ASSERT_EQ(ms.size(), 2u);
            EXPECT_LT(ms[1], 4 * ms[0] + 1000);
            EXPECT_NE(output.find("level 1 " + Repeated(kCostlyWritten, 64) + "\n"), std::string::npos) << output;
        }
    }
}

// A SIGTERM while pictures load ends the program: the wait for the decoder
// ends at once, and the decoder with it, pictures loaded whole alike. A
// program killed (SIGKILL) ends nothing itself, yet its decoder ends with
// it at once.
TEST(TextureScriptProgram, TheProgramEndsWhilePicturesLoadAndItsDecoderWithIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const struct {
        const char* name;
        std::string bytes;
        int signal;
        int32_t flags = 0;
    } cases[] = {
        {"bits.png", UniformPngBytes(16384, 6500, 1, 0), SIGTERM},
        {"scans.jpg", ArithmeticProgressiveJpeg(16384, 15360, 500), SIGTERM},
        {"text.png", PngWithTextChunks(500, size_t{2} << 20), SIGTERM},
        {"planes.tif", PlanarTiff(8192, 8192), SIGTERM},
        {"bits.png", UniformPngBytes(16384, 6500, 1, 0), SIGKILL},
        {"directories.tif", OverlappingDirectoriesBigTiff(size_t{8} << 20, 4096), SIGTERM, 0x40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + strsignal(c.signal));
        ScratchFolder scratch;
        // Copies of the picture, each loaded anew: one is loading whenever
        // the signal comes, when its load takes long.
        std::vector<std::string> names;
        for (char copy = '0'; copy <= '9'; ++copy) names.push_back(copy + std::string(c.name));
        std::vector<HostilePicture> copies;
        for (const std::string& name : names) {
            copies.push_back({name.c_str(), c.bytes, nullptr, c.flags});
            WriteFile(scratch.Make(name), c.bytes);
        }
        WriteFile(scratch.Make("good.png"), PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
        const std::vector<uint8_t> bytes = LoadingScript(copies);
        const std::string path = scratch.Make("signal.bin");
        WriteFile(path, std::string(bytes.begin(), bytes.end()));
        QemProcess qem(QEM_PROGRAM, {path, "-w", "160", "-h", "120"}, path + ".out", {{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem.WaitFor(std::string("0") + c.name + "\n", std::chrono::seconds(60)))
            << qem.Output() << qem.Errors();
        pid_t decoder = -1;
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             decoder < 0 && std::chrono::steady_clock::now() < until;) {
            const std::vector<pid_t> decoders = ChildProcesses(qem.Pid(), "QemImageDecoder");
            if (decoders.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            else decoder = decoders[0];
        }
        ASSERT_GT(decoder, 0) << qem.Output() << qem.Errors();
        // Two seconds into the loads.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto signalled = std::chrono::steady_clock::now();
        qem.Signal(c.signal);
        EXPECT_EQ(qem.WaitExit(kEndTime), c.signal == SIGTERM ? 0 : 128 + SIGKILL) << qem.Output() << qem.Errors();
        const std::chrono::duration<double> ended = std::chrono::steady_clock::now() - signalled;
        std::cout << c.name << ": ended " << ended.count() << " s after " << strsignal(c.signal) << "\n";
        if (!EndsWithin(decoder, kEndTime)) {
            ADD_FAILURE() << "the decoder outlived the program";
            kill(decoder, SIGKILL);
        }
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
