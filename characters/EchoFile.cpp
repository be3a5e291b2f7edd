#include "characters/EchoFile.h"

#include <cstdarg>
#include <cstdio>

#include "platform/ScriptFile.h"

bool EchoFile::Open(const std::string& path) {
    Close();
    m_text.clear();
    if (!ScriptFile::WriteAll(path, "", 0, nullptr)) return false;
    m_path = path;
    m_open = true;
    return true;
}

void EchoFile::Printf(const char* format, ...) {
    if (!m_open) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        const size_t at = m_text.size();
        m_text.resize(at + size_t(n) + 1);
        std::vsnprintf(&m_text[at], size_t(n) + 1, format, again);
        m_text.resize(at + size_t(n));
    }
    va_end(again);
}

void EchoFile::Close() {
    if (!m_open) return;
    m_open = false;
    ScriptFile::WriteAll(m_path, m_text.data(), m_text.size(), nullptr);
    m_text.clear();
}
