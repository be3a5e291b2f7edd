#include "meshes/formats/ModelFile.h"

#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"

std::string ResolveModelPath(const std::string& path) { return PathResolver::Shared().Resolve(path); }

FILE* OpenModelFile(const std::string& path, std::string* refusal) {
    ScriptFile opened = ScriptFile::Open(ResolveModelPath(path), kMaxModelFileBytes);
    if (refusal) refusal->clear();
    if (!opened.IsOpen()) {
        if (refusal && opened.GetStatus() != ScriptFile::NotFound) *refusal = opened.Reason();
        return nullptr;
    }
    return opened.TakeStdio();
}
