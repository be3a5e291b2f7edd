// The program following what a script's display lists write (the levels it
// makes of textures at quality 1 follow a write when its list runs), on the
// lists that are costly to follow:
//  - a list that names 8000 units with a texture bound on each and pushes
//    the texture state 8000 times before a write (the GL has 192 units and
//    a stack of 16), called once;
//  - a glCallLists of 33 MB of offsets inside a list being compiled;
//  - a 2048 x 2048 texture bound on all 192 units, written through one of
//    them by one list and through each of them by another;
//  - a list that names 20,000 units in turn with a write after each;
// each in a program of its own: the time of each call (the script's own
// clock), the program's peak above a run that does nothing, and how long
// a SIGTERM takes to end it; and a SIGTERM 2 s into the script of the
// glCallLists, whose list opens at once.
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
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/ImageFiles.h"
#include "support/ProgramBuilder.h"

using namespace bench;
using namespace qemtest;

namespace {

constexpr int32_t kCompile = 0x1300, kTexture2D = 0x0DE1, kRgb = 0x1907, kUnsignedByte = 0x1401,
                  kTextureBit = 0x40000;

// Globals of the scripts: the texture and its GL name, a list, loop
// counters, the clock.
constexpr int32_t kTexture = 0, kName = 1, kList = 2, kOuter = 3, kInner = 4, kStart = 5, kTime = 6, kText = 7;

std::vector<uint8_t> Script(const std::function<void(ProgramBuilder&)>& body) {
    ProgramBuilder b;
    b.SetGlobalCount(8);
    b.Return();
    b.Function("ONINIT", 0);
    b.CallNative("OUTPUTLN", {VStr("BEGIN")}, None());
    body(b);
    b.CallNative("OUTPUTLN", {VStr("DONE")}, None());
    b.Return();
    return b.WriteFile();
}

// body() `count` times, G(counter) from 0.
void Loop(ProgramBuilder& b, int32_t counter, int32_t count, const std::function<void()>& body) {
    b.Emit(OP_COPY, VInt(0), None(), G(counter));
    const Label top = b.NewLabel();
    b.Bind(top);
    body();
    b.Emit(OP_ADD, G(counter), VInt(1), G(counter));
    b.Emit(OP_JUMP_LT, G(counter), VInt(count), At(top));
}

// Prints "ms N", the milliseconds `call` takes.
void Timed(ProgramBuilder& b, const std::function<void()>& call) {
    b.CallNative("GetTime", {}, G(kStart));
    call();
    b.CallNative("GetTime", {}, G(kTime));
    b.Emit(OP_SUB, G(kTime), G(kStart), G(kTime));
    b.CallNative("OUTPUTLN", {VStr("ms "), G(kTime)}, None());
}

// A picture of the folder at quality 1, bound; its GL name in G(kName).
void Bound(ProgramBuilder& b, const char* file) {
    b.CallNative("SceneSetParam", {VInt(64), VInt(1)}, None());
    b.CallNative("CVMTEXTURE", {VStr(file), VInt(0x40000)}, G(kTexture));
    b.CallNative("SETACTIVETEXTURE", {G(kTexture)}, None());
    b.CallMethod(G(kTexture), "ID", {}, G(kName));
}

// glTexSubImage2D of side x side texels at (x, y).
void Write(ProgramBuilder& b, int32_t x, int32_t y, int32_t side) {
    const std::string texels(static_cast<size_t>(side) * side * 3, 'B');
    b.CallNative("glTexSubImage2D", {VInt(kTexture2D), VInt(0), VInt(x), VInt(y), VInt(side), VInt(side), VInt(kRgb),
                                     VInt(kUnsignedByte), VStr(texels.c_str())},
                 None());
}

void Units8000(ProgramBuilder& b) {
    Bound(b, "../small.png");
    b.CallNative("glGenLists", {VInt(1)}, G(kList));
    b.CallNative("glNewList", {G(kList), VInt(kCompile)}, None());
    Loop(b, kOuter, 8000, [&] {
        b.CallNative("glActiveTextureARB", {G(kOuter)}, None());
        b.CallNative("glBindTexture", {VInt(kTexture2D), G(kName)}, None());
    });
    Loop(b, kOuter, 8000, [&] { b.CallNative("glPushAttrib", {VInt(kTextureBit)}, None()); });
    Write(b, 0, 0, 4);
    b.CallNative("glEndList", {}, None());
    Timed(b, [&] { b.CallNative("glCallList", {G(kList)}, None()); });
}

void CallLists33Mb(ProgramBuilder& b) {
    b.Emit(OP_COPY, VStr(std::string(4080, 'A').c_str()), None(), G(kText));
    Loop(b, kOuter, 13, [&] { b.Emit(OP_ADD, G(kText), G(kText), G(kText)); });
    b.CallNative("glGenLists", {VInt(1)}, G(kList));
    b.CallNative("glNewList", {G(kList), VInt(kCompile)}, None());
    Timed(b, [&] { b.CallNative("glCallLists", {VInt(4080 << 13), VInt(kUnsignedByte), G(kText)}, None()); });
    b.CallNative("glEndList", {}, None());
}

void Units192(ProgramBuilder& b) {
    Bound(b, "../costly.png");
    Loop(b, kOuter, 192, [&] {
        b.CallNative("glActiveTextureARB", {G(kOuter)}, None());
        b.CallNative("glBindTexture", {VInt(kTexture2D), G(kName)}, None());
    });
    b.CallNative("glActiveTextureARB", {VInt(0)}, None());
    b.CallNative("glGenLists", {VInt(2)}, G(kList));
    b.CallNative("glNewList", {G(kList), VInt(kCompile)}, None());
    Write(b, 64, 0, 64);
    b.CallNative("glEndList", {}, None());
    b.Emit(OP_ADD, G(kList), VInt(1), G(kInner));
    b.CallNative("glNewList", {G(kInner), VInt(kCompile)}, None());
    Loop(b, kOuter, 192, [&] {
        b.CallNative("glActiveTextureARB", {G(kOuter)}, None());
        Write(b, 0, 0, 64);
    });
    b.CallNative("glEndList", {}, None());
    Timed(b, [&] { b.CallNative("glCallList", {G(kList)}, None()); });
    Timed(b, [&] { b.CallNative("glCallList", {G(kInner)}, None()); });
}

void Units20000(ProgramBuilder& b) {
    Bound(b, "../small.png");
    b.CallNative("glGenLists", {VInt(1)}, G(kList));
    b.CallNative("glNewList", {G(kList), VInt(kCompile)}, None());
    Loop(b, kOuter, 20000, [&] {
        b.CallNative("glActiveTextureARB", {G(kOuter)}, None());
        Write(b, 0, 0, 1);
    });
    b.CallNative("glEndList", {}, None());
    Timed(b, [&] { b.CallNative("glCallList", {G(kList)}, None()); });
}

// The milliseconds of each "ms N" line of the output.
std::vector<int> Milliseconds(const std::string& output) {
    std::vector<int> ms;
    for (size_t at = output.find("ms "); at != std::string::npos; at = output.find("ms ", at + 3))
        ms.push_back(std::atoi(output.c_str() + at + 3));
    return ms;
}

void Pictures(const std::string& work) {
    WriteFile(work + "../small.png", UniformPngBytes(64, 64, 8, 2));
    WriteFile(work + "../costly.png", UniformPngBytes(2048, 2048, 8, 2));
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
        void (*body)(ProgramBuilder&);
    } rows[] = {
        {"nothing", nullptr},
        {"8000 units and pushes, one call", Units8000},
        {"33 MB glCallLists in a list", CallLists33Mb},
        {"2048 x 2048 written through 1 unit, then through 192", Units192},
        {"20,000 units with a write after each", Units20000},
    };
    bool met = true;
    double idle = 0;
    for (const auto& row : rows) {
        ProgramRun run(qem, Script([&](ProgramBuilder& b) {
                           if (row.body) row.body(b);
                       }),
                       Pictures);
        Clock::time_point when;
        if (!run.WaitFor("DONE", 300, when)) {
            std::printf("%s: did not end (%s)\n", row.label, run.Errors().c_str());
            met = false;
            continue;
        }
        const double peak = PeakMb(run.Pid());
        int code = 0;
        const double end = Terminate(run, &code);
        const std::vector<int> ms = Milliseconds(run.Output());
        std::printf("%s:", row.label);
        for (const int m : ms) std::printf(" %d ms", m);
        std::printf(", peak %.0f MB (%+.0f MB), SIGTERM: exit %d in %.2f s\n", peak, peak - idle, code, end);
        if (!row.body) {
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
        ProgramRun run(qem, Script(CallLists33Mb), Pictures);
        Clock::time_point began;
        if (run.WaitFor("BEGIN", 60, began)) {
            std::this_thread::sleep_until(began + std::chrono::seconds(2));
            int code = 0;
            const double end = Terminate(run, &code);
            std::printf("33 MB glCallLists, SIGTERM 2 s after the list opened: exit %d in %.2f s\n", code, end);
            met = Met(code == 0 && end >= 0 && end <= 2) && met;
        }
    }
    return met ? 0 : 1;
}
