// The program on the media files a script names, as an attacker would give
// them:
//  - a FIFO and a link to /dev/zero named "VRAlib.ini" in the working folder
//    when the first sound starts: the seconds until the script goes on, and
//    whether it warned;
//  - under strace, a load of each media kind (a song, an MP3 file, a video,
//    a wave file), a COLLADA document, and an MP3 file and a video whose
//    bytes are a playlist naming other files (by an absolute path and by
//    "../"): how many times each file was opened, in every process;
//  - songs written to flood the synthesizer (tests/support/MediaFiles.h),
//    and a plain one, each played 4 s once and over and over: the bytes the
//    program wrote (standard output and error), its CPU time, its peak
//    memory and the frames the script ran meanwhile, then how long a
//    SIGTERM takes to end it; and a SIGTERM 2 s into the tempo-0 song, and
//    1 s into the 16 MiB one (while the synthesizer's player still reads
//    it);
//  - files that claim more than they hold, each played 4 s over and over
//    beside a plain 4 s MP3 tone: an MP3 file whose ID3 cover is a
//    16000 x 16000 16-bit PNG, and a video whose sound track says 2 GHz;
//    and a 5 KB video whose sound (a thousand 8-bit samples in one chunk)
//    says 1 Hz beside the same video at 22,050 Hz: the program's peak
//    memory 4 s and 10 s after, and the frames the script ran in the 4 s.
//
//   bench_media_inputs <qem program>   (under a display, e.g. xvfb-run -a)
//
// QEM_BENCH_SONGS_ONLY=1: the songs alone. QEM_BENCH_CLAIMS_ONLY=1: the
// files that claim more than they hold alone.
//
// Targets: the settings file refused with a warning within 2 s; every load
// opens its file once and a playlist opens none of the files it names; a
// song writes at most 1 MB in 4 s and the program ends within 2 s of a
// SIGTERM, exit code 0, nothing left running; a file that claims more than
// it holds peaks at most 200 MB above the plain tone (the 1 Hz video, above
// the plain video).
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/ColladaDocuments.h"
#include "support/HostileMedia.h"
#include "support/MediaFiles.h"
#include "support/ProgramBuilder.h"

using namespace bench;
using namespace qemtest;

namespace {

void Sound(ProgramBuilder& b) {
    const int sound = b.AddGlobal();
    b.CallNative("CVMVRAWAV", {VStr("tone.wav"), VBool(false)}, G(sound));
}

void SettingsFile(const std::string& qem, const char* kind) {
    ProgramRun run(
        qem, OnInitScript(Sound),
        [kind](const std::string& work) {
            WriteWaveTone(work + "tone.wav", 0.5);
            if (std::string(kind) == "FIFO")
                mkfifo((work + "VRAlib.ini").c_str(), 0600);
            else
                symlink("/dev/zero", (work + "VRAlib.ini").c_str());
        },
        {}, true);
    Clock::time_point begin, done;
    if (!run.WaitFor("BEGIN\n", 60, begin)) {
        std::printf("VRAlib.ini a %s: the program did not start\n%s", kind, run.Errors().c_str());
        return;
    }
    const bool finished = run.WaitFor("DONE\n", 30, done);
    const std::string out = run.Output();
    const size_t warned = out.find("Settings file refused");
    std::printf("VRAlib.ini a %s: %s in %.3f s; %s\n", kind, finished ? "went on" : "still held",
                finished ? std::chrono::duration<double>(done - begin).count() : 30.0,
                warned == std::string::npos ? "no warning"
                                            : ("warned: " + out.substr(warned, out.find_first_of("\nD", warned) - warned)).c_str());
    kill(run.Pid(), SIGTERM);
    run.WaitExit(10);
}

// The opens, by file name, of the files in the folders that strace's log
// names.
std::map<std::string, int> Opens(const std::string& log, const std::vector<std::string>& folders) {
    std::map<std::string, int> opened;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t quote = line.find('"');
        if (quote == std::string::npos || line.find("open") == std::string::npos) continue;
        std::string path = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
        for (const std::string& folder : folders)
            if (path.find(folder) != std::string::npos) ++opened[path.substr(path.rfind('/') + 1)];
    }
    return opened;
}

void MediaLoads(const std::string& qem) {
    std::string there;
    const auto body = [](ProgramBuilder& b) {
        const int midi = b.AddGlobal(), mp3 = b.AddGlobal(), video = b.AddGlobal(), mesh = b.AddGlobal();
        b.CallNative("NEWMMMIDI", {}, G(midi));
        b.CallMethod(G(midi), "LOAD", {VStr("song.mid")}, None());
        b.CallNative("NEWMMMP3", {}, G(mp3));
        b.CallMethod(G(mp3), "LOAD", {VStr("tone.mp3")}, None());
        b.CallNative("NEWMMAVI", {}, G(video));
        b.CallMethod(G(video), "LOAD", {VStr("red.avi")}, None());
        b.CallMethod(G(mp3), "LOAD", {VStr("list.mp3")}, None());
        b.CallMethod(G(video), "LOAD", {VStr("list.avi")}, None());
        Sound(b);
        b.CallNative("CVMNEWMESH", {VStr("grid.dae"), VInt(0)}, G(mesh));
    };
    const std::string log = "/tmp/qem-bench-media-" + std::to_string(getpid()) + ".strace";
    {
        ProgramRun run(
            qem, OnInitScript(body),
            [&there](const std::string& work) {
                there = work + "../there/";
                mkdir(there.c_str(), 0700);
                WriteMp3Tone(there + "segment.mp3", 0.5);
                WriteMp3Tone(there + "other.mp3", 0.5);
                const std::string list = PlaylistBytes({there + "segment.mp3", "../there/other.mp3"});
                WriteFile(work + "list.mp3", list);
                WriteFile(work + "list.avi", list);
                WriteFile(work + "song.mid", OneNoteSongBytes(0.5));
                WriteMp3Tone(work + "tone.mp3", 0.5);
                WriteVideo(work + "red.avi", VideoSpec());
                WriteWaveTone(work + "tone.wav", 0.5);
                WriteFile(work + "grid.dae", collada::Grid(4));
            },
            {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log});
        Clock::time_point done;
        if (!run.WaitFor("DONE\n", 120, done)) {
            std::printf("media loads: no DONE\n%s", run.Errors().c_str());
            return;
        }
        // The multimedia worker opens its files after the script went on.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        kill(run.Pid(), SIGTERM);
        run.WaitExit(30);
        const std::map<std::string, int> opened = Opens(ReadFile(log), {run.Folder()});
        for (const char* file : {"song.mid", "tone.mp3", "red.avi", "tone.wav", "grid.dae", "list.mp3", "list.avi",
                                 "segment.mp3", "other.mp3"}) {
            const auto at = opened.find(file);
            std::printf("%-12s opened %d time(s)\n", file, at == opened.end() ? 0 : at->second);
        }
        std::printf("(every open of the run's folders:");
        for (const auto& [name, count] : opened) std::printf(" %s x%d", name.c_str(), count);
        std::printf(")\n");
    }
    if (!getenv("KEEP_STRACE")) std::remove(log.c_str());
}

// The CPU time of the process's threads so far, in seconds.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the state is the 3rd.
    for (int i = 3; i < 14; ++i) rest >> field;
    double user = 0, system = 0;
    rest >> user >> system;
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

// Plays the song (once or over and over) from the script's OnInit (every
// frame writes "f"), and SIGTERM `stopAfter` seconds later.
void Song(const std::string& qem, const NamedSong& song, bool repeat, double stopAfter) {
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 1);
    b.Emit(OP_OUTPUT, VStr("BEGIN\n"));
    const int midi = b.AddGlobal();
    b.CallNative("NEWMMMIDI", {}, G(midi));
    b.CallMethod(G(midi), "LOAD", {VStr("song.mid")}, None());
    b.CallMethod(G(midi), "PLAY", {VBool(repeat)}, None());
    b.Emit(OP_OUTPUT, VStr("DONE\n"));
    b.Return();
    b.Function("ONFRAME", 0);
    b.Emit(OP_OUTPUT, VStr("f"));
    b.Return();
    ProgramRun run(qem, b.WriteFile(), [&song](const std::string& work) { WriteFile(work + "song.mid", song.bytes); });
    Clock::time_point done;
    if (!run.WaitFor("DONE\n", 60, done)) {
        std::printf("%s: no DONE\n%s", song.name.c_str(), run.Errors().c_str());
        return;
    }
    const double cpu = CpuSeconds(run.Pid());
    std::this_thread::sleep_until(done + std::chrono::duration<double>(stopAfter));
    const double used = CpuSeconds(run.Pid()) - cpu;
    const std::string out = run.Output();
    const size_t wrote = out.size() + run.Errors().size();
    const size_t frames = std::count(out.begin() + long(out.find("DONE\n")), out.end(), 'f');
    const double peak = PeakMb(run.Pid());
    const auto sent = Clock::now();
    kill(run.Pid(), SIGTERM);
    const int code = run.WaitExit(30);
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct stat cache;
    const bool kept = stat(run.WorkFolder().c_str(), &cache) == 0;
    std::printf("%-18s %-7s %3.1f s: wrote %9zu bytes, CPU %5.2f s (%3.0f %%), peak %4.0f MB, %3zu frames; SIGTERM: "
                "ended in %.2f s, exit code %d, cache %s, %zu processes left\n",
                song.name.c_str(), repeat ? "looping" : "once", stopAfter, wrote, used, 100 * used / stopAfter, peak,
                frames, took, code, kept ? "kept" : "removed", Adopted().size());
}

// Plays the file over and over from the script's OnInit with the class
// `maker` makes (every frame writes "f"): the frames the script ran in the 4
// s after, and the peak memory then and 10 s after, in MB (the 4 s figure,
// -1 when the run failed), compared with the plain file's when given.
double Claim(const std::string& qem, const char* name, const char* maker, const char* file,
             const std::function<bool(const std::string& path)>& write, double plainMb,
             const char* plainName = "the plain tone") {
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 1);
    b.Emit(OP_OUTPUT, VStr("BEGIN\n"));
    const int player = b.AddGlobal();
    b.CallNative(maker, {}, G(player));
    // The players read from the program's own working folder, a new one
    // beside the run's: the file goes in the run's folder above it.
    const std::string path = std::string("../") + file;
    b.CallMethod(G(player), "LOAD", {VStr(path.c_str())}, None());
    b.CallMethod(G(player), "PLAY", {VBool(true)}, None());
    b.Emit(OP_OUTPUT, VStr("DONE\n"));
    b.Return();
    b.Function("ONFRAME", 0);
    b.Emit(OP_OUTPUT, VStr("f"));
    b.Return();
    bool written = false;
    ProgramRun run(qem, b.WriteFile(), [&](const std::string& work) { written = write(work + "../" + file); });
    Clock::time_point done;
    if (!written || !run.WaitFor("DONE\n", 60, done)) {
        std::printf("%s: %s\n%s", name, written ? "no DONE" : "not written", run.Errors().c_str());
        return -1;
    }
    std::this_thread::sleep_until(done + std::chrono::seconds(4));
    const double peak = PeakMb(run.Pid());
    const std::string out = run.Output();
    const size_t frames = std::count(out.begin() + long(out.find("DONE\n")), out.end(), 'f');
    std::this_thread::sleep_until(done + std::chrono::seconds(10));
    const double later = PeakMb(run.Pid());
    kill(run.Pid(), SIGTERM);
    const int code = run.WaitExit(30);
    std::printf("%-34s %4zu frames in 4 s; peak %5.0f MB", name, frames, peak);
    if (plainMb > 0) std::printf(" (%+5.0f MB over %s)", peak - plainMb, plainName);
    std::printf(", at 10 s %5.0f MB", later);
    if (plainMb > 0) std::printf(" (%+5.0f MB)", later - plainMb);
    std::printf("; exit code %d\n", code);
    return peak;
}

void Claims(const std::string& qem) {
    const double plain = Claim(qem, "plain 4 s MP3 tone", "NEWMMMP3", "plain.mp3",
                               [](const std::string& path) { return WriteMp3Tone(path, 4.0); }, 0);
    const std::string cover = BlackPngBytes(16000);
    Claim(qem, "MP3 with a 16000x16000 PNG cover", "NEWMMMP3", "cover.mp3",
          [&cover](const std::string& path) { return WriteMp3WithCover(path, 1.0, cover); }, plain);
    Claim(qem, "AVI whose sound claims 2 GHz", "NEWMMAVI", "ghz.avi",
          [](const std::string& path) { return WriteVideoClaimingSoundRate(path, 2000000000u); }, plain);
    const std::string plainAvi = SmallAviBytes(22050, 1000), slowAvi = SmallAviBytes(1, 1000);
    const double plainVideo = Claim(qem, ("plain AVI, 22,050 Hz [" + std::to_string(plainAvi.size()) + " B]").c_str(),
                                    "NEWMMAVI", "plain.avi",
                                    [&](const std::string& path) { return WriteFile(path, plainAvi), true; }, 0);
    Claim(qem, ("AVI whose sound says 1 Hz [" + std::to_string(slowAvi.size()) + " B]").c_str(), "NEWMMAVI",
          "hertz.avi", [&](const std::string& path) { return WriteFile(path, slowAvi), true; }, plainVideo,
          "the plain AVI");
}

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!ProgramArgument(argc, argv, qem)) return 2;
    // No sound card is needed: OpenAL Soft's null output plays in real time.
    setenv("ALSOFT_DRIVERS", "null", 0);
    if (getenv("QEM_BENCH_CLAIMS_ONLY")) {
        Claims(qem);
        return 0;
    }
    if (!getenv("QEM_BENCH_SONGS_ONLY")) {
        SettingsFile(qem, "FIFO");
        SettingsFile(qem, "link to /dev/zero");
        MediaLoads(qem);
        Claims(qem);
    }
    const std::vector<NamedSong> hostile = HostileSongs();
    for (bool repeat : {false, true}) {
        Song(qem, {"plain", OneNoteSongBytes(1.0)}, repeat, 4);
        for (const NamedSong& song : hostile) Song(qem, song, repeat, 4);
    }
    Song(qem, hostile[0], true, 2);
    Song(qem, hostile[2], true, 1);
    return 0;
}
