// The module's exports. The module itself never parses a document: it
// hands the open file to its reader process and takes the model back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>

#include "ColladaDocument.h"
#include "ColladaModel.h"
#include "ReaderProcess.h"
#include "ReaderProtocol.h"

namespace {

ColladaReaderProcess& Reader() {
    // Ended with the module: its destructor lets the reader go. The reader
    // executable lies beside this module.
    static ColladaReaderProcess reader(
        HelperProcess::Beside(reinterpret_cast<const void*>(&Reader), kColladaReaderFileName));
    return reader;
}

DaeModel* ReadDocument(int fd, int stop) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > kMaxColladaDocumentBytes)
        return nullptr;
    return Reader().Read(fd, static_cast<uint64_t>(info.st_size), stop).release();
}

}  // namespace

DaeModel* createDAEData(const char* path) {
    if (!path) return nullptr;
    try {
        // Opened without blocking: a FIFO with no writer is not waited for.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        DaeModel* model = ReadDocument(fd, -1);
        close(fd);
        return model;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

DaeModel* createDAEDataFromDescriptor(int32_t descriptor, int32_t stop) {
    try {
        return descriptor >= 0 ? ReadDocument(descriptor, stop) : nullptr;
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
