// The VRML reader of the older mesh.
#include "meshes/MeshLoader.h"
#include "meshes/VRMesh.h"

int32_t MeshLoader::LoadVRML(FILE* /*file*/, VRMesh& /*mesh*/, int32_t /*flags*/) { return 1; }
