// The Draw operations of the scene's script classes draw between SceneBegin
// and SceneEnd only, and pick only under a pixel of the viewport.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "state/EngineState.h"
#include "vm/VirtualMachine.h"

// Draw's picking flag.
constexpr int32_t kScriptDrawPick = 0x20;

inline bool InScene() { return g_engineState && g_engineState->Scene().inScene; }

// True inside a frame; otherwise message 2008 "The command must be executed
// between SceneBegin and SceneEnd." stops the script.
inline bool RequireInScene() {
    if (InScene()) return true;
    VmErrorMsg(2008);
    return false;
}

// The same with the machine's own message, which names no method.
inline bool RequireInSceneUnnamed() {
    if (InScene()) return true;
    if (g_currentVM) g_currentVM->ErrorMsg(2008);
    return false;
}

// A draw with the picking flag picks only while the engine window has the
// keyboard focus and (x, y) lies in the viewport, its width and height
// included; otherwise it draws nothing and answers -1.
inline bool CanPick(int32_t x, int32_t y) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const bool active = g_engineState && g_engineState->Input().hasFocus;
    return active && x >= 0 && x <= viewport[2] && y >= 0 && y <= viewport[3];
}
