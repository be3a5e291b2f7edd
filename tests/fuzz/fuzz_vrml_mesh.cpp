// Reads arbitrary bytes as a VRML scene into an older mesh.
#include <cstddef>
#include <cstdint>

#include "ShapeFileInput.h"
#include "meshes/MeshLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Anchor texts would otherwise pass from one input to the next.
    MeshLoader::ClearPendingAnchor();
    shapefuzz::LoadShapeFile(data, size, "model.wrl");
    return 0;
}
