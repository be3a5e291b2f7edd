// The program following what a script's display lists write (the levels it
// makes of textures at quality 1 follow a write when its list runs), on the
// lists that are costly to follow (tests/support/CostlyListScripts.h):
// units and pushes past the GL's, a glCallLists of 33 MB in a list, a
// 2048 x 2048 texture written through one unit and through each of 192,
// 20,000 units named in one list with a write after each, a glCallLists of
// 16,000,000 float offsets; each in a program of its own: the time of each
// call (the script's own clock), the program's peak above a run that does
// nothing, and how long a SIGTERM takes to end it; a SIGTERM 2 s into the
// script of the glCallLists, whose list opens at once, and one as the call
// of 16,000,000 offsets begins.
//
//   bench_display_lists <qem program>           (under a display, e.g. xvfb-run -a)
//
// Targets: each call within 2 s and 256 MB of the idle peak, the texture
// written through every unit within twice the time of the one written
// through one (it is remade once), every SIGTERM obeyed within 2 s.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/CostlyListScripts.h"

using namespace bench;
using namespace qemtest;

namespace {

void Pictures(const std::string& work) {
    for (const auto& [name, bytes] : CostlyListPictures()) WriteFile(work + "../" + name, bytes);
}

// Seconds from a SIGTERM to the program's end; -1 when it did not end.
double Terminate(ProgramRun& run, int* code) {
    const Clock::time_point sent = Clock::now();
    kill(run.Pid(), SIGTERM);
    *code = run.WaitExit(30);
    return *code < 0 ? -1 : std::chrono::duration<double>(Clock::now() - sent).count();
}

bool Met(bool met) {
    std::printf("  %s\n", met ? "target met" : "TARGET MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!ProgramArgument(argc, argv, qem)) return 2;
    const struct {
        const char* label;
        CostlyLists lists;
    } rows[] = {
        {"nothing", CostlyLists::kNothing},
        {"8000 units and pushes, one call", CostlyLists::kUnitsAndPushes},
        {"33 MB glCallLists in a list", CostlyLists::kCallLists33Mb},
        {"2048 x 2048 written through 1 unit, then through 192", CostlyLists::kUnits192},
        {"20,000 units with a write after each", CostlyLists::kUnits20000},
        {"glCallLists of 16,000,000 float offsets", CostlyLists::kFloatOffsets16M},
    };
    bool met = true;
    double idle = 0;
    for (const auto& row : rows) {
        ProgramRun run(qem, CostlyListScript(row.lists, false), Pictures);
        Clock::time_point when;
        if (!run.WaitFor("DONE", 300, when)) {
            std::printf("%s: did not end (%s)\n", row.label, run.Errors().c_str());
            met = false;
            continue;
        }
        const double peak = PeakMb(run.Pid());
        int code = 0;
        const double end = Terminate(run, &code);
        const std::vector<int> ms = CostlyListMilliseconds(run.Output());
        std::printf("%s:", row.label);
        for (const int m : ms) std::printf(" %d ms", m);
        std::printf(", peak %.0f MB (%+.0f MB), SIGTERM: exit %d in %.2f s\n", peak, peak - idle, code, end);
        if (row.lists == CostlyLists::kNothing) {
            idle = peak;
            continue;
        }
        bool fast = !ms.empty();
        for (const int m : ms) fast = fast && m <= 2000;
        if (ms.size() == 2) {
            std::printf("  through 192 units / through 1: %.2f\n", static_cast<double>(ms[1]) / std::max(ms[0], 1));
            fast = fast && ms[1] <= 2 * std::max(ms[0], 1);
        }
        met = Met(fast && peak - idle <= 256 && code == 0 && end >= 0 && end <= 2) && met;
    }
    // A SIGTERM 2 s after the script began: its list opened at once.
    {
        ProgramRun run(qem, CostlyListScript(CostlyLists::kCallLists33Mb, false), Pictures);
        Clock::time_point began;
        if (run.WaitFor("BEGIN", 60, began)) {
            std::this_thread::sleep_until(began + std::chrono::seconds(2));
            int code = 0;
            const double end = Terminate(run, &code);
            std::printf("33 MB glCallLists, SIGTERM 2 s after the list opened: exit %d in %.2f s\n", code, end);
            met = Met(code == 0 && end >= 0 && end <= 2) && met;
        }
    }
    // A SIGTERM as the 16,000,000 offsets are told and run.
    {
        ProgramRun run(qem, CostlyListScript(CostlyLists::kFloatOffsets16M, false), Pictures);
        Clock::time_point called;
        if (run.WaitFor("CALL", 60, called)) {
            int code = 0;
            const double end = Terminate(run, &code);
            std::printf("16,000,000 float offsets, SIGTERM as the call began: exit %d in %.2f s\n", code, end);
            met = Met(code == 0 && end >= 0 && end <= 2) && met;
        }
    }
    return met ? 0 : 1;
}
