/*
 * Collects printf text in a string and writes it to a ScriptFile in pieces of about 64 KiB,
 * stopping for good once the next line would pass kMostBytes. Open starts a fresh count; Printf
 * measures each line, then formats it straight onto the waiting text; Close flushes and finishes
 * the file.
 */
#include "characters/EchoFile.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/ScriptFile.h"

namespace {

// Text waits in memory up to this much before it is written.
constexpr size_t kWriteBytes = size_t{64} << 10;

// The last line of a trace that reached its size.
const std::string& CutLine() {
    static const std::string line =
        "[trace cut here: it is kept to " + std::to_string(EchoFile::kMostBytes) + " bytes]\n";
    return line;
}

}  // namespace

EchoFile::EchoFile() = default;

EchoFile::~EchoFile() { Close(); }

bool EchoFile::Open(const std::string& path) {
    Close();
    auto file = std::make_unique<ScriptFile>(ScriptFile::Create(path));
    if (!file->IsOpen()) return false;
    m_file = std::move(file);
    m_waiting.clear();
    m_bytes = 0;
    m_cut = false;
    return true;
}

void EchoFile::Printf(const char* format, ...) {
    if (!m_file || m_cut) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // A measuring pass; it uses up args, so the copy again feeds the formatting pass.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        // Room for the cut line is kept, so adding it never takes the trace past kMostBytes.
        if (m_bytes + size_t(n) + CutLine().size() > kMostBytes) {
            m_waiting += CutLine();
            m_cut = true;
        } else {
            const size_t at = m_waiting.size();
            // One extra byte for the terminator that vsnprintf writes; the next resize drops it.
            m_waiting.resize(at + size_t(n) + 1);
            std::vsnprintf(&m_waiting[at], size_t(n) + 1, format, again);
            m_waiting.resize(at + size_t(n));
            m_bytes += size_t(n);
        }
        if (m_waiting.size() >= kWriteBytes || m_cut) Flush();
    }
    va_end(again);
}

void EchoFile::Flush() {
    if (m_file && !m_waiting.empty()) m_file->Write(m_waiting.data(), m_waiting.size());
    m_waiting.clear();
}

void EchoFile::Close() {
    if (!m_file) return;
    Flush();
    m_file->Finish();
    m_file.reset();
}
