/*
 * Sends libraries' log lines through one process-wide object whose mutex keeps lines whole. For
 * each line, a limiter decides whether it is written or held back. When a held run ends, or on
 * Flush, one line with the limiter's held text is written under the library that was last held.
 * Lines go to the writer when one is set, or else to stderr.
 */
#include "LibraryLog.h"

#include <cstdio>

LibraryLog& LibraryLog::Process() {
    // Kept to the process's end: a library may log from any thread while
    // the process ends.
    static LibraryLog* log = new LibraryLog;
    return *log;
}

void LibraryLog::SetWriter(Writer writer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writer = writer;
}

void LibraryLog::Line(const char* library, const std::string& text, Clock::time_point now) {
    std::lock_guard<std::mutex> guard(m_lock);
    int64_t ended = 0;
    const bool write = m_limiter.Admit(text, now, ended);
    WriteHeld(ended);
    if (write)
        Write(std::string(library) + ": " + text + "\n");
    else
        m_heldFrom = library;
}

void LibraryLog::Flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    WriteHeld(m_limiter.TakeHeld());
}

void LibraryLog::WriteHeld(int64_t held) {
    if (held > 0) Write(m_heldFrom + ": " + MessageLimiter::HeldText(held) + "\n");
}

void LibraryLog::Write(const std::string& line) {
    if (m_writer) {
        m_writer(line.c_str());
    } else {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}
