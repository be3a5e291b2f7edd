#include "support/ElfFiles.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qemtest {

size_t LoadableEnd(const std::string& bytes) {
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header || bytes.compare(0, SELFMAG, ELFMAG) != 0) return 0;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) return 0;
    size_t end = 0;
    if (header.e_phoff > bytes.size()) return 0;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const size_t at = header.e_phoff + i * sizeof segment;
        if (bytes.size() - header.e_phoff < (i + 1) * sizeof segment) return 0;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        // A segment whose end passes any size counts as ending past the file.
        const uint64_t segmentEnd = segment.p_offset + segment.p_filesz;
        if (segment.p_type == PT_LOAD)
            end = std::max<size_t>(end, segmentEnd < segment.p_offset ? SIZE_MAX : segmentEnd);
    }
    return end;
}

}  // namespace qemtest
