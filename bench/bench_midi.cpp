// How soon a song sounds after Play, and what the synthesizer keeps: ten
// songs opened and played one after another through the multimedia worker on
// the platform's devices, with whatever General MIDI SoundFont the machine
// links as default-GM.sf2 (the larger fluid-soundfont-gm is the one to try).
// Reports the milliseconds from posting Load and Play (as a script does, in
// one frame) to IsPlaying for the first three songs (the first loads the
// SoundFont) and the slowest of the later ones, and the process's peak memory above what it
// held before the first song.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "media/CVmMM.h"
#include "support/MediaFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSongs = 10;

// The process's peak resident memory, in MB.
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

// Waits (at most 10 s) until the song plays or not; the milliseconds since
// `start`, or -1.
double Until(CVmMM& worker, bool playing, Clock::time_point start) {
    while (worker.Player().MidiPlaying() != playing) {
        if (Clock::now() - start > std::chrono::seconds(10)) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SongsOneAfterAnother(benchmark::State& state) {
    // No sound card is needed: OpenAL Soft's null output plays in real time.
    setenv("ALSOFT_DRIVERS", "null", 0);
    const std::string folder = "/tmp/qem-bench-midi-" + std::to_string(getpid()) + "/";
    std::system(("mkdir -p " + folder).c_str());
    std::ofstream(folder + "song.mid", std::ios::binary) << qemtest::OneNoteSongBytes(2.0);
    for (auto _ : state) {
        CVmMM worker(SystemMediaDevices(), nullptr);
        worker.Post(kMmSetFolder, 0, 0, folder);
        const double idle = PeakMb();
        double later = 0;
        for (int i = 0; i < kSongs; ++i) {
            const Clock::time_point start = Clock::now();
            worker.Post(kMmMidiOpen, 0, 0, "song.mid");
            worker.Post(kMmMidiPlay, 0);
            const double ms = Until(worker, true, start);
            if (ms < 0) {
                state.SkipWithError("a song did not play");
                break;
            }
            if (i < 3) state.counters[std::string("song") + char('1' + i) + "_load_play_ms"] = ms;
            if (i > 0) later = std::max(later, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            worker.Post(kMmMidiStop);
            Until(worker, false, Clock::now());
        }
        state.counters["later_load_play_ms_max"] = later;
        state.counters["peak_mb_above_idle"] = PeakMb() - idle;
    }
    std::remove((folder + "song.mid").c_str());
    rmdir(folder.c_str());
}

}  // namespace

BENCHMARK(SongsOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
