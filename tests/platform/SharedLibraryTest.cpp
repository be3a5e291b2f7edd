// Libraries that the loader would map beyond the end of their file are
// refused before it maps them, with the reason: a copy of a real library
// cut inside its segments, its program headers or its ELF header, or whose
// header declares a table or a segment past any file. A copy cut after its
// segments (only sections the loader never reads are gone) still loads.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/SharedLibrary.h"
#include "support/ElfFiles.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// `bytes` with the header's field at `offset` set to `value`.
template <class T>
std::string WithField(std::string bytes, size_t offset, T value) {
    std::memcpy(&bytes[offset], &value, sizeof value);
    return bytes;
}

}  // namespace

TEST(SharedLibrary, FileShorterThanItsHeaderDeclaresIsRefusedBeforeItIsMapped) {
    const std::string whole = ReadFile(QEM_LOAD_MARKER_LIBRARY);
    const size_t loadable = LoadableEnd(whole);
    ASSERT_GT(loadable, sizeof(Elf64_Ehdr));
    ASSERT_LT(loadable, whole.size());
    Elf64_Ehdr header;
    std::memcpy(&header, whole.data(), sizeof header);
    const size_t tableEnd = header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr);
    // The first segment's file size, past any file.
    const size_t firstSize = header.e_phoff + offsetof(Elf64_Phdr, p_filesz);
    const std::string loadableEnd = std::to_string(loadable);
    const struct {
        const char* name;
        std::string bytes;
        std::string reason;  // "" when it loads
    } cases[] = {
        {"whole", whole, ""},
        {"cut after its segments", whole.substr(0, loadable), ""},
        {"cut in its last segment", whole.substr(0, loadable - 1),
         "cut short: " + std::to_string(loadable - 1) + " bytes of the " + loadableEnd + " its header declares"},
        {"cut to half", whole.substr(0, loadable / 2),
         "cut short: " + std::to_string(loadable / 2) + " bytes of the " + loadableEnd + " its header declares"},
        {"cut in its program headers", whole.substr(0, tableEnd - 1),
         "cut short: " + std::to_string(tableEnd - 1) + " bytes of the " + std::to_string(tableEnd) +
             " its header declares"},
        {"cut in its ELF header", whole.substr(0, 20), "cut short: 20 bytes of the more its header declares"},
        {"program headers past any file", WithField<uint64_t>(whole, offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX - 8),
         "cut short: " + std::to_string(whole.size()) + " bytes of the more its header declares"},
        {"segment past any file", WithField<uint64_t>(whole, firstSize, UINT64_MAX),
         "cut short: " + std::to_string(whole.size()) + " bytes of the more its header declares"},
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.Make(std::string(c.name) + ".so");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        std::string error;
        void* handle = SharedLibrary::Open(path, &error);
        if (c.reason.empty()) {
            EXPECT_NE(handle, nullptr) << error;
        } else {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(error, c.reason);
        }
        SharedLibrary::Close(handle);
    }
}

// Files that are no ELF file, or of which the loader says what is wrong
// itself, get the loader's reason.
TEST(SharedLibrary, FileThatIsNoLibraryGetsTheLoadersReason) {
    ScratchFolder scratch;
    for (const char* bytes : {"", "not a library\n"}) {
        const std::string path = scratch.Make("other.so");
        ASSERT_TRUE(WriteFile(path, bytes));
        std::string error;
        EXPECT_EQ(SharedLibrary::Open(path, &error), nullptr);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
