// Reads arbitrary bytes as an RTG model file into an older mesh.
#include <cstddef>
#include <cstdint>

#include "ShapeFileInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shapefuzz::LoadShapeFile(data, size, "model.rtg");
    return 0;
}
