/*
 * Defines the two engine globals and the bodies of the light pool and the pacing setters. Each
 * timing setter stores its value first and then calls the changed callback, if one is set, so the
 * callback sees the new value.
 */
#include "state/EngineState.h"

#include "scene/VRScene.h"

EngineState* g_engineState = nullptr;
uint32_t g_engineVersion[4] = {0, 0, 0, 0};

int32_t SceneState::AllocLight() {
    for (int32_t light = 0; light < kPoolLights; ++light) {
        if (!lightInUse[light]) {
            lightInUse[light] = 1;
            return light;
        }
    }
    return -1;
}

void SceneState::FreeLight(int32_t light) {
    if (light < 0 || light >= kPoolLights) return;
    lightInUse[light] = 0;
    if (scene) scene->Disable(light);
}

namespace {

// A negative or too long period becomes kMaxPeriod and a too short one becomes kMinPeriod; 2000
// fps gives 500 us, which is raised to 1000.
uint64_t ClampPeriod(int64_t us) {
    if (us < 0 || us > static_cast<int64_t>(TimingState::kMaxPeriod)) return TimingState::kMaxPeriod;
    if (us < static_cast<int64_t>(TimingState::kMinPeriod)) return TimingState::kMinPeriod;
    return static_cast<uint64_t>(us);
}

}  // namespace

void TimingState::SetFrameRate(int32_t fps) {
    // A rate of 0 returns before the division; -30 fps gives -33333 us, clamped to kMaxPeriod.
    if (fps != 0) SetFramePeriod(ClampPeriod(1000000 / static_cast<int64_t>(fps)));
}

void TimingState::SetTimeStep(int32_t ms) {
    // Widened to 64 bits before multiplying, so a large ms cannot overflow.
    timeStep = ClampPeriod(static_cast<int64_t>(ms) * 1000);
    if (changed) changed();
}

void TimingState::SetFramePeriod(uint64_t us) {
    framePeriod = us;
    if (changed) changed();
}
