#include "MultimediaPosts.h"

#include "media/CVmMM.h"
#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

namespace multimedia {

CVmMM* Worker() { return g_engineState ? g_engineState->Media().worker : nullptr; }

bool Post(int32_t type, intptr_t a1, intptr_t a2, const std::string& text, int32_t overflow) {
    CVmMM* worker = Worker();
    if (!worker || worker->Post(type, a1, a2, text) == 0) return true;
    VmErrorMsg(overflow);
    return false;
}

bool PostRect(int32_t type, int32_t x, int32_t y, int32_t width, int32_t height) {
    CVmMM* worker = Worker();
    if (!worker) return true;
    CMMEvent& c = worker->Staging();
    c.type = type;
    c.a1 = x;
    c.a2 = y;
    c.a3 = width;
    c.a4 = height;
    c.text.clear();
    if (worker->PostCommand() == 0) return true;
    VmErrorMsg(kOverflow);
    return false;
}

void PostLoad(const char* name, int32_t type, intptr_t parent) {
    if (!name) {
        VmErrorMsg(kCannotLoad, "");
        return;
    }
    Post(type, 0, parent, name);
}

void PostVolume(const char* device, float volume) {
    const float held = !(volume >= 0) ? 0 : volume > 1 ? 1 : volume;
    Post(kMmSetVolume, 0, static_cast<intptr_t>(held * 100), device, kCannotSetVolume);
}

}  // namespace multimedia
