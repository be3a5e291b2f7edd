/*
 * Builds one OnFrame program as a chain of steps. Emitted code first sets the step G(0) and the
 * frame count G(1) to 0 and prints "BEGIN" while G(0) is still void. Each step starts with a jump
 * past itself unless G(0) equals its index, and indexes follow the order the steps are added. A
 * frame therefore runs only the current step and returns. A step moves on by incrementing G(0) and
 * resetting G(1).
 */
#include "support/FrameSteps.h"

namespace qemtest {

FrameSteps::FrameSteps() : b(s.Builder()) {
    b.SetGlobalCount(10);
    const Label started = b.NewLabel();
    b.Emit(OP_JUMP_NOT_VOID, G(0), None(), At(started));
    b.Emit(OP_COPY, VInt(0), None(), G(0));
    b.Emit(OP_COPY, VInt(0), None(), G(1));
    s.Print("BEGIN\n");
    b.Bind(started);
}

void FrameSteps::Do(const std::function<void()>& body) {
    const Label next = Begin();
    body();
    End(next);
}

void FrameSteps::WaitFor(const std::string& label, const std::function<Opnd()>& probe, bool expected, int ms) {
    const Label next = Begin();
    const Label done = b.NewLabel(), wait = b.NewLabel(), timed = b.NewLabel();
    // Only a wait's first frame (G(1) still 0) sets the deadline: ms 20000 at GETTIME 5000 puts
    // 25000 in G(9).
    b.Emit(OP_JUMP_NE, G(1), VInt(0), At(timed));
    b.Emit(OP_ADD, s.Global("GETTIME"), VInt(ms), G(9));
    b.Bind(timed);
    b.Emit(OP_INC, G(1));
    s.Global("SLEEP", {VInt(20)});
    const Opnd v = probe();
    b.Emit(OP_JUMP_EQ, v, VBool(expected), At(done));
    // While the probe differs and the clock is before G(9), the frame returns and the step
    // repeats. Otherwise the value is printed, even if the limit ran out, and the next step
    // follows.
    b.Emit(OP_JUMP_LT, s.Global("GETTIME"), G(9), At(wait));
    b.Bind(done);
    Print(label, v);
    b.Bind(wait);
    b.Return();
    b.Bind(next);
}

void FrameSteps::Check(const std::string& label, const std::function<Opnd()>& probe) {
    const Label next = Begin();
    Print(label, probe());
    b.Return();
    b.Bind(next);
}

void FrameSteps::Hold(int ms) {
    const Label next = Begin();
    const Label wait = b.NewLabel(), timed = b.NewLabel();
    b.Emit(OP_JUMP_NE, G(1), VInt(0), At(timed));
    b.Emit(OP_ADD, s.Global("GETTIME"), VInt(ms), G(9));
    b.Bind(timed);
    b.Emit(OP_INC, G(1));
    s.Global("SLEEP", {VInt(20)});
    b.Emit(OP_JUMP_LT, s.Global("GETTIME"), G(9), At(wait));
    // G(1) is reset so the next timed step sets its own deadline.
    b.Emit(OP_COPY, VInt(0), None(), G(1));
    b.Emit(OP_INC, G(0));
    b.Bind(wait);
    b.Return();
    b.Bind(next);
}

Opnd FrameSteps::Keep(int k, const Opnd& v) {
    b.Emit(OP_COPY, v, None(), G(k));
    return G(k);
}

void FrameSteps::Print(const std::string& label, const Opnd& v) {
    s.Print((label + " ").c_str());
    s.Record(v);
    b.Emit(OP_COPY, VInt(0), None(), G(1));
    b.Emit(OP_INC, G(0));
}

Label FrameSteps::Begin() {
    const Label next = b.NewLabel();
    b.Emit(OP_JUMP_NE, G(0), VInt(m_steps++), At(next));
    return next;
}

void FrameSteps::End(const Label& next) {
    b.Emit(OP_INC, G(0));
    b.Return();
    b.Bind(next);
}

}  // namespace qemtest
