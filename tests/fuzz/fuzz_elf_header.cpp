// Reads arbitrary bytes as a library file whose ELF header and program
// headers say how much of it the loader maps: a file the check lets through
// holds every loadable segment, and a refusal gives its reason.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/SharedLibrary.h"
#include "support/ElfFiles.h"

namespace {

const std::string& Path() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_elf.XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = std::fopen(Path().c_str(), "wb");
    if (!out) std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    const std::string reason = ElfFileCutShort(Path());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!reason.empty() && reason.compare(0, 11, "cut short: ") != 0) std::abort();
    if (reason.empty() && qemtest::LoadableEnd(bytes) > size) std::abort();
    return 0;
}
