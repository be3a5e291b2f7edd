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
    if (now - m_windowStart >= kWindow) {
        FlushLocked();
        m_windowStart = now;
        m_seen.clear();
        m_written = 0;
    }
    // Once the window's lines are spent no text is remembered: a flood of
    // different texts takes no memory.
    if (m_written < kLinesInAll && ++m_seen[text] <= kLinesOfOneText) {
        ++m_written;
        Write(std::string(library) + ": " + text + "\n");
    } else {
        ++m_held;
        m_heldFrom = library;
    }
}

void LibraryLog::Flush() {
    std::lock_guard<std::mutex> guard(m_lock);
    FlushLocked();
}

void LibraryLog::FlushLocked() {
    if (m_held == 0) return;
    Write(m_heldFrom + ": " + std::to_string(m_held) + (m_held == 1 ? " more message" : " more messages") +
          " not shown\n");
    m_held = 0;
}

void LibraryLog::Write(const std::string& line) {
    if (m_writer) {
        m_writer(line.c_str());
    } else {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}
