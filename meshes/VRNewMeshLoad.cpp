#include <string>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"

namespace {

// The largest model file read.
constexpr uint64_t kMaxModelFileBytes = uint64_t{256} << 20;

}  // namespace

int32_t VRNewMesh::Load(const char* name, int32_t flags, float crease) {
    creaseAngle = crease;
    normalsPresent = 0;
    const std::string file = name ? name : "";
    if (file.find("dae") != std::string::npos) return LoadDAE(file.c_str(), flags);

    const std::string path = std::string(BaseDirectory()) + file;
    ScriptFile opened = ScriptFile::Open(PathResolver::Shared().Resolve(path), kMaxModelFileBytes);
    if (opened.GetStatus() == ScriptFile::NotFound) {
        ReportError("VRNewMesh: File not found:", path.c_str());
        return 0;
    }
    if (!opened.IsOpen()) {
        ReportError("VRNewMesh: File refused:", opened.Reason().c_str());
        return 0;
    }
    FILE* stream = opened.TakeStdio();
    if (file.find("txt") != std::string::npos)
        MeshLoader::LoadTxt(stream, *this, flags);
    else
        MeshLoader::LoadAAM(stream, *this, path.c_str(), flags);
    ComputeSubsetBoundingBoxes();
    return 1;
}
