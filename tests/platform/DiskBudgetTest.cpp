// The disk budget of a script from the web charges what its files cost the
// disk (blocks and entries), caps the files it makes, and keeps the disk's
// last bytes and inodes free; checked on file systems it is told of.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/DiskBudget.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

// A file system the budget reads (when `told`), and what the files written
// to it take of its blocks and inodes.
struct FakeDisk {
    uint64_t bytes;
    uint64_t block;
    uint64_t inodes;  // 0: no fixed number
    bool told = true;
    uint64_t used = 0;
    uint64_t usedInodes = 0;

    DiskBudget::SpaceReader Reader() {
        return [this](const std::string&, DiskBudget::Space& space) {
            space.available = bytes - used;
            space.blockSize = block;
            space.inodes = inodes;
            space.freeInodes = inodes - usedInodes;
            return told;
        };
    }
    uint64_t Blocks(uint64_t n) const { return (n + block - 1) / block * block; }

    // Writes a new file of `size` bytes as a writer does, asking the budget
    // first; whether it was written.
    bool Write(DiskBudget& budget, const std::string& name, uint64_t size) {
        DiskBudget::FileCharge file(budget, name);
        if (!file.Begin()) return false;
        ++usedInodes;
        if (!file.Grow(size)) {
            --usedInodes;  // dropped
            return false;
        }
        used += Blocks(size);
        file.Kept();
        return true;
    }
};

// A name no file holds.
std::string NewName(int i) { return "/nonexistent-folder/f" + std::to_string(i); }

}  // namespace

// Many small files cost the disk far more than their bytes: the budget
// stops them where their blocks and entries reach its total, its count of
// files or the disk's margins, whichever comes first.
TEST(DiskBudget, FilesCostTheirBlocksAndEntriesAndTheDiskKeepsItsMargins) {
    const struct {
        const char* what;
        uint64_t total, diskBytes, block, inodes;
        bool told;
        uint64_t fileBytes;
        int tries;
        uint64_t made;
    } cases[] = {
        {"500,000 one-byte files on 1600 MB", kGiB, 1600 * kMiB, 4096, 0, true, 1, 500000, DiskBudget::kMaxEntries},
        {"one-byte files on blocks of 1 MiB", kGiB, 1600 * kMiB, kMiB, 0, true, 1, 500000, 1020},
        {"150,000 empty files on 100,000 inodes", kGiB, 1600 * kMiB, 4096, 100000, true, 0, 150000,
         DiskBudget::kMaxEntries},
        {"empty files on 8,000 inodes", kGiB, 1600 * kMiB, 4096, 8000, true, 0, 20000, 7600},
        {"files of 1 MiB on 600 MB", kGiB, 600 * kMiB, 4096, 0, true, kMiB, 1000, 536},
        {"empty files past a small total", 10 * DiskBudget::kEntryCost, 1600 * kMiB, 4096, 0, true, 0, 100, 10},
        {"files of 1 MiB, the space not told", kGiB, 600 * kMiB, 4096, 0, false, kMiB, 2000, 1020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk disk{c.diskBytes, c.block, c.inodes, c.told};
        DiskBudget budget;
        budget.SetSpaceReader(disk.Reader());
        budget.Hold(c.total);
        // Tried until a thousand in a row are refused: more are refused alike.
        uint64_t made = 0;
        for (int i = 0, refused = 0; i < c.tries && refused < 1000; ++i) {
            const bool written = disk.Write(budget, NewName(i), c.fileBytes);
            made += written;
            refused = written ? 0 : refused + 1;
        }
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(budget.Entries(), c.made);
        EXPECT_LE(disk.used, c.total);
        if (!c.told) continue;
        EXPECT_LE(disk.used, c.diskBytes - DiskBudget::kDiskMargin);
        if (c.inodes) {
            EXPECT_GE(c.inodes - disk.usedInodes, c.inodes / 20);
        }
    }
}

// What a file no longer costs comes back: all of a file dropped (its entry
// too), what the file replaced cost beyond the new one; a file that takes
// another's place makes no new entry. Without a budget nothing is counted.
TEST(DiskBudget, WhatAFileNoLongerCostsComesBack) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteFile(scratch.Path() + "old.bin", std::string(10000, 'o')));
    FakeDisk disk{1600 * kMiB, 4096, 0};
    DiskBudget budget;
    budget.SetSpaceReader(disk.Reader());
    budget.Hold(kGiB);
    {
        DiskBudget::FileCharge cut(budget, scratch.Path() + "cut.bin");
        ASSERT_TRUE(cut.Begin());
        ASSERT_TRUE(cut.Grow(5000));
        EXPECT_EQ(budget.Used(), 2 * 4096 + DiskBudget::kEntryCost);
        EXPECT_EQ(budget.Entries(), 1u);
    }
    EXPECT_EQ(budget.Used(), 0u);
    EXPECT_EQ(budget.Entries(), 0u);

    DiskBudget::FileCharge grown(budget, scratch.Path() + "old.bin");
    ASSERT_TRUE(grown.Begin());
    ASSERT_TRUE(grown.Grow(20000));
    grown.Kept();
    EXPECT_EQ(budget.Used(), 5 * 4096 - 3 * 4096);
    EXPECT_EQ(budget.Entries(), 0u);
    DiskBudget::FileCharge shrunk(budget, scratch.Path() + "old.bin");
    ASSERT_TRUE(shrunk.Begin());
    ASSERT_TRUE(shrunk.Grow(1));
    shrunk.Kept();
    EXPECT_EQ(budget.Used(), 0u);  // the two blocks the old file held beyond the new one

    budget.Lift();
    DiskBudget::FileCharge free(budget, NewName(0));
    EXPECT_TRUE(free.Begin());
    EXPECT_TRUE(free.Grow(uint64_t(1) << 50));
    EXPECT_TRUE(budget.FitsFile(NewName(1), uint64_t(1) << 50));
    EXPECT_EQ(budget.Used(), 0u);
    // A file begun in one run gives nothing back to the next.
    budget.Hold(kGiB);
    ASSERT_TRUE(disk.Write(budget, NewName(2), 1));
    free.Dropped();
    EXPECT_EQ(budget.Used(), 4096 + DiskBudget::kEntryCost);
}

// Folders cost an entry and a block each, only those that are missing, and
// count with the files.
TEST(DiskBudget, MissingFoldersCountWithTheFiles) {
    ScratchFolder scratch;
    const std::string there = scratch.Make("there/");
    FakeDisk disk{1600 * kMiB, 4096, 100000};
    DiskBudget budget;
    budget.SetSpaceReader(disk.Reader());
    budget.Hold(kGiB);
    EXPECT_TRUE(budget.TakeFolders(there + "a/b/file.bin"));
    EXPECT_EQ(budget.Entries(), 2u);
    EXPECT_EQ(budget.Used(), 2 * (4096 + DiskBudget::kEntryCost));
    EXPECT_TRUE(budget.TakeFolders(there + "file.bin"));
    EXPECT_EQ(budget.Entries(), 2u);
    for (uint64_t i = budget.Entries(); i < DiskBudget::kMaxEntries - 2; ++i)
        ASSERT_TRUE(disk.Write(budget, NewName(int(i)), 0));
    EXPECT_FALSE(budget.TakeFolders(there + "x/y/z/file.bin"));
    EXPECT_TRUE(budget.TakeFolders(there + "x/y/file.bin"));
    EXPECT_NE(budget.Refusal().find("makes at most 10000 files and folders"), std::string::npos);

    // Nor past the inodes' margin: 100 inodes, 5 free.
    FakeDisk small{1600 * kMiB, 4096, 100};
    small.usedInodes = 93;
    budget.SetSpaceReader(small.Reader());
    budget.Hold(kGiB);
    EXPECT_FALSE(budget.TakeFolders(there + "p/q/r/file.bin"));
    EXPECT_TRUE(budget.TakeFolders(there + "p/q/file.bin"));
}

}  // namespace QEM_UNITY_ID
}  // namespace
