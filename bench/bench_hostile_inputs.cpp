// The program on hostile model and motion files: for each, a script loads it
// in OnInit between "BEGIN" and "DONE"; the program's peak resident memory
// when "DONE" comes out, above that of the same script loading nothing, and
// the time between the two lines. Then a stop request (SIGTERM) 2 s into a
// long load, a VRML file's and a COLLADA document's of 100 MB and more: how
// long the program takes to end, its exit code, and whether a process it
// started is left.
//
//   bench_hostile_inputs <qem program>   (under a display, e.g. xvfb-run -a)
//
// Targets: every load within 10 s and 150 MB above the idle program, the
// motion's echo file under 64 MB; every stopped load ended within 2 s with
// exit code 0 and no process left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ColladaDocuments.h"
#include "support/ProgramBuilder.h"

extern char** environ;

using namespace qemtest;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

std::string Repeat(const std::string& unit, size_t times) {
    std::string s;
    s.reserve(unit.size() * times);
    for (size_t k = 0; k < times; ++k) s += unit;
    return s;
}

// The inputs, as the attacks that found their faults shaped them.

// "Keyframe" AAM character: 10000 objects declared, 20000 bare "TI:" (80 KB).
std::string AamTextureFaces() { return "Animation_mode: Keyframe\nNObj: 10000\n" + Repeat("TI: ", 20000); }
// "Keyframe" AAM character: 99999999 objects declared over 4 MiB of blanks.
std::string AamCountOverBlanks() {
    return "Animation_mode: Keyframe\nNObj: 99999999\n" + std::string(size_t{4} << 20, ' ');
}
// Skeleton file: 200000 objects declared, 200000 bare "Obj:" (1 MB).
std::string SkeletonBareObjects() {
    return "NObj: 200000\nNFrames: 2\nAnimation_mode: Keyframe\nMatCount: 0\nENDMATERIALS\n" + Repeat("Obj: ", 200000);
}
// Text mesh: 32 MiB of "GROUP" lines.
std::string TextMeshGroups() { return Repeat("GROUP\n", (size_t{32} << 20) / 6); }
// VRML mesh: 160000 nested braces holding 16000 "translation" fields (and
// `times` as many of both).
std::string VrmlDeepTransforms(int times = 1) {
    std::string s = "#VRML V2.0 utf8\n" + Repeat("{ { { { { { { { { { translation 1 2 3 ", 16000 * size_t(times));
    return s + Repeat("} ", 160000 * size_t(times));
}
// The skeleton a motion is read onto: one bone.
std::string OneBoneSkeleton() {
    return "NObj: 1\nNFrames: 2\nAnimation_mode: Keyframe\nMatCount: 0\nENDMATERIALS\n"
           "Obj: 0 Hips\nPar: -1\nTM: 1 0 0 0 1 0 0 0 1 0 0 0 1 1 1\nMatID: -1\nV_List: 0\nTV_List: 0\nI_List: 0 0\n"
           "Anim_Ctrl: N\n}\n";
}
// BVH: 100 joints with 250-character names, 26000 frames of zeros (15.8 MB).
std::string BvhLongNames() {
    const int joints = 100, frames = 26000;
    std::string s = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 6 Xposition Yposition Zposition Zrotation "
                    "Xrotation Yrotation\n";
    for (int j = 1; j < joints; ++j) {
        std::string name = "j" + std::to_string(j);
        name += std::string(250 - name.size(), 'n');
        s += "JOINT " + name + "\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
    }
    s += "End Site\n{\nOFFSET 0 1 0\n}\n" + Repeat("}\n", joints);
    s += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: 0.03\n";
    std::string frame = "0 0 0 0 0 0";
    for (int j = 1; j < joints; ++j) frame += " 0 0 0";
    return s + Repeat(frame + "\n", frames);
}

struct Input {
    const char* name;
    const char* file;
    std::function<std::string()> make;
    // The object the script makes from the file, and the files it needs.
    const char* className;
    int32_t flags;
    bool motion = false;  // read onto an avatar of OneBoneSkeleton()
};

// The script: OnInit prints "BEGIN", makes the object (and reads the
// motion onto it), prints "DONE".
std::vector<uint8_t> LoadScript(const Input* input) {
    ProgramBuilder b;
    const int object = b.AddGlobal();
    b.Return();
    b.Function("ONINIT", 1);
    b.Emit(OP_OUTPUT, VStr("BEGIN\n"));
    if (input && input->motion) {
        b.CallNative("CVMAVATAR", {VStr("skeleton.txt"), VInt(input->flags)}, G(object));
        b.CallMethod(G(object), "LOADANIMATION", {VStr(input->file)}, None());
    } else if (input) {
        b.CallNative(input->className, {VStr(input->file), VInt(input->flags)}, G(object));
    }
    b.Emit(OP_OUTPUT, VStr("DONE\n"));
    b.Return();
    for (const char* quiet : {"ONEVENT", "ONEXIT", "ONDOWNLOAD", "ONTIMER", "DOWNLOADREADY", "ONERROR"}) {
        b.Function(quiet, 0);
        b.Return();
    }
    return b.WriteFile();
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The peak resident memory of the process so far, in MB.
double PeakMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// The processes this one adopted (it reaps what the program leaves).
std::vector<pid_t> Adopted() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = Read(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// One run of the program on a script in a folder of its own.
class Run {
public:
    Run(const std::string& qem, const Input* input) : m_folder(MakeFolder()) {
        const std::string work = m_folder + "/Velm00001.tmp";
        fs::create_directories(work);
        if (input) {
            Write(work + "/" + input->file, input->make());
            if (input->motion) Write(work + "/skeleton.txt", OneBoneSkeleton());
        }
        const std::vector<uint8_t> script = LoadScript(input);
        Write(m_folder + "/load.bin", std::string(script.begin(), script.end()));
        m_output = m_folder + "/out.txt";

        posix_spawn_file_actions_t streams;
        posix_spawn_file_actions_init(&streams);
        posix_spawn_file_actions_addopen(&streams, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&streams, 2, (m_folder + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string script_path = m_folder + "/load.bin";
        std::vector<const char*> argv = {qem.c_str(), script_path.c_str(), "-w", "160", "-h", "120", nullptr};
        // The program's temporary folder (its working folder in it) is the
        // run's folder.
        std::vector<std::string> variables = {"TMPDIR=" + m_folder};
        for (char** v = environ; *v; ++v)
            if (std::string(*v).rfind("TMPDIR=", 0) != 0) variables.push_back(*v);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn(&m_pid, qem.c_str(), &streams, nullptr, const_cast<char**>(argv.data()), envp.data());
        posix_spawn_file_actions_destroy(&streams);
    }
    ~Run() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (pid_t left : Adopted()) {
            kill(left, SIGKILL);
            waitpid(left, nullptr, 0);
        }
        fs::remove_all(m_folder);
    }

    // Waits up to the time for the text in the output: when it came.
    bool WaitFor(const std::string& text, double seconds, Clock::time_point& when) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (Read(m_output).find(text) != std::string::npos) {
                when = Clock::now();
                return true;
            }
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Waits up to the time for the program to end: its exit code (128 + the
    // signal), or -1.
    int WaitExit(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    pid_t Pid() const { return m_pid; }
    // The size of a file the load wrote into the working folder, or -1.
    double WrittenMb(const std::string& name) const {
        std::error_code error;
        const auto size = fs::file_size(m_folder + "/Velm00001.tmp/" + name, error);
        return error ? -1 : double(size) / 1e6;
    }
    std::string Errors() const { return Read(m_folder + "/err.txt"); }
    std::string Output() const { return Read(m_output); }

private:
    static std::string MakeFolder() {
        static const fs::path base = fs::temp_directory_path();
        std::string name = (base / "hostileXXXXXX").string();
        return mkdtemp(name.data());
    }

    std::string m_folder, m_output;
    pid_t m_pid = -1;
    bool m_ended = false;
};

struct Load {
    double peakMb = -1, seconds = -1, echoMb = -1;
    // What the program said while loading (its first line).
    std::string said;
};

Load Measure(const std::string& qem, const Input* input) {
    Run run(qem, input);
    Load load;
    Clock::time_point begin, done;
    if (!run.WaitFor("BEGIN\n", 60, begin) || !run.WaitFor("DONE\n", 120, done)) {
        std::fprintf(stderr, "%s: no DONE\n%s", input ? input->name : "idle", run.Errors().c_str());
        return load;
    }
    load.peakMb = PeakMb(run.Pid());
    load.seconds = std::chrono::duration<double>(done - begin).count();
    load.echoMb = run.WrittenMb("BVH_out.txt");
    std::string said = run.Output();
    said = said.substr(said.find("BEGIN\n") + 6);
    said = said.substr(0, said.find("DONE\n"));
    if (said.empty()) said = run.Errors();
    load.said = said.substr(0, said.find('\n'));
    kill(run.Pid(), SIGTERM);
    run.WaitExit(10);
    return load;
}

// SIGTERM `after` seconds past "BEGIN": the seconds it took the program to
// end, its exit code and the processes it left.
void Stop(const std::string& qem, const Input& input, double after) {
    Run run(qem, &input);
    Clock::time_point begin, done;
    if (!run.WaitFor("BEGIN\n", 60, begin)) {
        std::fprintf(stderr, "%s: no BEGIN\n%s", input.name, run.Errors().c_str());
        return;
    }
    std::this_thread::sleep_until(begin + std::chrono::duration<double>(after));
    const bool loading = !run.WaitFor("DONE\n", 0, done);
    const auto sent = Clock::now();
    kill(run.Pid(), SIGTERM);
    const int code = run.WaitExit(30);
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("SIGTERM %.0f s into %s (%s): ended in %.2f s, exit code %d, %zu processes left\n", after,
                input.name, loading ? "still loading" : "load already done", took, code, Adopted().size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_hostile_inputs <qem program>\n");
        return 2;
    }
    const std::string qem = argv[1];
    // What the program leaves when it ends is adopted here, and seen.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const Input inputs[] = {
        {"AAM character, 10000 objects and 20000 bare TI: (80 KB)", "figure.aam", AamTextureFaces, "CVMCHARACTER",
         0x1004},
        {"AAM character, NObj: 99999999 over 4 MiB of blanks", "figure.aam", AamCountOverBlanks, "CVMCHARACTER",
         0x1004},
        {"skeleton, NObj: 200000 and 200000 bare Obj: (1 MB)", "figure.txt", SkeletonBareObjects, "CVMAVATAR",
         0x1000},
        {"text mesh, 32 MiB of GROUP lines", "model.txt", TextMeshGroups, "CVMNEWMESH", 0},
        {"VRML mesh, 160000 nested braces and 16000 translations (0.93 MB)", "model.wrl",
         [] { return VrmlDeepTransforms(); }, "CVMMESH", 0},
        {"BVH, 100 joints of 250-character names, 26000 frames (15.8 MB)", "motion.bvh", BvhLongNames, "", 0x1000,
         true},
    };
    const Load idle = Measure(qem, nullptr);
    std::printf("idle: peak %.1f MB\n", idle.peakMb);
    for (const Input& input : inputs) {
        const size_t bytes = input.make().size();
        const Load load = Measure(qem, &input);
        std::printf("%s [%.2f MB]: peak %.1f MB above idle, %.2f s", input.name, double(bytes) / 1e6,
                    load.peakMb - idle.peakMb, load.seconds);
        if (load.echoMb >= 0) std::printf(", BVH_out.txt %.1f MB", load.echoMb);
        std::printf("%s%s\n", load.said.empty() ? "" : "; said: ", load.said.c_str());
    }

    Stop(qem, inputs[4], 2);
    // The same shape ten times over, whose load lasts past the request.
    const Input longVrml = {"VRML mesh of ten times the braces and translations", "model.wrl",
                            [] { return VrmlDeepTransforms(10); }, "CVMMESH", 0};
    Stop(qem, longVrml, 2);
    const Input collada = {"COLLADA document of 2 x 820^2 triangles", "grid.dae",
                           [] { return collada::Grid(820); }, "CVMNEWMESH", 0};
    std::printf("COLLADA document: %.1f MB\n", double(collada.make().size()) / 1e6);
    Stop(qem, collada, 2);
    return 0;
}
