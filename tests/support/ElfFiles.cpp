#include "support/ElfFiles.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace qemtest {

size_t LoadableEnd(const std::string& bytes) {
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header || bytes.compare(0, SELFMAG, ELFMAG) != 0) return 0;
    std::memcpy(&header, bytes.data(), sizeof header);
    size_t end = 0;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const size_t at = header.e_phoff + i * sizeof segment;
        if (at + sizeof segment > bytes.size()) return 0;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_type == PT_LOAD) end = std::max<size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

}  // namespace qemtest
