// Subset lookups, subset control and picking.
#include "meshes/VRNewMesh.h"

// No picking yet: nothing is ever under the pixel.
int32_t VRNewMesh::Pick(int32_t /*unused*/, int32_t /*x*/, int32_t /*y*/) { return -1; }
