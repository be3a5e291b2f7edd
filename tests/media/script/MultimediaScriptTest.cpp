// The multimedia script classes over a worker of the test with fake devices:
// the volume they post is held to 0..1, and a worker stuck in a command
// stops the script with the method's message (a full ring, or a query that
// gets no answer in time) instead of holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/CVmMM.h"
#include "media/script/CVmMMAvi.h"
#include "media/script/CVmMMMidi.h"
#include "media/script/CVmMMMp3.h"
#include "support/FakeMediaDevice.h"
#include "support/GlobalCalls.h"
#include "support/StandInEngine.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Clock = std::chrono::steady_clock;

// An engine whose machine owns a worker over fake devices.
struct Machine {
    Machine() { engine.Media().worker = &worker; }
    ~Machine() {
        devices.HoldOpen(false);
        engine.Media().worker = nullptr;
    }
    // MAIN as `build` writes it, on a machine with the engine's messages.
    std::string Run(const std::function<void(MethodScript&)>& build) {
        MethodScript s("MAIN");
        build(s);
        EngineMessagesMachine vm;
        vm.RegisterClass(new CVmMMAvi::CRegister());
        vm.RegisterClass(new CVmMMMidi::CRegister());
        vm.RegisterClass(new CVmMMMp3::CRegister());
        return RunScript(vm, s).output;
    }
    FakeMediaDevices devices;
    CVmMM worker{devices, nullptr};
    StandInEngine engine;
};

}  // namespace

TEST(MultimediaScript, VolumesAreHeldToZeroToOne) {
    const struct {
        float volume;
        int32_t synthesizer;
    } cases[] = {{2, 65535}, {-1, 0}, {0.5f, 32767}};
    for (const auto& c : cases) {
        Machine m;
        EXPECT_EQ(m.Run([&](MethodScript& s) { s.Call(s.New("CVMMMMIDI"), "SETVOLUME", {VReal(c.volume)}); }),
                  "");
        int32_t x, y, w, h;
        ASSERT_EQ(m.worker.Query(x, y, w, h), 0);  // the volume went before
        EXPECT_EQ(m.worker.Player().SynthesizerVolume(), c.synthesizer) << c.volume;
    }
}

TEST(MultimediaScript, AStuckWorkerStopsTheScriptInsteadOfHoldingIt) {
    const struct {
        const char* what;
        bool ringFull;
        const char* cls;
        const char* method;
        std::vector<Opnd> args;
        const char* error;
    } cases[] = {
        {"a size from a query", false, "CVMMMAVI", "MOVE", {VReal(0.5f), VReal(0.5f), VInt(0), VInt(0)},
         "MOVE: Multimedia Overflow."},
        {"a query into a full ring", true, "CVMMMAVI", "MOVE", {VReal(0.5f), VReal(0.5f), VInt(0), VInt(0)},
         "MOVE: Multimedia Overflow."},
        {"a move", true, "CVMMMAVI", "MOVE", {VReal(0.5f), VReal(0.5f), VInt(1), VInt(1)},
         "MOVE: Multimedia Overflow."},
        {"a play", true, "CVMMMMIDI", "PLAY", {VBool(false)}, "PLAY: Multimedia Overflow."},
        {"a load", true, "CVMMMMP3", "LOAD", {VStr("a.mp3")}, "LOAD: Multimedia Overflow."},
        {"a volume", true, "CVMMMMP3", "SETVOLUME", {VReal(0.5f)}, "SETVOLUME: Cannot set volume."},
        {"a seek", true, "CVMMMMP3", "SEEK", {VInt(10)}, "SEEK: Cannot set volume."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        m.devices.HoldOpen(true);
        ASSERT_EQ(m.worker.Post(kMmVideoOpen, 0, 0, "a.avi"), 0);
        ASSERT_TRUE(m.devices.WaitUntilHeld(5000));
        if (c.ringFull)
            while (m.worker.Post(kMmMidiStop) == 0) {
            }
        const auto start = Clock::now();
        const std::string out = m.Run([&](MethodScript& s) {
            s.Call(s.New(c.cls), c.method, c.args);
            s.Print("went on\n");
        });
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(FirstError(out), c.error) << out;
        EXPECT_EQ(out.find("went on"), std::string::npos) << out;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
