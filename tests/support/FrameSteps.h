// A script whose OnFrame runs one step after another, for end-to-end tests
// of what answers late (the multimedia worker, the devices, downloads): G(0)
// is the step, G(1) counts a step's frames, G(9) holds a wait's end, the
// objects and flags live in G(2) to G(8).
#pragma once

#include <functional>
#include <string>

#include "support/MethodScript.h"

namespace qemtest {

class FrameSteps {
public:
    FrameSteps();

    // Runs the body in one frame.
    void Do(const std::function<void()>& body);
    // Each frame (sleeping 20 ms in it) until the probe gives `expected`, for
    // at most `ms` by the clock; then prints "label value". The worker, the
    // devices and the sound output answer late on a busy machine: the limit
    // is generous.
    void WaitFor(const std::string& label, const std::function<Opnd()>& probe, bool expected, int ms = 20000);
    // Prints "label value" of the probe now.
    void Check(const std::string& label, const std::function<Opnd()>& probe);
    // Lets `ms` pass over frames, by the clock: on a busy machine frames
    // come late.
    void Hold(int ms);
    // G(k), holding v.
    Opnd Keep(int k, const Opnd& v);

    MethodScript s{"ONFRAME"};
    ProgramBuilder& b;

private:
    // Prints the label and the value, and goes to the next step.
    void Print(const std::string& label, const Opnd& v);
    Label Begin();
    void End(const Label& next);

    int m_steps = 0;
};

}  // namespace qemtest
