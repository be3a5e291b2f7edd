// The program loading picture files as textures (the files lie beside the
// download cache, which the program empties when it takes it):
//  - 8 different RGB pictures of each kind (PNG, JPEG, TIFF), 1024 x 1024
//    (the texture's own size) and 1000 x 700 (scaled to 1024 x 1024, or
//    kept at its size with the keep-size flag 0x40000), loaded one after
//    the other in OnInit, without flags and with the keep-size flag, the
//    1000 x 700 ones also in a corner (0x400) and the 1024 x 1024 ones as
//    cube maps (0x2000); and of 4096 x 4096 as a terrain's picture: the
//    time a texture takes, from the file to the texture record and its
//    upload, and the program's peak memory; the best of 3 runs (with
//    another build's program, of 5, its runs and this one's taking turns);
//  - the pictures a hostile site serves as textures (a 140-byte JPEG of
//    10000 x 10000 without scan data, a 13 KB 1-bit PNG of 16384 x 6500, an
//    88 KB deflate TIFF of 6000 x 5000, a 7 KB progressive JPEG of 5000 x
//    5000, a 5 KB arithmetic-coded progressive JPEG of 16384 x 15360 in 500
//    scans, a 1 MB PNG of 126 text chunks that inflate to 1 GB before its
//    16 x 16 picture, a 16 KB TIFF of 8192 x 8192 16-bit RGBA texels in
//    planes, a 6 KB TIFF of 16 x 16 texels in one tile of 8192 x 8192),
//    each followed by a good 16 x 16 PNG: the time of each, the program's
//    peak above a run that loads nothing and its decoder's peak, and how
//    long a SIGTERM 2 s into a load takes to end the program (the 1-bit
//    PNG, the 500-scan JPEG, a PNG of 500 text chunks, the planar TIFF);
//  - BigTIFFs of 4096 directories over the same 24 or 64 MiB of entries,
//    loaded whole (with each creation flag that keeps a picture whole, and
//    as a terrain's picture), and tiny PNGs of pictures that whole would
//    cost a gigabyte (each flag, the background, a terrain's picture), each
//    followed by a good 16 x 16 PNG: the time of each, the program's peak
//    above a run that loads nothing, and how long a SIGTERM 2 s into the
//    loads of the 64 MiB BigTIFF takes to end the program;
//  - the damaged pictures (a TIFF whose strip lies 2.75 GB past its end, a
//    PNG cut inside a chunk), then a good PNG, in OnInit and again in
//    OnError: whether and when the good texture loads, and how the program
//    ends on a SIGTERM;
//  - the decoder process: the time of a small picture's decode through the
//    plug-in when it starts the decoder and when it runs, and the decoder's
//    resident memory when idle; the time each kind of picture takes to
//    decode through the plug-in and in this process with the decoder's own
//    code, taking turns, the best of 15;
//  - with a second argument that is an image plug-in of another build, the
//    time each plug-in takes to decode one picture of each kind in this
//    process, the two taking turns, the best of 15.
//
//   bench_texture_files <qem program> [other build's qem program | QemImage.so]
//                                                 (under a display, e.g. xvfb-run -a)
//
// QEM_BENCH_ORDINARY_ONLY: the ordinary pictures alone; QEM_BENCH_WHOLE_ONLY:
// the BigTIFFs loaded whole alone.
//
// Targets: each hostile picture within 15 s and 600 MB of the idle peak,
// the SIGTERM obeyed within 2 s; each BigTIFF loaded whole within 3 s and
// 160 MB of the idle peak, the SIGTERM within 2 s; each tiny PNG of a huge
// picture loaded whole within 10 s and 640 MB of the idle peak, as a
// terrain's picture 256 MB; the good texture within 20 s of the damaged
// ones, the program ended by the SIGTERM within 2 s with exit code 0;
// ordinary pictures, plain and whole, within 1.3 times the time of the
// build before, and a terrain's picture faster.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ImageDecode.h"
#include "ProgramRun.h"
#include "platform/PluginAbi.h"
#include "scene/ImagePlugin.h"
#include "support/ChildProcesses.h"
#include "support/ImageFiles.h"
#include "support/PictureFiles.h"
#include "support/ProgramBuilder.h"

using namespace bench;
using namespace qemtest;

namespace {

constexpr int kSide = 1024;
constexpr int kFiles = 8;

// A picture with the smooth areas and edges of a photograph: gradients, a
// few rings and some noise, different for each seed.
std::vector<uint8_t> Picture(int seed, int width = kSide, int height = kSide) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t noise = 12345u + static_cast<uint32_t>(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int dx = x - 300 - seed * 40, dy = y - 500;
            const int ring = ((dx * dx + dy * dy) / 4000) % 2 ? 40 : 0;
            const int n = static_cast<int>((noise >> 16) & 15);
            uint8_t* texel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            texel[0] = static_cast<uint8_t>(std::min(255, x / 5 + ring + n));
            texel[1] = static_cast<uint8_t>(std::min(255, y / 5 + ring + n));
            texel[2] = static_cast<uint8_t>(std::min(255, (x + y) / 9 + seed * 10 + n));
        }
    return rgb;
}

// In place of creation flags: the picture loaded as a terrain's, or as the
// scene's background.
constexpr int32_t kTerrainPicture = -1;
constexpr int32_t kBackground = -2;

struct Kind {
    const char* name;
    const char* extension;
    std::string (*write)(int width, int height, int channels, const std::vector<uint8_t>& samples);
};

std::string Png(int w, int h, int c, const std::vector<uint8_t>& s) { return PngBytes(w, h, c, s); }
std::string Jpeg(int w, int h, int c, const std::vector<uint8_t>& s) { return JpegBytes(w, h, c, s); }
// The sample size given once, as some writers do: a build whose header
// check reads only an entry's own value takes these files too, so its
// numbers compare.
std::string Tiff(int w, int h, int c, const std::vector<uint8_t>& s) { return TiffBytes(w, h, c, s, true); }

const Kind kKinds[] = {{"PNG", "png", Png}, {"JPEG", "jpg", Jpeg}, {"TIFF", "tif", Tiff}};

// The milliseconds one texture of each kind took in one run, and the
// program's peak memory in MB at the end (the last entry); empty when the
// run did not finish.
std::vector<double> LoadTimes(const std::string& qem, const std::vector<std::string>& files, int32_t flags) {
    const std::vector<uint8_t> script = OnInitScript([flags](ProgramBuilder& b) {
        const int texture = b.AddGlobal();
        const int terrain = b.AddGlobal();
        if (flags == kTerrainPicture) b.CallNative("CVMTERRAIN", {}, G(terrain));
        for (const Kind& kind : kKinds) {
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "picture" + std::to_string(i) + "." + kind.extension;
                if (flags == kTerrainPicture)
                    b.CallMethod(G(terrain), "GETTEXTURESHADOW", {VStr(("../" + name).c_str())}, G(texture));
                else
                    b.CallNative("CVMTEXTURE", {VStr(("../" + name).c_str()), VInt(flags)}, G(texture));
                b.CallNative("OUTPUTLN", {VStr(name.c_str())}, None());
            }
            b.CallNative("OUTPUTLN", {VStr((std::string(kind.name) + " loaded").c_str())}, None());
        }
    });
    ProgramRun run(qem, script, [&](const std::string& work) {
        size_t at = 0;
        for (const Kind& kind : kKinds)
            for (int i = 0; i < kFiles; ++i)
                WriteFile(work + "../picture" + std::to_string(i) + "." + kind.extension, files[at++]);
    });
    std::vector<double> times;
    Clock::time_point last;
    if (!run.WaitFor("BEGIN\n", 60, last)) return times;
    for (const Kind& kind : kKinds) {
        Clock::time_point done;
        if (!run.WaitFor(std::string(kind.name) + " loaded\n", 120, done)) return {};
        times.push_back(std::chrono::duration<double, std::milli>(done - last).count() / kFiles);
        last = done;
    }
    times.push_back(PeakMb(run.Pid()));
    const std::string out = run.Output();
    const std::string loads = out.substr(std::min(out.size(), out.find("BEGIN\n")));
    if (loads.find("WARNING") != std::string::npos || loads.find("ERROR") != std::string::npos)
        std::printf("the run warned:\n%s\n", loads.c_str());
    kill(run.Pid(), SIGTERM);
    run.WaitExit(10);
    return times;
}

// The pictures of each kind at width x height, timed as textures made with
// the creation flags; with another build's program, its runs and this
// one's take turns.
void OrdinaryPictures(const std::string& qem, const std::string& other, int width, int height, int32_t flags,
                      std::vector<std::string>* kept = nullptr) {
    std::vector<std::string> files;
    for (const Kind& kind : kKinds) {
        size_t bytes = 0;
        for (int i = 0; i < kFiles; ++i) {
            files.push_back(kind.write(width, height, 3, Picture(i, width, height)));
            bytes += files.back().size();
        }
        std::printf("%s files: %d of %dx%d RGB, %.0f KB each on average\n", kind.name, kFiles, width, height,
                    bytes / 1024.0 / kFiles);
    }
    const std::vector<std::string> programs = other.empty() ? std::vector<std::string>{qem}
                                                            : std::vector<std::string>{qem, other};
    // Beside another program, more runs: the two take turns on a machine
    // whose load changes meanwhile.
    const int runs = programs.size() > 1 ? 5 : 3;
    std::vector<std::vector<double>> best(programs.size());
    for (int run = 0; run < runs; ++run)
        for (size_t p = 0; p < programs.size(); ++p) {
            const std::vector<double> times = LoadTimes(programs[p], files, flags);
            if (times.empty()) {
                std::printf("run %d of %s did not finish\n", run + 1, programs[p].c_str());
                continue;
            }
            if (best[p].empty()) best[p] = times;
            for (size_t i = 0; i < times.size(); ++i) best[p][i] = std::min(best[p][i], times[i]);
        }
    for (size_t i = 0; i + 1 < best[0].size(); ++i) {
        if (flags == kTerrainPicture)
            std::printf("%s terrain's picture of %dx%d", kKinds[i].name, width, height);
        else
            std::printf("%s texture of %dx%d, flags 0x%x", kKinds[i].name, width, height, static_cast<unsigned>(flags));
        std::printf(": %.2f ms (best of %d runs of %d)", best[0][i], runs, kFiles);
        if (programs.size() > 1 && best[1].size() == best[0].size())
            std::printf("; %.2f ms by %s (%.2f times its time)", best[1][i], other.c_str(), best[0][i] / best[1][i]);
        std::printf("\n");
    }
    if (!best[0].empty()) {
        std::printf("peak memory of the program: %.0f MB (least of %d runs)", best[0].back(), runs);
        if (programs.size() > 1 && !best[1].empty()) std::printf("; %.0f MB by the other", best[1].back());
        std::printf("\n");
    }
    if (kept) *kept = files;
}

// The peak resident memory of the program's image decoder, in MB; 0 when
// it has none.
double DecoderPeakMb(pid_t program) {
    double peak = 0;
    for (const pid_t decoder : ChildProcesses(program, "QemImageDecoder")) peak = std::max(peak, PeakMb(decoder));
    return peak;
}

// A script whose OnInit prints BEGIN, then for each file its name, loads
// it as a texture (freeing it again when `free`), loads good.png and prints
// "after <file> <its width>"; then DONE.
std::vector<uint8_t> HostileScript(const std::vector<const char*>& names, bool free) {
    ProgramBuilder b;
    b.SetGlobalCount(2);
    b.Return();
    b.Function("ONINIT", 0);
    b.CallNative("OUTPUTLN", {VStr("BEGIN")}, None());
    for (const char* name : names) {
        b.CallNative("OUTPUTLN", {VStr(name)}, None());
        b.CallNative("CVMTEXTURE", {VStr((std::string("../") + name).c_str())}, G(0));
        if (free) b.CallMethod(G(0), "FREE", {}, None());
        b.CallNative("CVMTEXTURE", {VStr("../good.png")}, G(1));
        b.CallMethod(G(1), "WIDTH", {}, G(1));
        b.CallNative("OUTPUTLN", {VStr((std::string("after ") + name + " ").c_str()), G(1)}, None());
    }
    b.CallNative("OUTPUTLN", {VStr("DONE")}, None());
    b.Return();
    return b.WriteFile();
}

void HostilePictures(const std::string& qem) {
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
    } pictures[] = {
        {"empty.jpg", JpegWithoutScanData(10000, 10000), false},
        {"bits.png", UniformPngBytes(16384, 6500, 1, 0), true},
        {"zeros.tif", DeflateTiffBytes(6000, 5000), true},
        {"progressive.jpg", CutProgressiveJpeg(5000, 5000, 7 * 1024), true},
        {"scans.jpg", ArithmeticProgressiveJpeg(16384, 15360, 500), false},
        {"text.png", PngWithTextChunks(126, (size_t{8} << 20) - 4096), true},
        {"planes.tif", PlanarTiff(8192, 8192), false},
        {"tile.tif", OneTileTiff(16, 16, 8192), false},
        {"text500.png", PngWithTextChunks(500, size_t{2} << 20), true},
    };
    const auto prepare = [&](const std::string& work) {
        for (const auto& p : pictures) WriteFile(work + "../" + p.name, p.bytes);
        WriteFile(work + "../good.png", PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
    };
    double idle = -1;
    {
        ProgramRun run(qem, HostileScript({}, false), prepare);
        Clock::time_point done;
        if (run.WaitFor("DONE\n", 60, done)) idle = PeakMb(run.Pid());
        kill(run.Pid(), SIGTERM);
        run.WaitExit(30);
    }
    for (const auto& p : pictures) {
        if (std::strcmp(p.name, "text500.png") == 0) continue;
        // Each in a program of its own, so that each peak is its own; the
        // loaded textures are freed (a freed one is not kept by the scene).
        ProgramRun run(qem, HostileScript({p.name}, p.loads), prepare);
        Clock::time_point begin, start, done;
        if (!run.WaitFor("BEGIN\n", 60, begin) || !run.WaitFor(std::string(p.name) + "\n", 60, start)) {
            std::printf("%s: the program did not start\n", p.name);
            continue;
        }
        const bool good = run.WaitFor(std::string("after ") + p.name + " 16\n", 600, done);
        std::printf("%s (%zu bytes) as a texture, then a good PNG: ", p.name, p.bytes.size());
        if (good)
            std::printf("%.3f s, peak %.0f MB above the idle program's %.0f MB, its decoder's peak %.0f MB\n",
                        std::chrono::duration<double>(done - start).count(), PeakMb(run.Pid()) - idle, idle,
                        DecoderPeakMb(run.Pid()));
        else
            std::printf("not done in 600 s\n");
        const std::string out = run.Output();
        const size_t warning = out.find("Unsupported format: ../" + std::string(p.name));
        if (warning != std::string::npos)
            std::printf("  %s\n", out.substr(warning, out.find('\n', warning) - warning).c_str());
        kill(run.Pid(), SIGTERM);
        if (run.WaitExit(60) < 0) std::printf("  a SIGTERM did not end it in 60 s\n");
    }
    for (const char* name : {"bits.png", "scans.jpg", "text500.png", "planes.tif"}) {
        // The picture and the good one, ten times: one is loading whenever
        // the signal comes, when its load takes long.
        const bool loads = std::strcmp(name, "scans.jpg") != 0 && std::strcmp(name, "planes.tif") != 0;
        ProgramRun run(qem, HostileScript(std::vector<const char*>(10, name), loads), prepare);
        Clock::time_point start;
        if (!run.WaitFor(std::string(name) + "\n", 60, start)) continue;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Clock::time_point stop = Clock::now();
        kill(run.Pid(), SIGTERM);
        const int code = run.WaitExit(120);
        if (code < 0)
            std::printf("a SIGTERM 2 s into the loads of %s did not end the program in 120 s\n", name);
        else
            std::printf("a SIGTERM 2 s into the loads of %s ended the program in %.3f s, exit code %d\n", name,
                        std::chrono::duration<double>(Clock::now() - stop).count(), code);
    }
}

// The creation flags that load a whole picture, and the terrain's picture.
constexpr int32_t kKeepSize = 0x40000;
const int32_t kWholeLoads[] = {kKeepSize, 0x400, 0x2000, 0x4000, 0x10000, 0x100, 0x1000, 0x200, 0x800, kTerrainPicture};

std::string WholeLabel(const char* file, int32_t flags) {
    char label[64];
    if (flags == kTerrainPicture)
        std::snprintf(label, sizeof label, "%s as a terrain's picture", file);
    else if (flags == kBackground)
        std::snprintf(label, sizeof label, "%s as the background", file);
    else
        std::snprintf(label, sizeof label, "%s with flags 0x%x", file, static_cast<unsigned>(flags));
    return label;
}

// A script whose OnInit prints BEGIN, then for each load its label, loads
// the file (with the flags, or as a terrain's picture), loads good.png and
// prints "after <label> <its width>"; then DONE.
std::vector<uint8_t> WholeScript(const char* file, const std::vector<int32_t>& loads) {
    ProgramBuilder b;
    b.SetGlobalCount(3);
    b.Return();
    b.Function("ONINIT", 0);
    b.CallNative("OUTPUTLN", {VStr("BEGIN")}, None());
    b.CallNative("CVMTERRAIN", {}, G(2));
    for (const int32_t flags : loads) {
        const std::string label = WholeLabel(file, flags);
        b.CallNative("OUTPUTLN", {VStr(label.c_str())}, None());
        const std::string path = std::string("../") + file;
        if (flags == kTerrainPicture)
            b.CallMethod(G(2), "GETTEXTURESHADOW", {VStr(path.c_str())}, G(0));
        else if (flags == kBackground)
            b.CallNative("LOADBACKGROUND", {VStr(path.c_str())}, None());
        else
            b.CallNative("CVMTEXTURE", {VStr(path.c_str()), VInt(flags)}, G(0));
        b.CallNative("CVMTEXTURE", {VStr("../good.png")}, G(1));
        b.CallMethod(G(1), "WIDTH", {}, G(1));
        b.CallNative("OUTPUTLN", {VStr(("after " + label + " ").c_str()), G(1)}, None());
    }
    b.CallNative("OUTPUTLN", {VStr("DONE")}, None());
    b.Return();
    return b.WriteFile();
}

// Pictures loaded whole, each in a run of its own and followed by a good
// 16 x 16 PNG: BigTIFFs of 4096 directories over the same 24 MiB of entries
// (a download of 69 KB zipped) with each creation flag that keeps a
// picture whole and as a terrain's picture; and tiny files of pictures
// that whole would cost the program a gigabyte and more: a 16 KB 1-bit PNG
// of 16384 x 8192 with each of those flags and as the background, a 0.5 MB
// RGBA PNG of 11585 x 11585 kept at its size, an RGBA PNG of 8193 x 8193 as
// the background (padded to 16384 x 16384), and a 22 KB 1-bit PNG of
// 16384 x 10922 as a terrain's picture: the time of each and the program's
// peak above a run that loads nothing. Then how long a SIGTERM 2 s into
// the loads of a BigTIFF of 64 MiB takes to end the program.
void WholePictures(const std::string& qem) {
    const auto prepare = [](const std::string& work) {
        WriteFile(work + "../big24.tif", OverlappingDirectoriesBigTiff(size_t{24} << 20, 4096));
        WriteFile(work + "../big64.tif", OverlappingDirectoriesBigTiff(size_t{64} << 20, 4096));
        WriteFile(work + "../bits.png", UniformPngBytes(16384, 8192, 1, 0));
        WriteFile(work + "../rgba.png", UniformPngBytes(11585, 11585, 8, 6));
        WriteFile(work + "../padded.png", UniformPngBytes(8193, 8193, 8, 6));
        WriteFile(work + "../map.png", UniformPngBytes(16384, 10922, 1, 0));
        WriteFile(work + "../good.png", PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80)));
    };
    double idle = -1;
    {
        ProgramRun run(qem, WholeScript("good.png", {}), prepare);
        Clock::time_point done;
        if (run.WaitFor("DONE\n", 60, done)) idle = PeakMb(run.Pid());
        kill(run.Pid(), SIGTERM);
        run.WaitExit(30);
    }
    std::vector<std::pair<const char*, int32_t>> loads;
    for (const int32_t flags : kWholeLoads) loads.emplace_back("big24.tif", flags);
    for (const int32_t flags : kWholeLoads)
        if (flags != kTerrainPicture) loads.emplace_back("bits.png", flags);
    loads.insert(loads.end(), {{"bits.png", kBackground},
                               {"rgba.png", kKeepSize},
                               {"padded.png", kBackground},
                               {"map.png", kTerrainPicture}});
    for (const auto& [file, flags] : loads) {
        const std::string label = WholeLabel(file, flags);
        ProgramRun run(qem, WholeScript(file, {flags}), prepare);
        Clock::time_point start, done;
        if (!run.WaitFor(label + "\n", 60, start)) {
            std::printf("%s: the program did not start\n", label.c_str());
            continue;
        }
        if (run.WaitFor("after " + label + " 16\n", 600, done))
            std::printf("%s, then a good PNG: %.3f s, peak %.0f MB above the idle program's %.0f MB\n", label.c_str(),
                        std::chrono::duration<double>(done - start).count(), PeakMb(run.Pid()) - idle, idle);
        else
            std::printf("%s: not done in 600 s\n", label.c_str());
        kill(run.Pid(), SIGTERM);
        if (run.WaitExit(120) < 0) std::printf("  a SIGTERM did not end it in 120 s\n");
    }
    for (const int32_t flags : {kKeepSize, kTerrainPicture}) {
        // Ten loads: one is under way whenever the signal comes.
        const std::string label = WholeLabel("big64.tif", flags);
        ProgramRun run(qem, WholeScript("big64.tif", std::vector<int32_t>(10, flags)), prepare);
        Clock::time_point start;
        if (!run.WaitFor(label + "\n", 60, start)) continue;
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Clock::time_point stop = Clock::now();
        kill(run.Pid(), SIGTERM);
        const int code = run.WaitExit(300);
        if (code < 0)
            std::printf("a SIGTERM 2 s into the loads of %s did not end the program in 300 s\n", label.c_str());
        else
            std::printf("a SIGTERM 2 s into the loads of %s ended the program in %.3f s, exit code %d\n",
                        label.c_str(), std::chrono::duration<double>(Clock::now() - stop).count(), code);
    }
}

void DamagedPictures(const std::string& qem) {
    const auto loadGood = [](ProgramBuilder& b, int texture, int width, const char* label) {
        b.CallNative("CVMTEXTURE", {VStr("../good.png")}, G(texture));
        b.CallMethod(G(texture), "WIDTH", {}, G(width));
        b.CallNative("OUTPUTLN", {VStr(label), G(width)}, None());
    };
    ProgramBuilder b;
    b.SetGlobalCount(2);
    b.Return();
    b.Function("ONINIT", 0);
    b.CallNative("OUTPUTLN", {VStr("BEGIN")}, None());
    b.CallNative("CVMTEXTURE", {VStr("../past.tif")}, G(0));
    b.CallNative("CVMTEXTURE", {VStr("../cut.png")}, G(0));
    loadGood(b, 0, 1, "good ");
    b.Return();
    b.Function("ONERROR", 0);
    loadGood(b, 0, 1, "good after an error ");
    b.Return();
    const std::vector<uint8_t> script = b.WriteFile();
    ProgramRun run(qem, script, [](const std::string& work) {
        WriteFile(work + "../past.tif", TiffStripPastEnd(2750000000u));
        WriteFile(work + "../cut.png", PngCutInChunk());
        WriteFile(work + "../good.png", PngBytes(32, 8, 3, std::vector<uint8_t>(32 * 8 * 3, 0x60)));
    });
    Clock::time_point begin, good;
    if (!run.WaitFor("BEGIN\n", 60, begin)) {
        std::printf("damaged pictures: the program did not start\n%s", run.Errors().c_str());
        return;
    }
    const bool loaded = run.WaitFor("32\n", 20, good);
    const std::string out = run.Output();
    const bool inError = out.find("good after an error") != std::string::npos;
    std::printf("damaged pictures, then a good PNG: %s", loaded ? "loaded" : "not loaded in 20 s");
    if (loaded)
        std::printf(" after %.3f s%s", std::chrono::duration<double>(good - begin).count(),
                    inError ? " (in OnError)" : " (in OnInit)");
    const Clock::time_point stop = Clock::now();
    kill(run.Pid(), SIGTERM);
    const int code = run.WaitExit(10);
    if (code < 0)
        std::printf("; a SIGTERM did not end the program in 10 s\n");
    else
        std::printf("; a SIGTERM ended the program in %.3f s, exit code %d\n",
                    std::chrono::duration<double>(Clock::now() - stop).count(), code);
}

// The decode of a build's plug-in, whatever its interface's version (the
// first had no request and no result; the second no decoder process), or
// of this build's decoder code in this process.
using DecodeV1 = uint8_t* (*)(int32_t, const uint8_t*, size_t, int32_t*, int32_t*, int32_t*);
struct PluginDecode {
    const QemImagePlugin* current = nullptr;
    DecodeV1 first = nullptr;
    bool here = false;
    uint8_t* operator()(int32_t kind, const std::string& file, int32_t* w, int32_t* h, int32_t* channels) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        if (here) {
            DecodedPicture picture;
            const auto room = [](void*, size_t n) { return static_cast<uint8_t*>(std::malloc(n)); };
            const int32_t result = DecodePicture(kind, bytes, file.size(), nullptr, room, nullptr, picture);
            *w = picture.width;
            *h = picture.height;
            *channels = picture.channels;
            if (result == QEM_IMAGE_DECODED) return picture.texels;
            std::free(picture.texels);
            return nullptr;
        }
        if (current) return current->Decode(kind, bytes, file.size(), nullptr, w, h, channels, nullptr);
        return first ? first(kind, bytes, file.size(), w, h, channels) : nullptr;
    }
};

PluginDecode OpenPlugin(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("%s\n", dlerror());
        return {};
    }
    const auto version = reinterpret_cast<QemPluginAbiVersionFunction>(dlsym(library, "qemPluginAbiVersion"));
    const auto table = reinterpret_cast<QemPluginInterfaceFunction>(dlsym(library, "qemPluginInterface"));
    if (version && table && (version() == QEM_IMAGE_PLUGIN_ABI_VERSION || version() == 2))
        return {static_cast<const QemImagePlugin*>(table()), nullptr};
    if (version && table && version() == 1) return {nullptr, *static_cast<const DecodeV1*>(table())};
    std::printf("%s is no image plug-in this benchmark knows\n", path.c_str());
    return {};
}

// Two decodes of the first picture of each kind, taking turns.
void DecodeTimes(const PluginDecode (&decodes)[2], const char* const (&names)[2],
                 const std::vector<std::string>& files) {
    const int32_t kinds[3] = {QEM_IMAGE_PNG, QEM_IMAGE_JPEG, QEM_IMAGE_TIFF};
    for (int k = 0; k < 3; ++k) {
        const std::string& file = files[static_cast<size_t>(k) * kFiles];
        double best[2] = {1e30, 1e30};
        for (int round = 0; round < 15; ++round)
            for (int p = 0; p < 2; ++p) {
                int32_t w = 0, h = 0, channels = 0;
                const Clock::time_point start = Clock::now();
                uint8_t* pixels = decodes[p](kinds[k], file, &w, &h, &channels);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!pixels) {
                    std::printf("%s: %s decoded nothing\n", kKinds[k].name, names[p]);
                    return;
                }
                std::free(pixels);
                best[p] = std::min(best[p], ms);
            }
        std::printf("%s decode of %dx%d: %.2f ms %s, %.2f ms %s (%.2f times its time)\n", kKinds[k].name, kSide,
                    kSide, best[0], names[0], best[1], names[1], best[0] / best[1]);
    }
}

// A process's resident memory now (VmRSS) and its proportional share
// (Pss, of memory it shares with others), in MB.
void ResidentMb(pid_t pid, double& rss, double& pss) {
    rss = pss = -1;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status"), rollup(folder + "/smaps_rollup");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024.0;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0) pss = std::stod(line.substr(4)) / 1024.0;
}

// This build's plug-in (beside the benchmark): its decoder's first start
// and idle memory, and its decodes against the decoder's code in this
// process; with another build's plug-in, against that one's.
void DecoderProcess(const std::string& self, const std::string& other, const std::vector<std::string>& files) {
    const PluginDecode plugin = OpenPlugin(self);
    if (!plugin.current) return;
    const std::string png = PngBytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 0x80));
    double first = 0, next = 1e30;
    for (int i = 0; i < 21; ++i) {
        int32_t w = 0, h = 0, channels = 0;
        const Clock::time_point start = Clock::now();
        uint8_t* pixels = plugin(QEM_IMAGE_PNG, png, &w, &h, &channels);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::free(pixels);
        if (i == 0) first = ms;
        else next = std::min(next, ms);
    }
    std::printf("a 16x16 PNG through the plug-in: %.2f ms starting its decoder, %.2f ms once it runs (best of 20)\n",
                first, next);
    const std::vector<pid_t> decoders = ChildProcesses(getpid(), "QemImageDecoder");
    if (decoders.size() == 1) {
        double rss = 0, pss = 0;
        ResidentMb(decoders[0], rss, pss);
        std::printf("the idle decoder: %.1f MB resident, %.1f MB its proportional share\n", rss, pss);
    }
    const PluginDecode here{nullptr, nullptr, true};
    DecodeTimes({plugin, here}, {"through the decoder", "in this process"}, files);
    if (other.empty()) return;
    const PluginDecode otherPlugin = OpenPlugin(other);
    if (!otherPlugin.current && !otherPlugin.first) return;
    const std::string otherName = "by " + other;
    DecodeTimes({plugin, otherPlugin}, {"here", otherName.c_str()}, files);
}

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!ProgramArgument(std::min(argc, 2), argv, qem)) return 2;
    const std::string second = argc > 2 ? argv[2] : "";
    const bool otherPlugin = second.size() > 3 && second.compare(second.size() - 3, 3, ".so") == 0;
    const std::string otherProgram = otherPlugin ? "" : second;
    if (std::getenv("QEM_BENCH_WHOLE_ONLY")) {
        WholePictures(qem);
        return 0;
    }
    std::vector<std::string> files;
    OrdinaryPictures(qem, otherProgram, kSide, kSide, 0, &files);
    OrdinaryPictures(qem, otherProgram, 1000, 700, 0);
    OrdinaryPictures(qem, otherProgram, kSide, kSide, kKeepSize);
    OrdinaryPictures(qem, otherProgram, 1000, 700, kKeepSize);
    OrdinaryPictures(qem, otherProgram, 1000, 700, 0x400);
    OrdinaryPictures(qem, otherProgram, kSide, kSide, 0x2000);
    OrdinaryPictures(qem, otherProgram, 4096, 4096, kTerrainPicture);
    if (std::getenv("QEM_BENCH_ORDINARY_ONLY")) return 0;
    HostilePictures(qem);
    WholePictures(qem);
    DamagedPictures(qem);
    const std::string self = argv[0];
    DecoderProcess(self.substr(0, self.rfind('/') + 1) + QEM_IMAGE_PLUGIN_FILE_NAME, otherPlugin ? second : "", files);
    return 0;
}
