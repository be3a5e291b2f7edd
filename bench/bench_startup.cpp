// How fast and how lean the program starts, beside the least a GLUT program
// does (bench/startup/PlainGlutProgram.c: a 640 x 480 double-buffered
// window, one frame drawn): each run starts a fresh process and takes
//   - Plain_FirstFrame: the plain program's launch to its first frame drawn;
//   - Plain_QuadIdle: the plain program drawing one blended quad in each of
//     as many frames as qem idles through, for its peak resident memory: what
//     the GL driver itself takes once something is drawn;
//   - Qem_OnInit: qem's launch to the OnInit of a small script (its window
//     640 x 480 as well), and the process's peak resident memory once the
//     script has idled through some frames; and (loaded_ms) the launch to
//     the script loaded with its data, after which the loading screen fades
//     in for 800 ms before OnInit;
//   - Qem_Help: `qem -help` to its end;
//   - Qem_SigtermInColladaLoad: qem's end after SIGTERM, 2 s into a COLLADA
//     load of a document of about 115 MB.
// The time is taken from the start of the process to its marker reaching
// this process; the peak resident memory is the kernel's figure for the
// ended process. At the end the medians are set side by side. Run under
// Xvfb.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ColladaDocuments.h"
#include "support/ProgramBuilder.h"

extern char** environ;

using namespace qemtest;

namespace {

using Clock = std::chrono::steady_clock;

// Frames the idle script runs through before its memory is taken (the plain
// program's IDLE_FRAMES).
constexpr int kIdleFrames = 30;

struct Outcome {
    double seconds = 0;      // launch to the marker (or to the end)
    double earlierSeconds = 0;  // launch to the earlier marker, when one is given
    double peakRssMb = 0;    // of the whole run
};

// Starts the command with its output on a pipe (input and errors on
// /dev/null), and waits until the output holds `marker` (to the process's
// end for an empty marker); the seconds from the start to then, and to
// `earlier` when given. With `untilMore`, it then waits for that many more
// of `more` before the process is ended (SIGTERM, then SIGKILL after a
// while).
Outcome RunOnce(std::vector<std::string> args, const std::string& marker, const std::string& more = "", int untilMore = 0,
                const std::string& earlier = "") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + args[0]);
    }
    std::string out;
    Clock::time_point marked{}, earlierMarked{};
    const Clock::time_point limit = start + std::chrono::minutes(1);
    bool ended = false;
    auto count = [&out](const std::string& text) {
        int n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
        return n;
    };
    while (Clock::now() < limit) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        const Clock::time_point now = Clock::now();
        if (n <= 0) {
            ended = true;
            if (marker.empty()) marked = now;
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
        if (!earlier.empty() && earlierMarked == Clock::time_point{} && out.find(earlier) != std::string::npos)
            earlierMarked = now;
        if (!marker.empty() && marked == Clock::time_point{} && out.find(marker) != std::string::npos) marked = now;
        if (marked != Clock::time_point{} && (untilMore == 0 || count(more) >= untilMore)) break;
    }
    if (!ended) {
        kill(pid, SIGTERM);
        const Clock::time_point grace = Clock::now() + std::chrono::seconds(5);
        // Waited for without reaping it: wait4 below takes its figures.
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
               Clock::now() < grace)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (info.si_pid == 0) kill(pid, SIGKILL);
    }
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (marked == Clock::time_point{}) throw std::runtime_error(args[0] + " gave no marker:\n" + out);
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(marked - start).count();
    if (earlierMarked != Clock::time_point{})
        outcome.earlierSeconds = std::chrono::duration<double>(earlierMarked - start).count();
    outcome.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return outcome;
}

void Record(benchmark::State& state, const Outcome& o) {
    state.SetIterationTime(o.seconds);
    state.counters["peak_rss_MB"] = o.peakRssMb;
    if (o.earlierSeconds > 0) state.counters["loaded_ms"] = o.earlierSeconds * 1e3;
}

// What qem logs once the script is loaded and its data are in: the start of
// the 800 ms fade-in of the loading screen, which OnInit follows.
constexpr const char* kScriptLoaded = "Downloading Data...OK!";

std::string QemProgram() {
    const char* other = std::getenv("QEM_BENCH_PROGRAM");
    return other && *other ? other : QEM_PROGRAM;
}

// A small script: OnInit writes a marker, every frame a letter.
std::string ScriptFile() {
    static const std::string path = [] {
        ProgramBuilder b;
        b.Return();
        b.Function("ONINIT", 0);
        b.Emit(OP_OUTPUT, VStr("ONINIT\n"));
        b.Return();
        b.Function("ONFRAME", 0);
        b.Emit(OP_OUTPUT, VStr("f"));
        b.Return();
        const std::vector<uint8_t> bytes = b.WriteFile();
        const std::string file =
            (std::filesystem::temp_directory_path() / ("qem-startup-" + std::to_string(getpid()) + ".bin")).string();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return file;
    }();
    return path;
}

void Plain_FirstFrame(benchmark::State& state) {
    for (auto _ : state) Record(state, RunOnce({PLAIN_PROGRAM}, "FRAME\n"));
}

void Plain_QuadIdle(benchmark::State& state) {
    for (auto _ : state) Record(state, RunOnce({PLAIN_PROGRAM, "quad"}, "FRAME\n"));
}

void Qem_OnInit(benchmark::State& state) {
    const std::string script = ScriptFile();
    for (auto _ : state)
        Record(state, RunOnce({QemProgram(), script, "-w", "640", "-h", "480"}, "ONINIT\n", "f", kIdleFrames, kScriptLoaded));
}

void Qem_Help(benchmark::State& state) {
    for (auto _ : state) Record(state, RunOnce({QemProgram(), "-help"}, ""));
}

// A stop request 2 s into a COLLADA load of a large document: the seconds
// from SIGTERM to the program's end.
void Qem_SigtermInColladaLoad(benchmark::State& state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qem-startup-stop-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string document = qemtest::collada::Grid(800);
    std::ofstream(folder / "large.dae", std::ios::binary) << document;
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 0);
    b.Emit(OP_RESERVE, I(1));
    b.Emit(OP_OUTPUT, VStr("LOADING\n"));
    b.CallNative("CVMNEWMESH", {VStr("../large.dae")}, L(1));
    b.Emit(OP_OUTPUT, VStr("LOADED\n"));
    b.Return();
    const std::vector<uint8_t> bytes = b.WriteFile();
    const std::string script = (folder / "stop.bin").string();
    std::ofstream(script, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    const std::string tmpdir = "TMPDIR=" + folder.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(tmpdir.c_str()));
    env.push_back(nullptr);
    for (auto _ : state) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string program = QemProgram();
        std::string scriptArg = script;
        char* argv[] = {program.data(), scriptArg.data(), nullptr};
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) throw std::runtime_error("cannot start qem");
        std::string out;
        const Clock::time_point limit = Clock::now() + std::chrono::minutes(1);
        while (out.find("LOADING\n") == std::string::npos && Clock::now() < limit) {
            char buffer[4096];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Clock::time_point signalled = Clock::now();
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
        close(fds[0]);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("qem did not end cleanly");
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove_all(folder);
}

class StartupReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            Samples& s = m_samples[r.run_name.function_name];
            s.seconds.push_back(r.real_accumulated_time / static_cast<double>(r.iterations));
            const auto rss = r.counters.find("peak_rss_MB");
            if (rss != r.counters.end()) s.rssMb.push_back(rss->second.value);
            const auto loaded = r.counters.find("loaded_ms");
            if (loaded != r.counters.end()) s.loadedSeconds.push_back(loaded->second.value / 1e3);
        }
    }

    void PrintSummary() const {
        const Samples* plain = Find("Plain_FirstFrame");
        const Samples* quad = Find("Plain_QuadIdle");
        const Samples* init = Find("Qem_OnInit");
        const Samples* help = Find("Qem_Help");
        std::printf("\nMedians of the repetitions:\n");
        for (const auto& [name, s] : m_samples) {
            std::printf("  %-26s %8.1f ms", name.c_str(), Median(s.seconds) * 1e3);
            if (!s.rssMb.empty() && Median(s.rssMb) > 0) std::printf("  peak RSS %6.1f MB", Median(s.rssMb));
            std::printf("\n");
        }
        if (plain && init) {
            std::printf("qem launch to OnInit / plain launch to first frame: %.2f (target at most 1.5)\n",
                        Median(init->seconds) / Median(plain->seconds));
            if (!init->loadedSeconds.empty())
                std::printf("  of which the loading screen's fade-in before OnInit: %.0f ms\n"
                            "qem launch to the script loaded (the fade's start) / plain launch to first frame: %.2f\n",
                            (Median(init->seconds) - Median(init->loadedSeconds)) * 1e3,
                            Median(init->loadedSeconds) / Median(plain->seconds));
            std::printf("qem idle peak RSS / plain peak RSS: %.2f (target at most 1.3)\n",
                        Median(init->rssMb) / Median(plain->rssMb));
            if (quad)
                std::printf("  the plain program drawing a blended quad in as many frames: %.2f of the plain "
                            "program's; qem's: %.2f of it\n",
                            Median(quad->rssMb) / Median(plain->rssMb), Median(init->rssMb) / Median(quad->rssMb));
        }
        if (help) std::printf("qem -help: %.3f s (target at most 0.05 s)\n", Median(help->seconds));
        if (const Samples* stop = Find("Qem_SigtermInColladaLoad"))
            std::printf("qem's end after SIGTERM 2 s into a COLLADA load: %.3f s (target at most 2 s)\n",
                        Median(stop->seconds));
    }

private:
    struct Samples {
        std::vector<double> seconds;
        std::vector<double> rssMb;
        std::vector<double> loadedSeconds;
    };
    const Samples* Find(const std::string& name) const {
        const auto it = m_samples.find(name);
        return it == m_samples.end() || it->second.seconds.empty() ? nullptr : &it->second;
    }
    static double Median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, Samples> m_samples;
};

}  // namespace

int main(int argc, char** argv) {
    // QEM_BENCH_WRITE=<folder>: only write the small script there
    // (startup.bin), to run it by hand (under perf, say).
    if (const char* folder = std::getenv("QEM_BENCH_WRITE")) {
        std::filesystem::copy_file(ScriptFile(), std::filesystem::path(folder) / "startup.bin",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(ScriptFile());
        return 0;
    }
    if (!std::getenv("DISPLAY")) {
        std::printf("bench_startup: no display; run it under xvfb-run.\n");
        return 0;
    }
    for (auto [name, function] : {std::pair{"Plain_FirstFrame", &Plain_FirstFrame},
                                  std::pair{"Plain_QuadIdle", &Plain_QuadIdle}, std::pair{"Qem_OnInit", &Qem_OnInit},
                                  std::pair{"Qem_Help", &Qem_Help}})
        benchmark::RegisterBenchmark(name, function)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Qem_SigtermInColladaLoad", &Qem_SigtermInColladaLoad)
        ->UseManualTime()
        ->Iterations(3)
        ->Repetitions(1)
        ->Unit(benchmark::kMillisecond);
    // Eleven repetitions unless asked otherwise, interleaved at random so
    // that a change of the machine's load falls on every side alike.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=11";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    for (std::string* flag : {&repetitions, &interleaving}) {
        const std::string key = flag->substr(0, flag->find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind(key, 0) == 0;
        if (!given) args.push_back(&(*flag)[0]);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    StartupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    std::filesystem::remove(ScriptFile());
    return 0;
}
