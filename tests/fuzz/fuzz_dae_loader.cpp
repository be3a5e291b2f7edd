// Reads arbitrary bytes as the model the tests' stand-in COLLADA plug-in
// answers (support/StandInDaeModel.h): node and mesh counts, parents,
// matrices, indexes, runs, materials and missing operations as the bytes
// say. The first byte's bit 0 chooses the loader: a character (one
// component per node) or one merged mesh. Whatever the model, what comes out
// holds together, and every model and material record goes back to the
// plug-in.
#include <dlfcn.h>

#include <string>

#include "FuzzCharacter.h"
#include "meshes/formats/DaeLoader.h"

namespace {

const std::string kPlugin = QEM_STANDIN_DAE_DIR "good/QemCollada.dll";

int32_t LiveInPlugin() {
    static int32_t (*live)() = nullptr;
    if (!live) {
        void* handle = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return 0;
        live = reinterpret_cast<int32_t (*)()>(dlsym(handle, "standInDaeLive"));
        dlclose(handle);
    }
    return live ? live() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        return LoadDaePluginFrom(QEM_STANDIN_DAE_DIR "good/") != nullptr;
    }();
    (void)ready;
    if (size == 0) return 0;
    fuzzmodel::WriteFile("model.dae", data + 1, size - 1);
    if (data[0] & 1) {
        const VRCharacter character("model.dae", 0x1004);
        fuzzmodel::CheckCharacter(character);
    } else {
        VRNewMesh mesh;
        if (mesh.LoadDAE("model.dae", 0x1004) == 0) fuzzmodel::CheckMesh(mesh);
    }
    fuzzmodel::Check(LiveInPlugin() == 0);
    return 0;
}
