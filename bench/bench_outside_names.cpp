// The time a script from the web takes to be told that a name outside its
// folder is missing, for a file that exists there and for one that does not:
// the program runs a script served over HTTP from 127.0.0.1 whose OnInit
// times, with GetPerformanceTimer, rounds of 300 FileExist calls and of 300
// LoadFile calls of each name, climbing from its cache into a folder of 2,000
// entries beside it. The medians of the rounds, per function and name, and
// the ratio of the slower to the faster.
//
//   bench_outside_names <qem program>   (under a display, e.g. xvfb-run -a)
//
// Target: for each function, the slower median at most 3 times the faster,
// so that the time tells nothing of what lies outside.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "support/HttpTestServer.h"
#include "support/ProgramBuilder.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

using namespace qemtest;

namespace {

constexpr int kRounds = 9;
constexpr int kCalls = 300;
constexpr int kEntries = 2000;

const char* const kFunctions[] = {"FILEEXIST", "LOADFILE"};
const char* const kNames[] = {"../big/entry01000.txt", "../big/absent.txt"};
const char* const kKinds[] = {"existing", "missing"};

// OnInit prints "<function> <kind> <microseconds>" for each round of each
// function and name, the names taking turns within a round, then "DONE".
std::vector<uint8_t> TimingScript() {
    ProgramBuilder b;
    b.Return();
    b.Function("ONINIT", 0);
    b.Emit(OP_RESERVE, I(4));
    for (int round = 0; round < kRounds; ++round) {
        for (const char* function : kFunctions) {
            for (int kind = 0; kind < 2; ++kind) {
                b.CallNative("GETPERFORMANCETIMER", {}, L(0));
                b.Emit(OP_COPY, VInt(0), None(), L(2));
                const Label loop = b.NewLabel();
                b.Bind(loop);
                b.CallNative(function, {VStr(kNames[kind])}, L(3));
                b.Emit(OP_INC, L(2));
                b.Emit(OP_JUMP_LT, L(2), VInt(kCalls), At(loop));
                b.CallNative("GETPERFORMANCETIMER", {}, L(1));
                b.Emit(OP_SUB, L(1), L(0), L(1));
                const std::string label = std::string(function) + " " + kKinds[kind] + " ";
                b.CallNative("OUTPUTLN", {VStr(label.c_str()), L(1)}, None());
            }
        }
    }
    b.CallNative("OUTPUTLN", {VStr("DONE")}, None());
    b.Return();
    return b.WriteFile();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!bench::ProgramArgument(argc, argv, qem)) return 2;
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/");
    for (int i = 0; i < kEntries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big/entry%05d.txt", i);
        WriteFile(scratch.Make("tmp/" + std::string(name)), "outside");
    }
    const std::vector<uint8_t> script = TimingScript();
    HttpTestServer server;
    server.Serve("/web/oracle.bin", std::string(script.begin(), script.end()));
    QemProcess program(qem, {server.Url("/web/oracle.bin"), "-w", "160", "-h", "120"}, scratch.Make("out.txt"),
                       {{"TMPDIR", temp}});
    if (!program.WaitFor("DONE\n", std::chrono::minutes(5))) {
        std::fprintf(stderr, "the script did not end:\n%s\n%s\n", program.Output().c_str(), program.Errors().c_str());
        return 1;
    }
    std::map<std::string, std::vector<double>> times;  // "<function> <kind>": ms per round
    std::istringstream lines(program.Output());
    for (std::string line; std::getline(lines, line);) {
        for (const char* function : kFunctions)
            for (const char* kind : kKinds) {
                const std::string label = std::string(function) + " " + kind + " ";
                const size_t at = line.find(label);
                if (at != std::string::npos) times[label].push_back(std::stod(line.substr(at + label.size())) / 1000);
            }
    }
    bool met = true;
    std::printf("%d rounds of %d calls of an outside name, %d entries in its folder (median ms a round)\n", kRounds,
                kCalls, kEntries);
    for (const char* function : kFunctions) {
        const double existing = Median(times[std::string(function) + " existing "]);
        const double missing = Median(times[std::string(function) + " missing "]);
        const double ratio = std::max(existing, missing) / std::max(1e-3, std::min(existing, missing));
        met = met && ratio <= 3.0;
        std::printf("%-10s existing %8.2f  missing %8.2f  slower/faster %6.2f  (target <= 3)\n", function, existing,
                    missing, ratio);
    }
    std::printf("%s\n", met ? "target met" : "TARGET MISSED");
    return met ? 0 : 1;
}
