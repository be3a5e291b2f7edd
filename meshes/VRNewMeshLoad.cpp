#include <string>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/ModelFile.h"
#include "scene/EngineServices.h"

int32_t VRNewMesh::Load(const char* name, int32_t flags, float crease) {
    creaseAngle = crease;
    normalsPresent = 0;
    const std::string file = name ? name : "";
    if (file.find("dae") != std::string::npos) return LoadDAE(file.c_str(), flags);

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
    if (file.find("txt") != std::string::npos)
        MeshLoader::LoadTxt(stream, *this, flags);
    else
        MeshLoader::LoadAAM(stream, *this, path.c_str(), flags);
    ComputeSubsetBoundingBoxes();
    return 1;
}
