// Reads arbitrary bytes as the model stream that the COLLADA plug-in's
// reading process hands back, and walks whatever model it accepts through
// every operation, under a memory budget.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshes/formats/DaePlugin.h"
#include "plugins/collada/ModelStream.h"
#include "support/DaeModelWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A budget in proportion to the input, as the plug-in's is to its
    // document: models past it are refused before they are made.
    std::unique_ptr<ColladaModel> model = ReadModel(bytes, DAE_UP_Y, 4 * uint64_t{size} + 4096);
    if (!model) return 0;
    const std::string fault = qemtest::DaeModelFault(*model, deleteDAEMaterial);
    if (!fault.empty()) {
        std::fprintf(stderr, "broken promise: %s\n", fault.c_str());
        std::abort();
    }
    // What was read writes back the same.
    if (WriteModel(*model) != bytes) std::abort();
    return 0;
}
