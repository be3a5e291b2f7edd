// Cuts a flood of log lines to a few lines and a count: within a window, the
// first lines of each text and a few in all are written; the others are
// counted, and the count is written as one line before the first line after
// the window (or when the holder flushes). Used for the messages of
// third-party libraries and for warnings that a network peer can cause at
// will. Not locked: its holder serialises the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

class MessageLimiter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kWindow{10};
    static constexpr int kLinesOfOneText = 3;
    static constexpr int kLinesInAll = 10;

    // Whether a line of `text` at `now` is written; one that is not is
    // counted. `ended` gets the count held back in a window that `now`
    // closed (0: none), to be written before the line.
    bool Admit(const std::string& text, Clock::time_point now, int64_t& ended);
    // The count held back so far, taken.
    int64_t TakeHeld();
    // The line that stands for `held` lines: "N more messages not shown".
    static std::string HeldText(int64_t held);

private:
    Clock::time_point m_windowStart{};
    std::map<std::string, int> m_seen;
    int m_written = 0;
    int64_t m_held = 0;
};
