// The program on hostile model and motion files (COLLADA documents whose
// <instance_node>s multiply their models among them, each loaded as a mesh
// and as a character): for each, a script loads it in OnInit between
// "BEGIN" and "DONE" (or the error that stops the script); the program's
// peak resident memory then, above that of the same script loading nothing,
// and the time between the two lines. Then a stop request (SIGTERM) 2 s
// into a long load, a VRML file's and a COLLADA document's of 100 MB and
// more: how long the program takes to end, its exit code, and whether a
// process it started is left; last, a kill (SIGKILL) 1.5 s into the COLLADA
// load: whether a process it started still lives 1 s later. Last, the
// program with a stand-in COLLADA reader beside its plug-in that answers a
// 120-byte document with forged replies (a count of empty geometries far
// past the stream, the largest reply of zeros the reader could hold, and the
// largest the document's budget takes): the peak above the idle program.
//
//   bench_hostile_inputs <qem program> [--forged-replies]
//   (under a display, e.g. xvfb-run -a; --forged-replies: those alone)
//
// Targets: every load within 10 s and 150 MB above the idle program, the
// motion's echo file under 64 MB; every stopped load ended within 2 s with
// exit code 0 and no process left; none left by the killed program; every
// forged reply within 200 MB above the idle program, and refused.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/ColladaDocuments.h"
#include "support/ProgramBuilder.h"

using namespace qemtest;
using namespace bench;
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

// The script: OnInit makes the object (and reads the motion onto it).
std::vector<uint8_t> LoadScript(const Input* input) {
    return OnInitScript([input](ProgramBuilder& b) {
        const int object = b.AddGlobal();
        if (input && input->motion) {
            b.CallNative("CVMAVATAR", {VStr("skeleton.txt"), VInt(input->flags)}, G(object));
            b.CallMethod(G(object), "LOADANIMATION", {VStr(input->file)}, None());
        } else if (input) {
            b.CallNative(input->className, {VStr(input->file), VInt(input->flags)}, G(object));
        }
    });
}

// One run of the program on the input's script, the input in its working
// folder; `prefix` runs the program (see ProgramRun).
std::unique_ptr<ProgramRun> Start(const std::string& qem, const Input* input,
                                  const std::vector<std::string>& prefix = {}) {
    return std::make_unique<ProgramRun>(
        qem, LoadScript(input),
        [input](const std::string& work) {
            if (!input) return;
            WriteFile(work + input->file, input->make());
            if (input->motion) WriteFile(work + "skeleton.txt", OneBoneSkeleton());
        },
        prefix);
}

struct Load {
    double peakMb = -1, seconds = -1, echoMb = -1;
    // What the program said while loading (its first line).
    std::string said;
};

// Waits up to the time for "DONE" or for the error that stopped the script
// instead: when it came.
bool WaitForEnd(const ProgramRun& run, double seconds, Clock::time_point& when) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const std::string out = run.Output();
        if (out.find("DONE\n") != std::string::npos || out.find("VirtualMachine ERROR") != std::string::npos) {
            when = Clock::now();
            return true;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Load Measure(const std::string& qem, const Input* input, const std::vector<std::string>& prefix = {}) {
    const std::unique_ptr<ProgramRun> started = Start(qem, input, prefix);
    ProgramRun& run = *started;
    Load load;
    Clock::time_point begin, done;
    if (!run.WaitFor("BEGIN\n", 60, begin) || !WaitForEnd(run, 120, done)) {
        std::fprintf(stderr, "%s: no DONE\n%s", input ? input->name : "idle", run.Errors().c_str());
        return load;
    }
    load.peakMb = PeakMb(run.Pid());
    load.seconds = std::chrono::duration<double>(done - begin).count();
    std::error_code error;
    const auto echo = fs::file_size(run.WorkFolder() + "BVH_out.txt", error);
    load.echoMb = error ? -1 : double(echo) / 1e6;
    std::string said = run.Output();
    said = said.substr(said.find("BEGIN\n") + 6);
    said = said.substr(0, said.find("DONE\n"));
    if (said.empty()) said = run.Errors();
    // An error's line comes after an empty one.
    said.erase(0, said.find_first_not_of('\n'));
    load.said = said.substr(0, std::min<size_t>(said.find('\n'), 160));
    kill(run.Pid(), SIGTERM);
    run.WaitExit(10);
    return load;
}

// The processes among `pids` that have not ended.
size_t Living(const std::vector<pid_t>& pids) {
    size_t living = 0;
    for (const pid_t pid : pids) {
        const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z') ++living;
    }
    return living;
}

// The signal (SIGTERM or SIGKILL) `after` seconds past "BEGIN": the seconds
// it took the program to end, its exit code and the processes it started
// that still live (this process adopts them) 200 ms after its end, 1 s
// after a SIGKILL.
void Interrupt(const std::string& qem, const Input& input, double after, int signal) {
    const std::unique_ptr<ProgramRun> started = Start(qem, &input);
    ProgramRun& run = *started;
    Clock::time_point begin, done;
    if (!run.WaitFor("BEGIN\n", 60, begin)) {
        std::fprintf(stderr, "%s: no BEGIN\n%s", input.name, run.Errors().c_str());
        return;
    }
    std::this_thread::sleep_until(begin + std::chrono::duration<double>(after));
    const bool loading = !run.WaitFor("DONE\n", 0, done);
    const auto sent = Clock::now();
    kill(run.Pid(), signal);
    const int code = run.WaitExit(30);
    const double took = std::chrono::duration<double>(Clock::now() - sent).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(signal == SIGKILL ? 1000 : 200));
    std::printf("%s %.1f s into %s (%s): ended in %.2f s, exit code %d, %zu processes left\n",
                signal == SIGKILL ? "SIGKILL" : "SIGTERM", after, input.name,
                loading ? "still loading" : "load already done", took, code, Living(Adopted()));
}

#ifdef QEM_FORGED_COLLADA_READER
// The program of `qem`'s build with a stand-in COLLADA reader that forges
// its replies: copies of the program, its engine library and the plug-in in
// a folder of their own (with the window library the engine loads from
// beside it), the forged reader beside them under the reader's name, the
// program run with that folder first in its library path.
struct ForgedReaderInstall {
    std::string qem;
    std::vector<std::string> prefix;
};

bool MakeForgedReaderInstall(const std::string& qem, const std::string& forged, const std::string& folder,
                             ForgedReaderInstall& install) {
    const fs::path build = fs::path(qem).parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    for (const auto& entry : fs::directory_iterator(build, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 15, "libqemengine.so") == 0 || name.compare(0, 13, "libqemglut.so") == 0 ||
            name == "QemCollada.dll" || name == "qem")
            fs::copy_file(entry.path(), folder + name, fs::copy_options::overwrite_existing, error);
    }
    fs::copy_file(forged, folder + "QemColladaReader", fs::copy_options::overwrite_existing, error);
    if (!fs::exists(folder + "qem") || !fs::exists(folder + "QemColladaReader")) return false;
    install.qem = folder + "qem";
    install.prefix = {"env", "LD_LIBRARY_PATH=" + folder};
    return true;
}

// A 120-byte document that tells the forged reader what to answer.
std::string ForgedReplyDocument(const std::string& reply) {
    std::string document = reply;
    document.resize(120, ' ');
    return document;
}

// The program's growth on forged replies to a 120-byte document, above the
// same program idle.
void ForgedReplies(const std::string& qem, const std::string& forged) {
    char name[] = "/tmp/qem-bench-forged-XXXXXX";
    if (!mkdtemp(name)) return;
    const std::string folder = std::string(name) + "/";
    ForgedReaderInstall install;
    if (!MakeForgedReaderInstall(qem, forged, folder, install)) {
        std::fprintf(stderr, "forged reader: cannot copy the program of %s\n", qem.c_str());
        fs::remove_all(folder);
        return;
    }
    // The largest reply the reader could hold (the document's limit before
    // replies had a budget of their own), and the budget itself.
    const uint64_t readerMemory = (uint64_t{1} << 30) + 32 * 120;
    const uint64_t budget = 64 * (1000000 + 16 * 120);
    const uint64_t stream = uint64_t{32} << 20;
    const std::string zeros = "zeros " + std::to_string(readerMemory), zerosBudget = "zeros " + std::to_string(budget),
                      geometries = "geometries " + std::to_string(stream / 8);
    const Input inputs[] = {
        {"forged reply: 32 MiB of empty geometries counted at 8 bytes each", "model.dae",
         [&] { return ForgedReplyDocument(geometries); }, "CVMNEWMESH", 0},
        {"forged reply: 1 GiB of zeros (the reader's memory)", "model.dae",
         [&] { return ForgedReplyDocument(zeros); }, "CVMNEWMESH", 0},
        {"forged reply: 64 MB of zeros (the document's reply budget)", "model.dae",
         [&] { return ForgedReplyDocument(zerosBudget); }, "CVMNEWMESH", 0},
    };
    const Load idle = Measure(install.qem, nullptr, install.prefix);
    for (const Input& input : inputs) {
        const Load load = Measure(install.qem, &input, install.prefix);
        std::printf("%s [120-byte document]: peak %.1f MB above idle, %.2f s%s%s\n", input.name,
                    load.peakMb - idle.peakMb, load.seconds, load.said.empty() ? "" : "; said: ", load.said.c_str());
    }
    fs::remove_all(folder);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // What the program leaves when it ends is adopted here, and seen.
    std::string qem;
    // "--forged-replies" after the program: those alone.
    const bool onlyForged = argc == 3 && std::string(argv[2]) == "--forged-replies";
    if (!ProgramArgument(onlyForged ? 2 : argc, argv, qem)) return 2;
#ifdef QEM_FORGED_COLLADA_READER
    if (onlyForged) {
        ForgedReplies(qem, QEM_FORGED_COLLADA_READER);
        return 0;
    }
#endif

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
        {"COLLADA mesh, 11 levels of 2 instances of 1000 triangles", "model.dae",
         [] { return collada::InstancedGrid(11); }, "CVMNEWMESH", 0},
        {"COLLADA mesh, 12 levels of 2 instances of 1000 triangles", "model.dae",
         [] { return collada::InstancedGrid(12); }, "CVMNEWMESH", 0},
        {"COLLADA mesh, 200000 one-triangle nodes", "model.dae", [] { return collada::TriangleNodes(200000); },
         "CVMNEWMESH", 0},
        {"COLLADA mesh, 64 instances of 1000 triangles", "model.dae", [] { return collada::InstancedGrid(6); },
         "CVMNEWMESH", 0},
        {"COLLADA mesh, 1024 instances of 1000 triangles (near the bound)", "model.dae",
         [] { return collada::InstancedGrid(10); }, "CVMNEWMESH", 0},
        {"COLLADA character, 11 levels of 2 instances of 1000 triangles", "model.dae",
         [] { return collada::InstancedGrid(11); }, "CVMCHARACTER", 0},
        {"COLLADA character, 12 levels of 2 instances of 1000 triangles", "model.dae",
         [] { return collada::InstancedGrid(12); }, "CVMCHARACTER", 0},
        {"COLLADA character, 200000 one-triangle nodes", "model.dae", [] { return collada::TriangleNodes(200000); },
         "CVMCHARACTER", 0},
        {"COLLADA character, 64 instances of 1000 triangles", "model.dae", [] { return collada::InstancedGrid(6); },
         "CVMCHARACTER", 0},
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

    Interrupt(qem, inputs[4], 2, SIGTERM);
    // The same shape ten times over, whose load lasts past the request.
    const Input longVrml = {"VRML mesh of ten times the braces and translations", "model.wrl",
                            [] { return VrmlDeepTransforms(10); }, "CVMMESH", 0};
    Interrupt(qem, longVrml, 2, SIGTERM);
    const Input collada = {"COLLADA document of 2 x 820^2 triangles", "grid.dae",
                           [] { return collada::Grid(820); }, "CVMNEWMESH", 0};
    std::printf("COLLADA document: %.1f MB\n", double(collada.make().size()) / 1e6);
    Interrupt(qem, collada, 2, SIGTERM);
    Interrupt(qem, collada, 1.5, SIGKILL);

#ifdef QEM_FORGED_COLLADA_READER
    ForgedReplies(qem, QEM_FORGED_COLLADA_READER);
#endif
    return 0;
}
