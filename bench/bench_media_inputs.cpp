// The program on the media files a script names, as an attacker would give
// them:
//  - a FIFO and a link to /dev/zero named "VRAlib.ini" in the working folder
//    when the first sound starts: the seconds until the script goes on, and
//    whether it warned;
//  - under strace, a load of each media kind (a song, an MP3 file, a video,
//    a wave file), a COLLADA document, and an MP3 file and a video whose
//    bytes are a playlist naming other files (by an absolute path and by
//    "../"): how many times each file was opened, in every process.
//
//   bench_media_inputs <qem program>   (under a display, e.g. xvfb-run -a)
//
// Targets: the settings file refused with a warning within 2 s; every load
// opens its file once and a playlist opens none of the files it names.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/ColladaDocuments.h"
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
        Clock::time_point begin, done;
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

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!ProgramArgument(argc, argv, qem)) return 2;
    // No sound card is needed: OpenAL Soft's null output plays in real time.
    setenv("ALSOFT_DRIVERS", "null", 0);
    SettingsFile(qem, "FIFO");
    SettingsFile(qem, "link to /dev/zero");
    MediaLoads(qem);
    return 0;
}
