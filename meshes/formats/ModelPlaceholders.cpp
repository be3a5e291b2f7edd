// The readers whose formats are not read yet: each reports the failure and
// leaves the mesh as it was.
#include <cstdio>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"

int32_t VRNewMesh::LoadDAE(const char*, int32_t) {
    // As when the plug-in cannot be loaded.
    ReportError("Cannot load QemCollada.dll", nullptr);
    return -1;
}

int32_t MeshLoader::LoadTxt(FILE* file, VRNewMesh&, int32_t) {
    if (file) std::fclose(file);
    ReportError("MeshLoader: text mesh files are not read:", "no reader");
    return 0;
}
