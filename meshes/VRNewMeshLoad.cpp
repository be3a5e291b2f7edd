#include <algorithm>
#include <cctype>
#include <string>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/ModelFile.h"
#include "scene/EngineServices.h"

namespace {

// Whether the name holds `word` (lower case) in any letter case: exporters
// write ".DAE" as often as ".dae".
bool Contains(const std::string& name, const char* word) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find(word) != std::string::npos;
}

}  // namespace

int32_t VRNewMesh::Load(const char* name, int32_t flags, float crease) {
    creaseAngle = crease;
    normalsPresent = 0;
    const std::string file = name ? name : "";
    if (Contains(file, "dae")) return LoadDAE(file.c_str(), flags);

    const std::string path = std::string(BaseDirectory()) + file;
    std::string refusal;
    FILE* stream = OpenModelFile(path, &refusal);
    if (!stream) {
        if (refusal.empty())
            ReportError("VRNewMesh: File not found:", path.c_str());
        else
            ReportError("VRNewMesh: File refused:", refusal.c_str());
        return 0;
    }
    const int32_t read = Contains(file, "txt") ? MeshLoader::LoadTxt(stream, *this, flags)
                                               : MeshLoader::LoadAAM(stream, *this, path.c_str(), flags);
    if (!read) {
        // A load a stop request ended, or a file with nothing of the model
        // in it: no mesh.
        ReportError(LoadStopped() ? kLoadStoppedError : "VRNewMesh: File not found:", path.c_str());
        ReleaseGeometry();
        return 0;
    }
    ComputeSubsetBoundingBoxes();
    return 1;
}
