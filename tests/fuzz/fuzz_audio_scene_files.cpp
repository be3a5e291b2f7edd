// Reads arbitrary bytes as one of the four audio scene files (the first byte
// picks which), into tables that hold what earlier records left.
#include <cstdio>

#include "media/AudioSceneFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers trace every record on standard output.
    return std::freopen("/dev/null", "w", stdout) ? 0 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
    if (!stream) return 0;
    static AudioSceneTables tables;
    switch (data[0] % 4) {
    case 0: ReadAudioEnvironments(stream, tables.environments); break;
    case 1: ReadAudioMaterials(stream, tables.materials); break;
    case 2: ReadAudioSources(stream, tables.sources); break;
    default: ReadAudioListener(stream, tables.listener); break;
    }
    std::fclose(stream);
    return 0;
}
