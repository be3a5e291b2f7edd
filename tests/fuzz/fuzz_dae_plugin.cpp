// Writes arbitrary bytes to a temporary .dae file, reads it with the
// COLLADA plug-in, asks every operation about every node, mesh, subset and
// material of the model (and the ones just outside) and frees it. A broken
// promise of the interface stops the run like a crash.
//
// The plug-in reads in its reader process, out of this process's sight:
// when the reader read a model, the same reading is done here as well, where
// the sanitizers and the coverage see it, and must give the same model.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshes/formats/DaePlugin.h"
#include "plugins/collada/ColladaDocument.h"
#include "plugins/collada/ColladaModel.h"
#include "plugins/collada/ModelStream.h"
#include "support/DaeModelWalk.h"

namespace {

const std::string& TemporaryFile() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/fuzz_dae_plugin_XXXXXX.dae";
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0) std::abort();
        close(fd);
        return name;
    }();
    return path;
}

void RemoveTemporaryFile() {
    unlink(TemporaryFile().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool removed = std::atexit(RemoveTemporaryFile) == 0;
    (void)removed;
    FILE* f = std::fopen(TemporaryFile().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    DaeModel* model = createDAEData(TemporaryFile().c_str());
    if (model) {
        const std::string fault = qemtest::DaeModelFault(*model, deleteDAEMaterial);
        if (!fault.empty()) {
            std::fprintf(stderr, "broken promise: %s\n", fault.c_str());
            std::abort();
        }
        ColladaDocument document;
        if (model->nodeCount > 0 && ReadColladaDocument(TemporaryFile().c_str(), document) &&
            WriteModel(*ImportColladaModel(document)) != WriteModel(*static_cast<ColladaModel*>(model))) {
            std::fprintf(stderr, "the reader read another model\n");
            std::abort();
        }
    }
    deleteDAEData(model);
    deleteDAEMaterial(createDAEMaterial());
    return 0;
}
