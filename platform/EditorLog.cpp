#include "platform/EditorLog.h"

#include <mutex>

#include "platform/FifoWriter.h"
#include "platform/FileSystem.h"

std::string EditorLogPipePath() { return TempFolder() + "Tavoret_NEMEDPIPE"; }

void EditorLog(const char* data, int32_t length) {
    if (!data || length <= 0) return;
    // Each text reaches the editor whole: a write longer than the pipe's
    // atomic size could otherwise be interleaved with another thread's.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    WriteToFifo(EditorLogPipePath(), data, static_cast<size_t>(length));
}
