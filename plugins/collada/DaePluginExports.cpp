// The module's five exports.
#include <new>

#include "ColladaDocument.h"
#include "ColladaModel.h"
#include "IsolatedImport.h"

DaeModel* createDAEData(const char* path) {
    try {
        ColladaDocument document;
        if (!ReadColladaDocument(path, document)) return nullptr;
        return ImportInChildProcess(document).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void deleteDAEData(DaeModel* model) {
    delete static_cast<ColladaModel*>(model);
}

DaeMaterialInfo* createDAEMaterial(void) {
    return new (std::nothrow) MaterialRecord();
}

void deleteDAEMaterial(DaeMaterialInfo* material) {
    delete static_cast<MaterialRecord*>(material);
}

int32_t daePluginAbiVersion(void) {
    return DAE_PLUGIN_ABI_VERSION;
}
