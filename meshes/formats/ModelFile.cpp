#include "meshes/formats/ModelFile.h"

#include "platform/BlockingWait.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"

namespace {

// The engine's stop check takes a lock: it is asked once in this many
// reads, a few microseconds of reading.
constexpr unsigned kReadsPerStopCheck = 4096;

}  // namespace

std::string ResolveModelPath(const std::string& path) { return PathResolver::Shared().Resolve(path); }

FILE* OpenModelFile(const std::string& path, std::string* refusal) {
    ScriptFile opened = ScriptFile::Open(ResolveModelPath(path), kMaxModelFileBytes);
    if (refusal) refusal->clear();
    if (!opened.IsOpen()) {
        if (refusal) *refusal = opened.Refusal();
        return nullptr;
    }
    return opened.TakeStdio();
}

bool EndFileWhenStopped(FILE* file) {
    // Per thread: loads on two threads count their own reads.
    static thread_local unsigned reads = 0;
    if (++reads % kReadsPerStopCheck != 0 || !BlockingWaitStopped()) return false;
    if (file) std::fseek(file, 0, SEEK_END);
    return true;
}

bool LoadStopped() { return BlockingWaitStopped(); }
