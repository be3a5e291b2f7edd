// The messages of the plug-in's libraries, on their way to the engine's log:
// a flood of them (a song that overruns the synthesizer can make FluidSynth
// complain millions of times a second) is cut to a few lines and a count
// (MessageLimiter).
#pragma once

#include <mutex>
#include <string>

#include "platform/MessageLimiter.h"

class LibraryLog {
public:
    using Writer = void (*)(const char* text);
    using Clock = MessageLimiter::Clock;

    static constexpr std::chrono::seconds kWindow = MessageLimiter::kWindow;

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
    void WriteHeld(int64_t held);

    std::mutex m_lock;
    Writer m_writer = nullptr;
    MessageLimiter m_limiter;
    std::string m_heldFrom;
};
