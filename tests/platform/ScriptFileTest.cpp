// Files a script names: only regular files within the reader's cap, and
// while script files are kept to a folder only what lies inside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/DiskBudget.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace fs = std::filesystem;

namespace {

struct Confined {
    explicit Confined(const std::string& folder) { ConfineScriptFiles(folder); }
    ~Confined() { ConfineScriptFiles(std::string()); }
};

}  // namespace

TEST(ScriptFile, OnlyRegularFilesWithinTheCapAreRead) {
    ScratchFolder scratch;
    WriteFile(scratch.Make("text.txt"), "twelve bytes");
    const std::string fifo = scratch.Make("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    scratch.Make("folder/");
    const struct {
        std::string path;
        uint64_t cap;
        ScriptFile::Status status;
        std::string reason;
    } cases[] = {
        {scratch.Path() + "text.txt", 12, ScriptFile::Opened, ""},
        {scratch.Path() + "text.txt", 11, ScriptFile::TooLarge, "is larger than the 11 bytes"},
        {"/dev/zero", UINT64_MAX, ScriptFile::NotRegular, "'/dev/zero' is not a regular file"},
        {fifo, UINT64_MAX, ScriptFile::NotRegular, "is not a regular file"},  // no writer: would block
        {scratch.Path() + "folder", UINT64_MAX, ScriptFile::NotFound, "cannot be opened"},
        {scratch.Path() + "missing.txt", UINT64_MAX, ScriptFile::NotFound, "cannot be opened"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        ScriptFile file = ScriptFile::Open(c.path, c.cap);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
        EXPECT_EQ(file.GetStatus(), c.status) << c.path;
        EXPECT_NE(file.Reason().find(c.reason), std::string::npos) << c.path << ": " << file.Reason();
        std::string bytes, reason;
        EXPECT_EQ(ScriptFile::ReadAll(c.path, c.cap, bytes, &reason), c.status == ScriptFile::Opened) << c.path;
        if (c.status == ScriptFile::Opened) {
            EXPECT_EQ(bytes, "twelve bytes");
        }
        EXPECT_EQ(reason, file.Reason()) << c.path;
    }
    // A stdio stream of the opened file reads it from the start.
    std::FILE* f = ScriptFile::Open(scratch.Path() + "text.txt", 100).TakeStdio();
    ASSERT_NE(f, nullptr);
    char head[7] = {};
    EXPECT_EQ(std::fread(head, 1, 6, f), 6u);
    EXPECT_STREQ(head, "twelve");
    std::fclose(f);
}

TEST(ScriptFile, AConfinedScriptReadsNothingOutsideItsFolder) {
    ScratchFolder scratch;
    const std::string folder = scratch.Make("cache/");
    WriteFile(scratch.Make("cache/in.txt"), "in");
    WriteFile(scratch.Make("cache/sub/deep.txt"), "deep");
    WriteFile(scratch.Make("secret.txt"), "secret");
    ASSERT_EQ(symlink((scratch.Path() + "secret.txt").c_str(), (folder + "link.txt").c_str()), 0);
    ASSERT_EQ(symlink((folder + "in.txt").c_str(), (folder + "sub/back.txt").c_str()), 0);
    const Confined confined(folder);
    const struct {
        std::string path;
        ScriptFile::Status status;
    } cases[] = {
        {folder + "in.txt", ScriptFile::Opened},
        {folder + "sub/deep.txt", ScriptFile::Opened},
        {folder + "sub/../in.txt", ScriptFile::Opened},
        {folder + "sub/back.txt", ScriptFile::Opened},  // a link that stays inside
        {folder + "../secret.txt", ScriptFile::OutsideFolder},
        {folder + "link.txt", ScriptFile::OutsideFolder},  // a link that leads out
        {scratch.Path() + "secret.txt", ScriptFile::OutsideFolder},
        {"/etc/passwd", ScriptFile::OutsideFolder},
        {"/dev/zero", ScriptFile::OutsideFolder},
        {folder + "missing.txt", ScriptFile::NotFound},
        // A name outside answers alike whether or not something is there.
        {folder + "../missing.txt", ScriptFile::OutsideFolder},
        {folder + "../missing/../secret.txt", ScriptFile::OutsideFolder},
        {"/no/such/folder/x.txt", ScriptFile::OutsideFolder},
        {"/etc", ScriptFile::OutsideFolder},
    };
    for (const auto& c : cases) {
        const ScriptFile file = ScriptFile::Open(c.path, UINT64_MAX);
        EXPECT_EQ(file.GetStatus(), c.status) << c.path << ": " << file.Reason();
        if (c.status == ScriptFile::OutsideFolder) {
            EXPECT_NE(file.Reason().find("lies outside the script's folder"), std::string::npos) << file.Reason();
        }
        EXPECT_EQ(InsideScriptFilesFolder(c.path), c.status == ScriptFile::Opened) << c.path;
    }
    ConfineScriptFiles(std::string());
    EXPECT_TRUE(ScriptFile::Open(folder + "../secret.txt", UINT64_MAX).IsOpen());
}

// A folder given by a path through a link is reached by that path and by
// its real one; climbing out of either is outside.
TEST(ScriptFile, AFolderGivenThroughALinkIsKnownByBothNames) {
    ScratchFolder scratch;
    const std::string real = scratch.Make("real/cache/"), alias = scratch.Path() + "alias";
    WriteFile(real + "in.txt", "in");
    WriteFile(scratch.Make("real/secret.txt"), "secret");
    ASSERT_EQ(symlink((scratch.Path() + "real").c_str(), alias.c_str()), 0);
    const Confined confined(alias + "/cache/");
    const struct {
        std::string path;
        ScriptFile::Status status;
    } cases[] = {
        {alias + "/cache/in.txt", ScriptFile::Opened},
        {real + "in.txt", ScriptFile::Opened},
        {alias + "/cache/../secret.txt", ScriptFile::OutsideFolder},
        {alias + "/secret.txt", ScriptFile::OutsideFolder},
    };
    for (const auto& c : cases) EXPECT_EQ(ScriptFile::Open(c.path, 100).GetStatus(), c.status) << c.path;
}

// Writing keeps the reading rules: only regular files are overwritten, never
// without end or waiting (a device, a FIFO with no reader), and a confined
// script writes only inside its folder; whatever is refused stays as it was.
TEST(ScriptFile, WritesKeepTheSameRules) {
    ScratchFolder scratch;
    const std::string folder = scratch.Make("cache/");
    WriteFile(scratch.Make("cache/old.txt"), "a longer old text");
    WriteFile(scratch.Make("secret.txt"), "secret");
    const std::string fifo = scratch.Make("cache/pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink((scratch.Path() + "secret.txt").c_str(), (folder + "link.txt").c_str()), 0);
    ASSERT_EQ(symlink((scratch.Path() + "planted.txt").c_str(), (folder + "dangling.txt").c_str()), 0);
    const Confined confined(folder);
    const struct {
        std::string path;
        ScriptFile::Status status;
    } cases[] = {
        {folder + "old.txt", ScriptFile::Opened},  // overwritten whole
        {folder + "new.txt", ScriptFile::Opened},
        {fifo, ScriptFile::NotRegular},
        {"/dev/null", ScriptFile::OutsideFolder},  // outside, before it is looked at
        {folder + "../secret.txt", ScriptFile::OutsideFolder},
        {folder + "link.txt", ScriptFile::OutsideFolder},
        {folder + "dangling.txt", ScriptFile::OutsideFolder},  // leads out, to nothing
        {scratch.Path() + "made.txt", ScriptFile::OutsideFolder},
        {folder + "missing/x.txt", ScriptFile::OutsideFolder},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::string reason;
        ScriptFile::Status status = ScriptFile::WriteFailed;
        EXPECT_EQ(ScriptFile::WriteAll(c.path, "new", 3, &reason, &status), c.status == ScriptFile::Opened) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
        EXPECT_EQ(status, c.status) << c.path << ": " << reason;
        if (c.status == ScriptFile::Opened) {
            std::string bytes;
            ASSERT_TRUE(ScriptFile::ReadAll(c.path, 100, bytes, nullptr));
            EXPECT_EQ(bytes, "new");
        }
    }
    std::string bytes;
    ConfineScriptFiles(std::string());
    ASSERT_TRUE(ScriptFile::ReadAll(scratch.Path() + "secret.txt", 100, bytes, nullptr));
    EXPECT_EQ(bytes, "secret");
    EXPECT_NE(access((scratch.Path() + "made.txt").c_str(), F_OK), 0);
    EXPECT_NE(access((scratch.Path() + "planted.txt").c_str(), F_OK), 0);
    // Unconfined, a file anywhere is written, still no device.
    EXPECT_TRUE(ScriptFile::WriteAll(scratch.Path() + "made.txt", "x", 1, nullptr));
    ScriptFile::Status status = ScriptFile::Opened;
    EXPECT_FALSE(ScriptFile::WriteAll("/dev/null", "x", 1, nullptr, &status));
    EXPECT_EQ(status, ScriptFile::NotRegular);
}

// The names the engine keeps for its own files in a folder are refused to
// every script writer and missing to every reader, in any case of letters
// and by any name of the folder (through a link to it, from a folder
// inside) or of the file (a link to it); the same name elsewhere, and once
// the folder is freed, is an ordinary file.
TEST(ScriptFile, NamesTheEngineKeepsAreNoScriptsFiles) {
    ScratchFolder scratch;
    const std::string folder = scratch.Make("cache/");
    scratch.Make("cache/sub/");
    ASSERT_EQ(symlink(folder.c_str(), (scratch.Path() + "alias").c_str()), 0);
    ASSERT_TRUE(WriteFile(folder + "__Velmar__.dat", "lock"));
    ASSERT_TRUE(WriteFile(folder + "__Velmar__.dat.7.part", "a transfer"));
    ASSERT_TRUE(WriteFile(folder + "sub/__Velmar__.dat", "a file of its own"));
    ASSERT_EQ(symlink("__Velmar__.dat.7.part", (folder + "song.mp3").c_str()), 0);
    const int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ReserveScriptFileNames(held, "__Velmar__.dat");
    const struct {
        std::string path;
        ScriptFile::Status status;
    } cases[] = {
        {folder + "__Velmar__.dat", ScriptFile::Reserved},
        {folder + "__VELMAR__.DAT.mark", ScriptFile::Reserved},
        {folder + "__velmar__.dat.7.part", ScriptFile::Reserved},
        {scratch.Path() + "alias/__Velmar__.dat", ScriptFile::Reserved},
        {folder + "sub/../__Velmar__.dat.mark", ScriptFile::Reserved},
        {folder + "sub/__Velmar__.dat", ScriptFile::Opened},
        {scratch.Path() + "__Velmar__.dat", ScriptFile::Opened},
        {folder + "_Velmar__.dat", ScriptFile::Opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        ScriptFile::Status status = ScriptFile::Opened;
        EXPECT_EQ(ScriptFile::WriteAll(c.path, "x", 1, &reason, &status), c.status == ScriptFile::Opened);
        EXPECT_EQ(status, c.status);
        if (c.status == ScriptFile::Reserved) {
            EXPECT_NE(reason.find("' is not written: the engine keeps that name for a file of its own"),
                      std::string::npos)
                << reason;
            EXPECT_FALSE(ScriptFile::Create(c.path).IsOpen());
        }
    }
    EXPECT_EQ(ReadFile(folder + "__Velmar__.dat"), "lock");
    EXPECT_FALSE(fs::exists(folder + "__VELMAR__.DAT.mark"));
    // Readers take names as the resolver finds them, in any case.
    const struct {
        std::string path;
        bool found;
    } reads[] = {
        {folder + "__velmar__.DAT", false},
        {folder + "__VELMAR__.dat.7.PART", false},
        {scratch.Path() + "alias/__Velmar__.dat.7.part", false},
        {folder + "sub/../__Velmar__.dat", false},
        {folder + "song.mp3", false},
        {folder + "sub/__Velmar__.dat", true},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.path);
        const ScriptFile file = ScriptFile::Open(PathResolver::Shared().Resolve(r.path), 100);
        EXPECT_EQ(file.IsOpen(), r.found);
        EXPECT_EQ(file.GetStatus(), r.found ? ScriptFile::Opened : ScriptFile::NotFound);
        EXPECT_EQ(file.Refusal(), "");
    }
    FreeScriptFileNames(held);
    close(held);
    EXPECT_TRUE(ScriptFile::Open(folder + "song.mp3", 100).IsOpen());
    EXPECT_TRUE(ScriptFile::WriteAll(folder + "__Velmar__.dat", "x", 1, nullptr));
}

// A file a script names may lie in a folder every user can write (the
// temporary folder): it is replaced by a new file, never written through a
// link, in place (another name of it keeps the old bytes) or into another
// user's file or folder, nor through another user's folder or link at any
// level above it; the file that is replaced keeps its permissions.
TEST(ScriptFile, WritesReplaceTheFileAndNeverGoThroughLinksOrAnotherUsersFiles) {
    ScratchFolder scratch;
    const std::string mine = scratch.Make("mine.txt"), other = scratch.Make("other-name.txt");
    WriteFile(mine, "the user's own");
    WriteFile(scratch.Make("shared/old.txt"), "old bytes");
    ASSERT_EQ(chmod(scratch.Make("shared/old.txt").c_str(), 0640), 0);
    ASSERT_EQ(link(scratch.Make("shared/old.txt").c_str(), other.c_str()), 0);
    const std::string shared = scratch.Make("shared/");
    ASSERT_EQ(symlink(mine.c_str(), (shared + "link.txt").c_str()), 0);
    const bool root = geteuid() == 0;
    if (root) {
        WriteFile(shared + "theirs.txt", "theirs");
        ASSERT_EQ(chown((shared + "theirs.txt").c_str(), 4242, 4242), 0);
        WriteFile(scratch.Make("their-folder/x.txt"), "theirs");
        ASSERT_EQ(chown(scratch.Make("their-folder").c_str(), 4242, 4242), 0);
        ASSERT_EQ(chmod(scratch.Make("their-folder").c_str(), 0777), 0);
        // Links of theirs to a folder of the user's, in their folder and in
        // the user's.
        WriteFile(scratch.Make("home/notes.txt"), "the user's own");
        for (const std::string& link : {scratch.Path() + "their-folder/b", shared + "their-link"}) {
            ASSERT_EQ(symlink(scratch.Make("home").c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), 4242, 4242), 0);
        }
    }
    const struct {
        std::string path;
        ScriptFile::Status status;
        bool rootOnly;
    } cases[] = {
        {shared + "old.txt", ScriptFile::Opened, false},
        {shared + "link.txt", ScriptFile::Linked, false},
        {shared + "theirs.txt", ScriptFile::NotOwn, true},
        {scratch.Path() + "their-folder/x.txt", ScriptFile::NotOwn, true},
        {scratch.Path() + "their-folder/new.txt", ScriptFile::NotOwn, true},
        {scratch.Path() + "their-folder/b/notes.txt", ScriptFile::NotOwn, true},
        {shared + "their-link/notes.txt", ScriptFile::NotOwn, true},
    };
    for (const auto& c : cases) {
        if (c.rootOnly && !root) continue;
        std::string reason;
        ScriptFile::Status status = ScriptFile::WriteFailed;
        EXPECT_EQ(ScriptFile::WriteAll(c.path, "new", 3, &reason, &status), c.status == ScriptFile::Opened) << c.path;
        EXPECT_EQ(status, c.status) << c.path << ": " << reason;
    }
    std::string bytes;
    ASSERT_TRUE(ScriptFile::ReadAll(shared + "old.txt", 100, bytes, nullptr));
    EXPECT_EQ(bytes, "new");
    struct stat st;
    ASSERT_EQ(stat((shared + "old.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    for (const auto& [path, kept] : {std::pair<std::string, std::string>{other, "old bytes"}, {mine, "the user's own"}}) {
        ASSERT_TRUE(ScriptFile::ReadAll(path, 100, bytes, nullptr));
        EXPECT_EQ(bytes, kept) << path;
    }
    if (root) {
        for (const std::string& path : {shared + "theirs.txt", scratch.Path() + "their-folder/x.txt"}) {
            ASSERT_TRUE(ScriptFile::ReadAll(path, 100, bytes, nullptr));
            EXPECT_EQ(bytes, "theirs") << path;
        }
        ASSERT_TRUE(ScriptFile::ReadAll(scratch.Path() + "home/notes.txt", 100, bytes, nullptr));
        EXPECT_EQ(bytes, "the user's own");
        EXPECT_NE(access((scratch.Path() + "their-folder/new.txt").c_str(), F_OK), 0);
    }
    // Nothing was left beside the files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.Path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

namespace {

// The script's disk budget held for a test, with the free space it reads.
struct HeldBudget {
    HeldBudget(uint64_t total, uint64_t freeBytes) : available(freeBytes) {
        DiskBudget::Script().SetSpaceReader([this](const std::string&, DiskBudget::Space& space) {
            space.available = available;
            space.blockSize = 4096;
            return true;
        });
        DiskBudget::Script().Hold(total);
    }
    ~HeldBudget() {
        DiskBudget::Script().Lift();
        DiskBudget::Script().SetSpaceReader({});
    }
    uint64_t available;
};

}  // namespace

// A script held to a disk budget writes files until what they cost (their
// blocks and entries) passes its total or would leave the disk less than its
// margin; a file refused whole is left as it was, one written in pieces that
// reaches the budget is dropped, and a file written again needs room only
// for what it grows by. Without the budget every write goes through.
TEST(ScriptFile, WritesKeepToTheScriptsDiskBudget) {
    ScratchFolder scratch;
    const std::string folder = scratch.Make("cache/");
    const Confined confined(folder);
    const std::string block(60000, 'x');
    ScriptFile::Status status = ScriptFile::Opened;
    std::string reason, bytes;
    {
        HeldBudget budget(120000, uint64_t(1) << 40);
        EXPECT_TRUE(ScriptFile::WriteAll(folder + "a.dat", block.data(), block.size(), nullptr));
        EXPECT_TRUE(ScriptFile::WriteAll(folder + "old.dat", "old", 3, nullptr));
        EXPECT_FALSE(ScriptFile::WriteAll(folder + "old.dat", block.data(), block.size(), &reason, &status));
        EXPECT_EQ(status, ScriptFile::NoRoom);
        EXPECT_NE(reason.find("old.dat' is not written: a script from the web adds at most"), std::string::npos)
            << reason;
        ASSERT_TRUE(ScriptFile::ReadAll(folder + "old.dat", 100, bytes, nullptr));
        EXPECT_EQ(bytes, "old");
        // Written again, the file gives back what it held.
        EXPECT_TRUE(ScriptFile::WriteAll(folder + "a.dat", block.data(), block.size(), nullptr));
        // 15 blocks and an entry, one block and an entry.
        EXPECT_EQ(DiskBudget::Script().Used(), 16u * 4096 + 2 * 4096);
        ScriptFile pieces = ScriptFile::Create(folder + "b.dat");
        EXPECT_TRUE(pieces.Write(block.data(), 30000));
        EXPECT_FALSE(pieces.Write(block.data(), 30000));
        EXPECT_EQ(pieces.GetStatus(), ScriptFile::NoRoom);
        // A file cut short by the budget never takes its name.
        EXPECT_FALSE(pieces.Finish());
        EXPECT_FALSE(fs::exists(folder + "b.dat"));
        // Nor does one whose whole cost does not fit at its rename, the file
        // it replaces held open meanwhile.
        const uint64_t used = DiskBudget::Script().Used();
        ScriptFile again = ScriptFile::Create(folder + "a.dat");
        EXPECT_TRUE(again.Write(block.data(), 50000));
        const int held = open((folder + "a.dat").c_str(), O_RDONLY | O_CLOEXEC);
        DiskBudget::HeldFile holder(DiskBudget::Script(), held);
        EXPECT_FALSE(again.Finish());
        EXPECT_EQ(again.GetStatus(), ScriptFile::NoRoom);
        EXPECT_EQ(fs::file_size(folder + "a.dat"), block.size());
        EXPECT_EQ(DiskBudget::Script().Used(), used);
        holder.LetGo();
        close(held);
    }
    {
        HeldBudget budget(uint64_t(1) << 30, DiskBudget::kDiskMargin + 50000);
        EXPECT_TRUE(ScriptFile::WriteAll(folder + "c.dat", block.data(), 40000, nullptr));
        EXPECT_FALSE(ScriptFile::WriteAll(folder + "d.dat", block.data(), block.size(), nullptr, &status));
        EXPECT_EQ(status, ScriptFile::NoRoom);
        EXPECT_FALSE(fs::exists(folder + "d.dat"));
    }
    EXPECT_TRUE(ScriptFile::WriteAll(folder + "d.dat", block.data(), block.size(), nullptr));
}

}  // namespace QEM_UNITY_ID
}  // namespace
