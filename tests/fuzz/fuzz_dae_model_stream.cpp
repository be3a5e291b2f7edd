// Reads arbitrary bytes as the model stream that the COLLADA plug-in's
// reading process hands back, and walks whatever model it accepts through
// every operation.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshes/formats/DaePlugin.h"
#include "plugins/collada/ModelStream.h"
#include "support/DaeModelWalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<ColladaModel> model = ReadModel(bytes, DAE_UP_Y);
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
