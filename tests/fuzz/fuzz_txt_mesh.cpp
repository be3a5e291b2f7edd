// Reads arbitrary bytes as a text mesh file into a mesh. Whatever the
// bytes, the mesh that comes out must hold together.
#include "FuzzModelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzmodel::LoadAndCheck(data, size, "model.txt");
    return 0;
}
