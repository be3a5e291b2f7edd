// The messages of the plug-in's libraries, on their way to the engine's log:
// a flood of them (a song that overruns the synthesizer can make FluidSynth
// complain millions of times a second) is cut to a few lines and a count.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class LibraryLog {
public:
    using Writer = void (*)(const char* text);
    using Clock = std::chrono::steady_clock;

    // Within a window, the first lines of each text and a few in all are
    // written; the others are counted, and the count is written as one line
    // with the first line after the window (or at a Flush).
    static constexpr std::chrono::seconds kWindow{10};
    static constexpr int kLinesOfOneText = 3;
    static constexpr int kLinesInAll = 10;

    // The process's log; standard error until SetWriter.
    static LibraryLog& Process();

    // Where the lines go (one line a call, its end included); null: standard
    // error.
    void SetWriter(Writer writer);
    // `text` (no line end) from `library`, at `now`.
    void Line(const char* library, const std::string& text, Clock::time_point now = Clock::now());
    // Writes the count of the lines held back, if any.
    void Flush();

private:
    void Write(const std::string& line);
    void FlushLocked();

    std::mutex m_lock;
    Writer m_writer = nullptr;
    Clock::time_point m_windowStart{};
    std::map<std::string, int> m_seen;
    int m_written = 0;
    int64_t m_held = 0;
    std::string m_heldFrom;
};
