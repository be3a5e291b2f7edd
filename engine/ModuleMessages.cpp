// The engine window's messages: the module's own, then the script's OnEvent
// and the input state.
#include "EngineModule.h"

#include "engine/DownloadManager.h"
#include "engine/ModuleHooks.h"
#include "platform/GlutMessages.h"
#include "platform/GlutWindow.h"
#include "platform/WindowMessageQueue.h"

// Returns 1 when the message was handled and 0 otherwise; the result, when given, is always set to
// 0. The module's own download and media messages are settled first and never reach the script.
int CVRModule3D::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (result) *result = 0;
    ModuleHooks& hooks = EngineModuleHooks();
    switch (message) {
    case kWmEraseBackground:  // no background erase
        return 1;
    case kMmMciNotify:
        if (hooks.postMultimedia) hooks.postMultimedia(kMultimediaNotify, static_cast<intptr_t>(wParam), lParam, "");
        return 1;
    case kMmMediaRefused:
        if (hooks.warnMediaRefusals && m_machine) hooks.warnMediaRefusals(*m_machine);
        return 1;
    // The script's DownloadReady callback gets the download's id from wParam; the queue is then
    // started again so the next download goes out.
    case kMsgDownloadReady: {
        CVmValue id;
        id.SetInteger(static_cast<int32_t>(wParam));
        m_machine->CallScriptFunction(1, m_machine->CallbackIndex(CVRMachine::DownloadReady), &id);
        m_machine->Downloads().Start();
        return 1;
    }
    case kMsgDownloadFailed:
        StopModule(m_machine->Downloads().MessageText().c_str());
        return 1;
    // A stop that comes after the script is running is ignored; before that it stops the module
    // while it is still loading.
    case kMsgDownloadStopped:
        if (m_state != Running) StopModule("Download STOPPED");
        return 1;
    case kMsgDownloadRetry:
        m_machine->Downloads().Start();
        return 1;
    case kMsgDownloadWarning:
        m_log << "\nWARNING! " << m_machine->Downloads().MessageText();
        return 1;
    default:
        break;
    }
    // Without a machine, only the module's own messages above are handled.
    if (!m_machine) return 0;
    // The script sees the message first.
    m_machine->PostWindowEvent(message, wParam, lParam);
    switch (message) {
    case kWmKeyDown:
        if (wParam == kVkF9) CheckShiftF9();
        return 1;
    case kWmSysKeyDown:
        // Bit 29 of lParam is set when Alt is held, so Alt+F4 asks the host to quit and raises
        // error -1 on the machine.
        if (wParam == kVkF4 && (static_cast<uint32_t>(lParam) & (1u << 29))) {
            HostQuitFlag = true;
            m_machine->Error(-1);
        }
        return 1;
    // A focus change marks a resize, so the next Frame sets the viewport again.
    case kWmSetFocus:
    case kWmKillFocus:
        m_machine->Input().hasFocus = message == kWmSetFocus ? 1 : 0;
        m_resize = 1;
        return 1;
    case kWmMouseLeave:
        m_machine->Input().mouseTracking = 0;
        return 1;
    case kWmMouseMove:
    case kWmLButtonDown:
    case kWmLButtonUp:
    case kWmRButtonDown:
    case kWmRButtonUp:
    case kWmMButtonDown:
    case kWmMButtonUp:
    case kWmMouseWheel:
        MouseUpdate(wParam, lParam);
        return 1;
    case kWmLButtonDblClk:
    case kWmRButtonDblClk:
    case kWmMButtonDblClk:
        DoubleClickUpdate(wParam, lParam);
        return 1;
    case kWmChar:
        m_machine->PutKey(static_cast<int32_t>(wParam));
        return 1;
    case kWmWindowPosChanged:
        m_resize = 1;
        return 1;
    default:
        return 0;
    }
}

// Shift+F9 quits the same way Alt+F4 does; the result is always 0.
int CVRModule3D::CheckShiftF9() {
    if (IsVirtualKeyDown(kVkShift)) {
        HostQuitFlag = true;
        m_machine->Error(-1);
    }
    return 0;
}

void CVRModule3D::MouseUpdate(uintptr_t wParam, intptr_t lParam) {
    const int32_t previous = m_machine->GetMouseButtons();
    // The low word of wParam holds the button flags and the high word holds the signed wheel
    // delta.
    const uint32_t buttons = static_cast<uint32_t>(wParam) & 0xFFFF;
    // Capture needs nothing here: X keeps delivering a drag to the window,
    // and the window keeps the cursor the script chose.
    if (buttons != 0) FocusEngineWindow();
    const int16_t wheel = static_cast<int16_t>((static_cast<uint32_t>(wParam) >> 16) & 0xFFFF);
    if (wheel != 0) {
        // Whole notches only: a delta of 240 adds 2, -120 subtracts 1, and 60 adds nothing.
        m_machine->Input().wheelCount += wheel / 120;
    } else {
        const uint32_t l = static_cast<uint32_t>(lParam);
        // The previous double-click byte (0xFF00) is kept and the low bits are replaced by the
        // buttons; the coordinates are signed words, so a low word of 0xFFFF gives x = -1.
        m_machine->SetMouse(static_cast<int32_t>((static_cast<uint32_t>(previous) & 0xFF00u) | buttons),
                            static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>(l >> 16));
    }
    m_machine->Input().mouseTracking = 1;
}

void CVRModule3D::DoubleClickUpdate(uintptr_t wParam, intptr_t lParam) {
    const uint32_t previous = static_cast<uint32_t>(m_machine->GetMouseButtons());
    const uint32_t l = static_cast<uint32_t>(lParam);
    // The button flags are shifted into the double-click byte and ORed with the previous one,
    // which clears the single-click bits.
    m_machine->SetMouse(static_cast<int32_t>((previous & 0xFF00u) | (static_cast<uint32_t>(wParam) << 8)),
                        static_cast<int32_t>(l & 0xFFFF), static_cast<int32_t>(l >> 16));
    FocusEngineWindow();
}

// Frame calls this before drawing; each queued message goes through HandleMessage without a result
// pointer.
void CVRModule3D::DrainWindowMessages() {
    WindowMessageQueue::EngineWindow().Drain(
        [this](const WindowMessage& m) { HandleMessage(m.message, m.wParam, m.lParam, nullptr); });
}
