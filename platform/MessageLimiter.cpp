#include "platform/MessageLimiter.h"

bool MessageLimiter::Admit(const std::string& text, Clock::time_point now, int64_t& ended) {
    ended = 0;
    if (now - m_windowStart >= kWindow) {
        ended = TakeHeld();
        m_windowStart = now;
        m_seen.clear();
        m_written = 0;
    }
    // Once the window's lines are spent no text is remembered: a flood of
    // different texts takes no memory.
    if (m_written < kLinesInAll && ++m_seen[text] <= kLinesOfOneText) {
        ++m_written;
        return true;
    }
    ++m_held;
    return false;
}

int64_t MessageLimiter::TakeHeld() {
    const int64_t held = m_held;
    m_held = 0;
    return held;
}

std::string MessageLimiter::HeldText(int64_t held) {
    return std::to_string(held) + (held == 1 ? " more message" : " more messages") + " not shown";
}
