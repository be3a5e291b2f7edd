// The reader whose format is not read yet: it reports the failure and
// leaves the mesh as it was.
#include "meshes/VRNewMesh.h"
#include "scene/EngineServices.h"

int32_t VRNewMesh::LoadDAE(const char*, int32_t) {
    // As when the plug-in cannot be loaded.
    ReportError("Cannot load QemCollada.dll", nullptr);
    return -1;
}
