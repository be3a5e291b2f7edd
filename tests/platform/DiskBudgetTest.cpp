// The disk budget of a script from the web charges what its files cost the
// disk (blocks and entries), caps the files it makes, and keeps the disk's
// last bytes and inodes free; checked on file systems it is told of. What a
// file replaced or dropped gives back is what the run charged for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/DiskBudget.h"
#include "platform/ReplacementFile.h"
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
        return file.Keep([] { return true; });
    }
};

// A name no file holds.
std::string NewName(int i) { return "/nonexistent-folder/f" + std::to_string(i); }

// Where two threads meet, round after round: neither goes on before the
// other arrived, and both go on at nearly the same moment (the last to
// arrive at once, the other spinning).
class Meeting {
public:
    void Meet() {
        const int round = m_round.load();
        if (m_arrived.fetch_add(1) == 1) {
            m_arrived = 0;
            ++m_round;
            return;
        }
        while (m_round.load() == round) std::this_thread::yield();
    }

private:
    std::atomic<int> m_arrived{0};
    std::atomic<int> m_round{0};
};

// Writes `bytes` as the whole of `path` for the budget, as a writer does.
bool WriteCharged(DiskBudget& budget, const std::string& path, size_t bytes) {
    DiskBudget::FileCharge charge(budget, path);
    ReplacementFile out(path);
    const std::string text(bytes, 'x');
    return charge.Begin() && charge.Grow(bytes) && out.Write(text.data(), bytes) &&
           charge.Keep([&out] { return out.Commit(); });
}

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

// What a file replaced or dropped gives back is what the ledger holds for
// it: the cost the run charged for the file that name holds, lent to one
// writer of the name at a time, and only while nothing holds the file open.
// A file the run never charged (one there before the run, or of an earlier
// run) gives back nothing; one replaced while it is held keeps its cost and
// its entry until its last holder lets go. Writers begin (A, B), keep or
// drop, holders (h, i) open, hold and let go, in the order of each case; on
// blocks of 4 KiB a file of n bytes costs its blocks and 4 KiB. A writer's
// new file goes before its charge is dropped (Drop), or alone (Gone); a
// holder named by a writer's letter opens that writer's new file (OpenNew).
TEST(DiskBudget, AReplacedOrDroppedFileGivesBackWhatTheRunChargedForIt) {
    enum Op { Before, Write, Begin, Keep, Gone, Drop, NewRun, Open, OpenNew, Hold, LetGo, Check };
    struct Step {
        Op op;
        char who = 0;  // the writer of Begin, Keep and Drop, the holder of Open, Hold and LetGo
        const char* name = nullptr;
        uint64_t bytes = 0;      // Check: the budget's use
        uint64_t entries = 0;    // Check: its entries
        bool refused = false;    // Begin: its growth is refused; Keep: its rename
    };
    constexpr uint64_t k = 4096;
    const struct {
        const char* what;
        std::vector<Step> steps;
        uint64_t used, entries;
        uint64_t total = kGiB;
    } cases[] = {
        {"written again, a file counts for what it grows by",
         {{Write, 0, "a", 10000}, {Write, 0, "a", 20000}}, 5 * k + k, 1},
        {"written smaller, it gives back the difference", {{Write, 0, "a", 20000}, {Write, 0, "a", 1}}, 2 * k, 1},
        {"a file the run never charged gives back nothing", {{Before, 0, "a", 20000}, {Write, 0, "a", 1}}, 2 * k, 1},
        {"nor does one of an earlier run", {{Write, 0, "a", 20000}, {NewRun}, {Write, 0, "a", 1}}, 2 * k, 1},
        {"another name's file lends nothing", {{Write, 0, "a", 20000}, {Write, 0, "b", 1}}, 6 * k + 2 * k, 2},
        {"a file dropped gives back all it took", {{Begin, 'A', "a", 5000}, {Drop, 'A'}}, 0, 0},
        {"dropped, it leaves the file it was to replace its cost and its credit",
         {{Write, 0, "a", 20000}, {Begin, 'A', "a", 40000}, {Drop, 'A'}, {Write, 0, "a", 1}}, 2 * k, 1},
        {"two writers of one name: the one that renames last holds it",
         {{Write, 0, "a", 40000}, {Begin, 'A', "a", 40000}, {Begin, 'B', "a", 1}, {Keep, 'A'}, {Keep, 'B'}},
         2 * k, 1},
        {"the other way round", {{Write, 0, "a", 40000}, {Begin, 'A', "a", 40000}, {Begin, 'B', "a", 1},
                                 {Keep, 'B'}, {Keep, 'A'}},
         11 * k, 1},
        {"a writer whose credit was replaced meanwhile and is dropped gives all of it back",
         {{Write, 0, "a", 40000}, {Begin, 'A', "a", 40000}, {Write, 0, "a", 1}, {Drop, 'A'}}, 2 * k, 1},
        {"replaced while held, a file keeps its cost and entry until its last holder lets go",
         {{Write, 0, "a", 40000}, {Hold, 'h', "a"}, {Hold, 'i', "a"}, {Write, 0, "a", 1}, {Check, 0, nullptr, 13 * k, 2},
          {LetGo, 'h'}, {Check, 0, nullptr, 13 * k, 2}, {LetGo, 'i'}},
         2 * k, 1},
        {"a held file lends no credit: the file replacing it needs its whole cost",
         {{Write, 0, "a", 40000}, {Hold, 'h', "a"}, {Begin, 'A', "a", 40000}, {Check, 0, nullptr, 22 * k, 2},
          {Keep, 'A'}, {LetGo, 'h'}},
         11 * k, 1},
        {"held once its credit was lent, it lends it no more: the rename counts the rest",
         {{Write, 0, "a", 40000}, {Begin, 'A', "a", 40000}, {Hold, 'h', "a"}, {Check, 0, nullptr, 11 * k, 2},
          {Keep, 'A'}, {Check, 0, nullptr, 22 * k, 2}, {LetGo, 'h'}},
         11 * k, 1},
        {"let go before the rename, it comes back at the rename",
         {{Write, 0, "a", 40000}, {Hold, 'h', "a"}, {LetGo, 'h'}, {Write, 0, "a", 1}}, 2 * k, 1},
        {"a held file's replacement stops where its whole cost passes the total",
         {{Write, 0, "a", 40000}, {Hold, 'h', "a"}, {Begin, 'A', "a", 40000, 0, true}, {Drop, 'A'}},
         11 * k, 1, 20 * k},
        {"and is refused at the rename when it was held after its credit was lent",
         {{Write, 0, "a", 40000}, {Begin, 'A', "a", 40000}, {Hold, 'h', "a"}, {Keep, 'A', nullptr, 0, 0, true}},
         11 * k, 1, 20 * k},
        {"replaced before it was held, it counts what its blocks take while held",
         {{Write, 0, "a", 40000}, {Open, 'h', "a"}, {Write, 0, "a", 1}, {Hold, 'h'}, {Check, 0, nullptr, 13 * k, 2},
          {LetGo, 'h'}},
         2 * k, 1},
        {"what an earlier run counted for a held file does not come back in a new one",
         {{Write, 0, "a", 40000}, {Hold, 'h', "a"}, {Write, 0, "a", 1}, {NewRun}, {Write, 0, "b", 1}, {LetGo, 'h'}},
         2 * k, 1},
        {"dropped while held, a new file keeps its cost and entry until its last holder lets go",
         {{Begin, 'A', "a", 40000}, {OpenNew, 'A'}, {Hold, 'A'}, {Drop, 'A'}, {Check, 0, nullptr, 11 * k, 1},
          {LetGo, 'A'}},
         0, 0},
        {"and needs its whole cost when it was to replace a file, which keeps its own and its credit",
         {{Write, 0, "a", 20000}, {Begin, 'A', "a", 40000}, {OpenNew, 'A'}, {Hold, 'A'}, {Drop, 'A'},
          {Check, 0, nullptr, 17 * k, 2}, {LetGo, 'A'}, {Write, 0, "a", 1}},
         2 * k, 1},
        {"held after it went and before its drop, it counts once",
         {{Begin, 'A', "a", 40000}, {OpenNew, 'A'}, {Gone, 'A'}, {Hold, 'A'}, {Check, 0, nullptr, 11 * k, 1},
          {Drop, 'A'}, {Check, 0, nullptr, 11 * k, 1}, {LetGo, 'A'}},
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        FakeDisk disk{1600 * kMiB, 4096, 0};
        DiskBudget budget;
        budget.SetSpaceReader(disk.Reader());
        budget.Hold(c.total);
        struct Writer {
            DiskBudget::FileCharge charge;
            std::unique_ptr<ReplacementFile> out;
        };
        std::map<char, Writer> writers;
        std::map<char, int> opened;
        std::map<char, DiskBudget::HeldFile> holders;
        const auto begin = [&](Writer& w, uint64_t bytes) {
            const std::string text(bytes, 'w');
            if (!w.charge.Begin()) return false;
            w.charge.Made(w.out->Descriptor());
            return w.charge.Grow(bytes) && w.out->Write(text.data(), bytes);
        };
        for (const Step& step : c.steps) {
            const std::string path = step.name ? scratch.Path() + step.name : std::string();
            switch (step.op) {
            case Before: ASSERT_TRUE(WriteFile(path, std::string(step.bytes, 'b'))); break;
            case Write: {
                Writer w{DiskBudget::FileCharge(budget, path), std::make_unique<ReplacementFile>(path)};
                ASSERT_TRUE(begin(w, step.bytes));
                ASSERT_TRUE(w.charge.Keep([&w] { return w.out->Commit(); }));
                break;
            }
            case Begin: {
                Writer& w = writers.emplace(step.who, Writer{DiskBudget::FileCharge(budget, path),
                                                             std::make_unique<ReplacementFile>(path)})
                                .first->second;
                ASSERT_NE(begin(w, step.bytes), step.refused);
                break;
            }
            case Keep: {
                Writer& w = writers.at(step.who);
                ASSERT_NE(w.charge.Keep([&w] { return w.out->Commit(); }), step.refused);
                EXPECT_EQ(w.charge.Refused(), step.refused);
                break;
            }
            case Gone: writers.at(step.who).out->Abandon(); break;
            case Drop:
                writers.at(step.who).out->Abandon();
                writers.at(step.who).charge.Dropped();
                break;
            case NewRun: budget.Hold(c.total); break;
            case Open: opened[step.who] = open(path.c_str(), O_RDONLY | O_CLOEXEC); break;
            case OpenNew: {
                const std::string made = "/proc/self/fd/" + std::to_string(writers.at(step.who).out->Descriptor());
                opened[step.who] = open(made.c_str(), O_RDONLY | O_CLOEXEC);
                break;
            }
            case Hold:
                if (step.name) opened[step.who] = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(opened.at(step.who), 0);
                holders.emplace(step.who, DiskBudget::HeldFile(budget, opened.at(step.who)));
                break;
            case LetGo:
                holders.erase(step.who);
                close(opened.at(step.who));
                break;
            case Check:
                EXPECT_EQ(budget.Used(), step.bytes);
                EXPECT_EQ(budget.Entries(), step.entries);
                break;
            }
        }
        EXPECT_EQ(budget.Used(), c.used);
        EXPECT_EQ(budget.Entries(), c.entries);
        holders.clear();
        for (const auto& o : opened) close(o.second);
    }
    // Without a budget nothing is counted.
    DiskBudget budget;
    DiskBudget::FileCharge free(budget, NewName(0));
    EXPECT_TRUE(free.Begin());
    EXPECT_TRUE(free.Grow(uint64_t(1) << 50));
    EXPECT_TRUE(DiskBudget::FileCharge(budget, NewName(1)).Fits(uint64_t(1) << 50));
    EXPECT_EQ(budget.Used(), 0u);
}

// Two threads write one name at once, meeting between their writes and
// their renames, round after round: whichever renames last, the run is
// charged for the file the name holds, once.
TEST(DiskBudget, TwoWritersOfOneNameAreChargedForTheFileThatStays) {
    ScratchFolder scratch;
    const std::string path = scratch.Path() + "xK";
    DiskBudget budget;
    budget.Hold(kGiB);
    Meeting meeting;
    const auto meet = [&meeting] { meeting.Meet(); };
    constexpr int kRounds = 200;
    const auto writer = [&](size_t bytes) {
        for (int i = 0; i < kRounds; ++i) {
            DiskBudget::FileCharge charge(budget, path);
            ReplacementFile out(path);
            const std::string text(bytes, 'x');
            const bool written = charge.Begin() && charge.Grow(bytes) && out.Write(text.data(), bytes);
            meet();
            EXPECT_TRUE(written && charge.Keep([&out] { return out.Commit(); }));
            meet();
        }
    };
    std::thread large(writer, 300000), small(writer, 1);
    large.join();
    small.join();
    struct stat st;
    struct statvfs disk;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(statvfs(path.c_str(), &disk), 0);
    const uint64_t block = disk.f_frsize;
    EXPECT_EQ(budget.Used(), (static_cast<uint64_t>(st.st_size) + block - 1) / block * block + DiskBudget::kEntryCost);
    EXPECT_EQ(budget.Entries(), 1u);
}

// A holder registers the file it opened while a new file is renamed over
// it, round after round, the two at nearly the same moment: whichever comes
// first, the file held keeps its cost and its entry beside its
// replacement's while it is held.
TEST(DiskBudget, AHolderAndARenameOverItsFileSeeEachOther) {
    ScratchFolder scratch;
    const std::string path = scratch.Path() + "a";
    struct statvfs disk;
    ASSERT_EQ(statvfs(scratch.Path().c_str(), &disk), 0);
    // Whole blocks, so that the blocks the held file takes on the disk are
    // what its writer was charged for.
    const uint64_t block = disk.f_frsize, bytes = 10 * block;
    const uint64_t expected = bytes + block + 2 * DiskBudget::kEntryCost;
    DiskBudget budget;
    Meeting meeting;
    constexpr int kRounds = 1000;
    int missed = 0;
    std::thread renamer([&] {
        for (int i = 0; i < kRounds; ++i) {
            meeting.Meet();  // the file to replace is charged in this round's run
            DiskBudget::FileCharge charge(budget, path);
            ReplacementFile out(path);
            const bool written = charge.Begin() && charge.Grow(1) && out.Write("x", 1);
            meeting.Meet();
            EXPECT_TRUE(written && charge.Keep([&out] { return out.Commit(); }));
            meeting.Meet();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        budget.Hold(kGiB);
        ASSERT_TRUE(WriteCharged(budget, path, bytes));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        meeting.Meet();
        meeting.Meet();
        DiskBudget::HeldFile held(budget, fd);
        meeting.Meet();
        missed += budget.Used() != expected || budget.Entries() != 2;
        held.LetGo();
        close(fd);
    }
    renamer.join();
    EXPECT_EQ(missed, 0) << "in " << kRounds << " rounds";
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
