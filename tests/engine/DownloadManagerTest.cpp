#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "engine/DownloadManager.h"
#include "platform/DiskBudget.h"
#include "platform/ScriptFile.h"
#include "platform/WindowMessageQueue.h"
#include "support/HttpTestServer.h"
#include "support/PrivateMounts.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qemtest::ReadFile;
using qemtest::WriteFile;

namespace {

std::string TextForId(int id) {
    switch (id) {
    case kMsgIdInvalidUrl: return "Invalid URL: '%s'.";
    case kMsgIdCannotUnpack: return "Cannot unpak the file: '%s'.";
    case kMsgIdOverwriting: return "Overwriting file %s.";
    default: return "";
    }
}

// The user id files of "another user" are given (nobody).
constexpr uid_t kOtherUser = 65534;

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string RandomBytes(size_t n) {
    std::mt19937 random(12345);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Sets one 32-bit little-endian field of every header with `signature`.
void PatchZipHeaders(std::string& zip, const char* signature, size_t offset, uint32_t value) {
    for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4))
        for (int i = 0; i < 4; ++i) zip[at + offset + i] = static_cast<char>(value >> (8 * i));
}

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp = scratch.Make("tmp/");
        // Open to others without the sticky bit, the temporary folder would
        // hold the cache in a private folder of its own.
        ASSERT_EQ(chmod(temp.c_str(), 0755), 0);
        base = scratch.Make("base/");
        const char* previous = std::getenv("TMPDIR");
        if (previous) savedTemp = previous;
        hadTemp = previous != nullptr;
        setenv("TMPDIR", temp.c_str(), 1);
        ASSERT_TRUE(WriteFile(base + "a.txt", "alpha"));
        ASSERT_TRUE(WriteFile(base + "b.txt", "bravo"));
        ASSERT_TRUE(WriteFile(base + "c.txt", "charlie"));
        ASSERT_TRUE(WriteFile(base + "d.txt", "delta"));
        ASSERT_TRUE(WriteFile(base + "bad.zip", "this is not an archive"));
        ASSERT_TRUE(qemtest::WriteZip(scratch.Make("base/data/pack.zip"),
                                      {{"top.txt", "top member"}, {"inner/deep.txt", "deep member"}}));
    }

    void TearDown() override {
        if (hadTemp)
            setenv("TMPDIR", savedTemp.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    std::unique_ptr<CDownloadManager> NewManager() {
        auto manager = std::make_unique<CDownloadManager>(window, TextForId);
        manager->SetBaseFolder(base);
        return manager;
    }

    // Plays the engine window: records every message and starts the next
    // request on completions and retries, until `done` holds.
    bool Pump(CDownloadManager& manager, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            window.WaitForMessage(20ms);
            window.Drain([&](const WindowMessage& m) {
                seen.push_back(m);
                if (m.message == kMsgDownloadReady || m.message == kMsgDownloadRetry) manager.Start();
            });
        }
        return true;
    }

    int Count(uint32_t message) const {
        int n = 0;
        for (const WindowMessage& m : seen) n += m.message == message;
        return n;
    }
    std::vector<uintptr_t> Params(uint32_t message) const {
        std::vector<uintptr_t> params;
        for (const WindowMessage& m : seen)
            if (m.message == message) params.push_back(m.wParam);
        return params;
    }
    std::function<bool()> Seen(uint32_t message, int count = 1) {
        return [this, message, count] { return Count(message) >= count; };
    }

    qemtest::ScratchFolder scratch;
    WindowMessageQueue window;
    std::vector<WindowMessage> seen;
    std::string temp, base;
    std::string savedTemp;
    bool hadTemp = false;
};

TEST_F(DownloadManagerTest, ServesHigherPrioritiesFirstAndCountsStartedRequestsAsDone) {
    auto manager = NewManager();
    EXPECT_EQ(manager->Enqueue("a.txt", "a.txt", 0, 0), 1);
    EXPECT_EQ(manager->Enqueue("sub\\b.txt", "b.txt", 5, 0), 2);
    EXPECT_EQ(manager->Enqueue(nullptr, "c.txt", 5, 0), 3);
    EXPECT_EQ(manager->Enqueue(nullptr, "d.txt", 0, 0), 4);
    EXPECT_EQ(manager->CountPending(), 4);
    EXPECT_EQ(manager->Progress(), 0);

    manager->Start();
    EXPECT_EQ(manager->CountPending(), 3);
    EXPECT_EQ(manager->Progress(), 25);

    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 4)));
    EXPECT_EQ(Params(kMsgDownloadReady), (std::vector<uintptr_t>{2, 3, 1, 4}));
    EXPECT_EQ(seen.size(), 4u);
    const std::string cache = manager->CacheFolder();
    EXPECT_EQ(ReadFile(cache + "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(cache + "sub/b.txt"), "bravo");
    EXPECT_EQ(ReadFile(cache + "c.txt"), "charlie");
    EXPECT_EQ(ReadFile(cache + "d.txt"), "delta");
    EXPECT_EQ(manager->BatchTotal(), 0);
    EXPECT_EQ(manager->Progress(), 0);
}

TEST_F(DownloadManagerTest, DerivesLocalNamesAndUnpacksArchives) {
    auto manager = NewManager();
    ASSERT_TRUE(WriteFile(scratch.Make("docs/readme.txt"), "read me"));
    manager->Enqueue(nullptr, "data\\pack.zip", 0, 0);
    manager->Enqueue(nullptr, "data\\pack.zip", 0, kDownloadNoUnpack);
    manager->Enqueue(nullptr, "file://" + scratch.Path() + "docs/readme.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 3)));

    const std::string cache = manager->CacheFolder();
    EXPECT_EQ(ReadFile(cache + "top.txt"), "top member");
    EXPECT_EQ(ReadFile(cache + "inner/deep.txt"), "deep member");
    EXPECT_EQ(ReadFile(cache + "data/pack.zip"), ReadFile(base + "data/pack.zip"));
    EXPECT_EQ(ReadFile(cache + "readme.txt"), "read me");
    EXPECT_EQ(Count(kMsgDownloadFailed), 0);
}

TEST_F(DownloadManagerTest, WarnsWhenAMemberOverwritesAFile) {
    auto manager = NewManager();
    manager->Enqueue(nullptr, "data/pack.zip", 0, 0);
    manager->Enqueue("again.zip", "data/pack.zip", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 2)));
    EXPECT_EQ(Params(kMsgDownloadWarning), (std::vector<uintptr_t>{kMsgIdOverwriting, kMsgIdOverwriting}));
    EXPECT_EQ(manager->MessageText(), "Download Manager: Overwriting file (again.zip) inner/deep.txt.");
}

TEST_F(DownloadManagerTest, FailsForGoodAfterSixAttempts) {
    // The report shows a name's control bytes escaped: a name cannot drive
    // the terminal the log goes to.
    const std::pair<std::string, std::string> cases[] = {
        {"bad.zip", "bad.zip"},
        {"missing.txt", "missing.txt"},
        {"missing\x1B[31m\r\x7F.txt", "missing\\x1B[31m\\x0D\\x7F.txt"},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        seen.clear();
        auto manager = NewManager();
        const int32_t id = manager->Enqueue(nullptr, url, 0, 0);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
        EXPECT_EQ(Params(kMsgDownloadRetry), std::vector<uintptr_t>(5, static_cast<uintptr_t>(id)));
        EXPECT_EQ(Params(kMsgDownloadFailed), std::vector<uintptr_t>{kMsgIdInvalidUrl});
        EXPECT_EQ(seen.back().message, kMsgDownloadFailed);
        EXPECT_EQ(Count(kMsgDownloadReady), 0);
        EXPECT_EQ(manager->MessageText(), "Download Manager: Invalid URL: '" + shown + "'.");
        EXPECT_EQ(manager->Failed(), 1);
        EXPECT_EQ(manager->CountPending(), 0);
    }
}

TEST_F(DownloadManagerTest, DropsAFailedOptionalFileAndGoesOn) {
    auto manager = NewManager();
    const int32_t optional = manager->Enqueue(nullptr, "missing.txt", 0, kDownloadIgnoreFailure);
    const int32_t next = manager->Enqueue(nullptr, "a.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
    EXPECT_EQ(Params(kMsgDownloadRetry), std::vector<uintptr_t>{static_cast<uintptr_t>(optional)});
    EXPECT_EQ(Params(kMsgDownloadReady), std::vector<uintptr_t>{static_cast<uintptr_t>(next)});
    EXPECT_EQ(manager->Failed(), 0);
}

TEST_F(DownloadManagerTest, RefusesNamesThatLeaveTheCache) {
    const char* const members[] = {"../escape.txt", "inner/../../escape.txt", "..\\escape.txt", "/escape.txt"};
    for (const char* member : members) {
        SCOPED_TRACE(member);
        seen.clear();
        ASSERT_TRUE(qemtest::WriteZip(base + "evil.zip", {{"fine.txt", "fine"}, {member, "escaped"}}));
        auto manager = NewManager();
        manager->Enqueue(nullptr, "evil.zip", 0, 0);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
        EXPECT_EQ(Params(kMsgDownloadFailed), std::vector<uintptr_t>{kMsgIdCannotUnpack});
        EXPECT_EQ(manager->MessageText(),
                  "Download Manager: Cannot unpak the file: '" + base + "evil.zip:" + member + "'.");
        EXPECT_EQ(Count(kMsgDownloadReady), 0);
        EXPECT_FALSE(fs::exists(temp + "escape.txt"));
    }

    seen.clear();
    auto manager = NewManager();
    manager->Enqueue("../escape.txt", "a.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_EQ(manager->MessageText(), "Download Manager: Cannot unpak the file: '../escape.txt'.");
    EXPECT_FALSE(fs::exists(temp + "escape.txt"));
}

// The lock file marks the folder as this instance's cache, and transfers
// land in files of the same stem: an archive's members, a copy's local name
// and a script's own files never take their place.
TEST_F(DownloadManagerTest, LeavesTheCachesOwnFilesAlone) {
    auto manager = NewManager();
    const std::string cache = manager->CacheFolder();
    const std::string lock = cache + "__Velmar__.dat";
    const std::string lockBefore = ReadFile(lock);
    ASSERT_TRUE(qemtest::WriteZip(base + "own.zip", {{"__Velmar__.dat", "taken"},
                                                     {"./__Velmar__.dat", "taken"},
                                                     {"__VELMAR__.DAT.7.part", "mixed"},
                                                     {"keep/__Velmar__.dat", "a file of its own"},
                                                     {"kept.txt", "kept"}}));
    manager->Enqueue(nullptr, "own.zip", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
    EXPECT_EQ(ReadFile(cache + "kept.txt"), "kept");
    EXPECT_EQ(ReadFile(cache + "keep/__Velmar__.dat"), "a file of its own");
    EXPECT_EQ(ReadFile(lock), lockBefore);
    EXPECT_FALSE(fs::exists(cache + "__VELMAR__.DAT.7.part"));
    EXPECT_TRUE(manager->HoldsCacheLock());
    // Nor does a script write them.
    const std::string mark = ReadFile(cache + "__Velmar__.dat.mark");
    for (const char* name : {"__Velmar__.dat", "__velmar__.DAT.MARK", "__Velmar__.dat.1.part"}) {
        ScriptFile::Status status = ScriptFile::Opened;
        EXPECT_FALSE(ScriptFile::WriteAll(cache + name, "", 0, nullptr, &status)) << name;
        EXPECT_EQ(status, ScriptFile::Reserved) << name;
    }
    EXPECT_EQ(ReadFile(lock), lockBefore);
    EXPECT_EQ(ReadFile(cache + "__Velmar__.dat.mark"), mark);
    EXPECT_FALSE(fs::exists(cache + "__Velmar__.dat.1.part"));

    manager->Enqueue("__Velmar__.dat", "a.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_EQ(manager->MessageText(), "Download Manager: Cannot unpak the file: '__Velmar__.dat'.");
    EXPECT_EQ(ReadFile(lock), lockBefore);
}

TEST_F(DownloadManagerTest, RefusesMembersThatLieAboutTheirSize) {
    const std::string data = RandomBytes(20000);
    for (uint32_t stated : {10u, 30000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(stated);
        seen.clear();
        ASSERT_TRUE(qemtest::WriteZip(base + "liar.zip", {{"big.bin", data}}));
        std::string zip = ReadFile(base + "liar.zip");
        PatchZipHeaders(zip, "PK\x03\x04", 22, stated);
        PatchZipHeaders(zip, "PK\x01\x02", 24, stated);
        ASSERT_TRUE(WriteFile(base + "liar.zip", zip));

        auto manager = NewManager();
        manager->Enqueue(nullptr, "liar.zip", 0, 0);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
        EXPECT_EQ(Params(kMsgDownloadFailed), std::vector<uintptr_t>{kMsgIdCannotUnpack});
        EXPECT_EQ(manager->MessageText(), "Download Manager: Cannot unpak the file: '" + base + "liar.zip:big.bin'.");
        EXPECT_EQ(ReadFile(manager->CacheFolder() + "big.bin"), "");
    }
}

TEST_F(DownloadManagerTest, LiveManagersUseTheirOwnPrivateFoldersAndRemoveThem) {
    auto first = NewManager();
    auto second = NewManager();
    EXPECT_EQ(first->CacheFolder(), temp + "Velm00001.tmp/");
    EXPECT_EQ(second->CacheFolder(), temp + "Velm00002.tmp/");
    EXPECT_TRUE(first->HoldsCacheLock());
    EXPECT_TRUE(second->HoldsCacheLock());
    EXPECT_TRUE(fs::exists(temp + "Velm00001.tmp/__Velmar__.dat"));
    struct stat st {};
    ASSERT_EQ(stat(first->CacheFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    first->Enqueue(nullptr, "a.txt", 0, 0);
    first->Start();
    ASSERT_TRUE(Pump(*first, Seen(kMsgDownloadReady)));
    ASSERT_EQ(stat((first->CacheFolder() + "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    first.reset();
    EXPECT_FALSE(fs::exists(temp + "Velm00001.tmp"));
    EXPECT_TRUE(fs::exists(temp + "Velm00002.tmp"));
    second.reset();
    EXPECT_FALSE(fs::exists(temp + "Velm00002.tmp"));
}

// A folder left behind is taken over only when it is the user's own, closed
// to others and marked as a cache folder, and then emptied: what the earlier
// run kept is gone. A private folder of the user's under a cache folder's
// name (another user may rename one there) is not a cache folder.
TEST_F(DownloadManagerTest, ReusesAMarkedPrivateFolderLeftBehindEmptiedButNeverALinkAnOpenOneOrAnUnmarkedOne) {
    ASSERT_TRUE(WriteFile(scratch.Make("tmp/Velm00006.tmp/notes.txt"), "the user's own"));
    fs::permissions(temp + "Velm00006.tmp", fs::perms::owner_all);
    ASSERT_TRUE(WriteFile(scratch.Make("tmp/Velm00007.tmp/old/old.txt"), "old"));
    ASSERT_TRUE(WriteFile(scratch.Make("tmp/Velm00007.tmp/__Velmar__.dat.mark"), "a mark"));
    fs::permissions(temp + "Velm00007.tmp", fs::perms::owner_all);
    ASSERT_TRUE(WriteFile(scratch.Make("tmp/Velm00008.tmp/open.txt"), "open"));
    ASSERT_TRUE(WriteFile(scratch.Make("tmp/Velm00008.tmp/__Velmar__.dat.mark"), "a mark"));
    fs::permissions(temp + "Velm00008.tmp", fs::perms::all);
    ASSERT_TRUE(WriteFile(scratch.Make("elsewhere/keep.txt"), "keep"));
    ASSERT_TRUE(WriteFile(scratch.Make("elsewhere/__Velmar__.dat.mark"), "a mark"));
    fs::permissions(scratch.Path() + "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(scratch.Path() + "elsewhere", temp + "Velm00009.tmp");

    auto first = NewManager();
    auto second = NewManager();
    EXPECT_EQ(first->CacheFolder(), temp + "Velm00007.tmp/");
    EXPECT_EQ(FilesIn(first->CacheFolder()), (std::vector<std::string>{"__Velmar__.dat", "__Velmar__.dat.mark"}));
    EXPECT_EQ(second->CacheFolder(), temp + "Velm00010.tmp/");
    EXPECT_EQ(FilesIn(second->CacheFolder()), (std::vector<std::string>{"__Velmar__.dat", "__Velmar__.dat.mark"}));
    first.reset();
    second.reset();
    EXPECT_EQ(ReadFile(temp + "Velm00006.tmp/notes.txt"), "the user's own");
    EXPECT_EQ(FilesIn(temp + "Velm00006.tmp"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ReadFile(temp + "Velm00008.tmp/open.txt"), "open");
    EXPECT_EQ(ReadFile(scratch.Path() + "elsewhere/keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(scratch.Path() + "elsewhere/__Velmar__.dat"));
}

// Where others may rename what the temporary folder holds (open to all, not
// sticky), the cache lies in a private folder of its own and is reached
// through the descriptor it is held by: that folder swapped for a link to
// a folder of the user's, and a private folder of the user's renamed to the
// cache's first name, take nothing in and lose nothing, at work or at the
// end.
TEST_F(DownloadManagerTest, InATemporaryFolderOpenToOthersTheCacheIsReachedOnlyThroughItsDescriptor) {
    ASSERT_EQ(chmod(temp.c_str(), 0777), 0);
    const std::string mine = scratch.Make("mine/");
    ASSERT_TRUE(WriteFile(scratch.Make("mine/Velm00001.tmp/a.txt"), "the user's own"));
    ASSERT_TRUE(WriteFile(scratch.Make("tmp/Velm00001.tmp/notes.txt"), "the user's own"));
    fs::permissions(temp + "Velm00001.tmp", fs::perms::owner_all);

    auto manager = NewManager();
    ASSERT_TRUE(manager->HoldsCacheLock());
    const std::string cache = manager->CacheFolder();
    ASSERT_EQ(cache.compare(0, temp.size() + 4, temp + "qem-"), 0) << cache;
    const std::string own = cache.substr(0, cache.size() - std::string("/Velm00001.tmp/").size());
    EXPECT_EQ(cache, own + "/Velm00001.tmp/");
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another user swaps the private folder for a link of theirs.
    ASSERT_EQ(rename(own.c_str(), (temp + "moved").c_str()), 0);
    ASSERT_EQ(symlink(mine.c_str(), own.c_str()), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(lchown(own.c_str(), kOtherUser, kOtherUser), 0);
    }
    manager->Enqueue(nullptr, "a.txt", 0, 0);
    manager->Enqueue(nullptr, "data\\pack.zip", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 2)));
    const std::string moved = temp + "moved/Velm00001.tmp/";
    EXPECT_EQ(ReadFile(moved + "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(moved + "inner/deep.txt"), "deep member");
    manager.reset();
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_TRUE(fs::is_symlink(own));
    std::vector<std::string> kept;
    for (const auto& entry : fs::recursive_directory_iterator(mine)) kept.push_back(entry.path().string());
    EXPECT_EQ(kept, (std::vector<std::string>{mine + "Velm00001.tmp", mine + "Velm00001.tmp/a.txt"}));
    EXPECT_EQ(ReadFile(mine + "Velm00001.tmp/a.txt"), "the user's own");
    EXPECT_EQ(FilesIn(temp + "Velm00001.tmp"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ReadFile(temp + "Velm00001.tmp/notes.txt"), "the user's own");
}

// Another user holds the folders after the highest number open to all, with
// links named as the files a script downloads: the manager makes a folder
// of its own elsewhere and the user's file behind the links is kept.
TEST_F(DownloadManagerTest, AnotherUsersFoldersAreNeverTheCache) {
    const std::string mine = scratch.Make("mine.txt");
    ASSERT_TRUE(WriteFile(mine, "the user's own"));
    std::vector<std::string> theirs;
    for (int i = 0; i < 10; ++i) {
        const std::string folder = temp + "Velm100000000" + std::to_string(i) + ".tmp";
        fs::create_directory(folder);
        fs::create_symlink(mine, folder + "/a.txt");
        if (lchown(folder.c_str(), kOtherUser, kOtherUser) != 0 ||
            lchown((folder + "/a.txt").c_str(), kOtherUser, kOtherUser) != 0)
            GTEST_SKIP() << "files of another user cannot be made here (not root)";
        fs::permissions(folder, fs::perms::all);
        theirs.push_back(folder + "/");
    }
    auto manager = NewManager();
    EXPECT_TRUE(manager->HoldsCacheLock());
    for (const std::string& folder : theirs) EXPECT_NE(manager->CacheFolder(), folder);
    manager->Enqueue(nullptr, "a.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
    EXPECT_EQ(ReadFile(manager->CacheFolder() + "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(mine), "the user's own");
}

// A file is never written through a link nor rewritten in place: a new file
// takes the name, and whatever held the old one (a link's target, another
// name of the same file, a mapping) keeps the old bytes.
TEST_F(DownloadManagerTest, ReplacesFilesInsteadOfWritingThroughThem) {
    auto manager = NewManager();
    const std::string cache = manager->CacheFolder();
    const std::string target = scratch.Make("target.txt"), other = scratch.Make("other-name.txt");
    ASSERT_TRUE(WriteFile(target, "behind the link"));
    fs::create_symlink(target, cache + "a.txt");
    ASSERT_TRUE(WriteFile(cache + "b.txt", "old bytes"));
    fs::create_hard_link(cache + "b.txt", other);
    ASSERT_TRUE(qemtest::WriteZip(base + "links.zip", {{"top.txt", "member"}}));
    fs::create_symlink(target, cache + "top.txt");
    manager->Enqueue(nullptr, "a.txt", 0, 0);
    manager->Enqueue(nullptr, "b.txt", 0, 0);
    manager->Enqueue(nullptr, "links.zip", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 3)));
    EXPECT_EQ(ReadFile(target), "behind the link");
    EXPECT_EQ(ReadFile(other), "old bytes");
    EXPECT_EQ(ReadFile(cache + "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(cache + "b.txt"), "bravo");
    EXPECT_EQ(ReadFile(cache + "top.txt"), "member");
    EXPECT_FALSE(fs::is_symlink(cache + "a.txt"));
    EXPECT_FALSE(fs::is_symlink(cache + "top.txt"));

    // Nor is anything written through a folder that is a link.
    fs::create_directory_symlink(scratch.Make("away/"), cache + "linked");
    ASSERT_TRUE(qemtest::WriteZip(base + "through.zip", {{"linked/x.txt", "member"}}));
    manager->Enqueue(nullptr, "through.zip", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_EQ(manager->MessageText(), "Download Manager: Cannot unpak the file: '" + base + "through.zip:linked/x.txt'.");
    manager->Enqueue("linked/a.txt", "a.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed, 2)));
    EXPECT_EQ(manager->MessageText(), "Download Manager: Cannot unpak the file: 'linked/a.txt'.");
    EXPECT_TRUE(fs::is_empty(scratch.Path() + "away/"));
}

TEST_F(DownloadManagerTest, CopiesAndArchivesAreHeldToTheLimit) {
    ASSERT_TRUE(WriteFile(base + "big.bin", RandomBytes(300000)));
    ASSERT_TRUE(qemtest::WriteZip(base + "big.zip", {{"m1.bin", RandomBytes(150000)}, {"m2.bin", RandomBytes(150000)}}));
    auto manager = NewManager();
    manager->SetSizeLimit(200000);
    // A copy past the limit fails and leaves no file; a request of its own
    // may bring more.
    manager->Enqueue(nullptr, "big.bin", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_FALSE(fs::exists(manager->CacheFolder() + "big.bin"));
    // The members together pass it: the second one is refused.
    seen.clear();
    manager->CopyOrUnpack(base + "big.zip", "big.zip", true);
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_EQ(Params(kMsgDownloadFailed), std::vector<uintptr_t>{kMsgIdCannotUnpack});
    EXPECT_EQ(fs::file_size(manager->CacheFolder() + "m1.bin"), 150000u);
    EXPECT_FALSE(fs::exists(manager->CacheFolder() + "m2.bin"));
    seen.clear();
    manager->Enqueue(nullptr, "big.bin", 0, 0, 400000);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
    EXPECT_EQ(fs::file_size(manager->CacheFolder() + "big.bin"), 300000u);
}

// A script from the web unpacks no more files and folders than its budget
// counts, nor past the disk's inodes' margin: the member that would pass
// either fails the request with the unpack error, those before it stay.
TEST_F(DownloadManagerTest, AnUnpackStopsAtTheScriptsFilesAndTheDisksInodes) {
    ASSERT_TRUE(qemtest::WriteZip(base + "many.zip", {{"m1", ""}, {"m2", "two"}, {"m3", ""}, {"sub/m4", ""}}));
    struct Held {
        ~Held() {
            DiskBudget::Script().Lift();
            DiskBudget::Script().SetSpaceReader({});
        }
    };
    const struct {
        const char* what;
        uint64_t entriesLeft;  // 0: the run's count untouched, the disk short of inodes
        const char* failing;
    } cases[] = {
        {"files", 2, "m3"},
        {"a folder", 4, "sub/m4"},
        {"inodes", 0, "m3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        auto manager = NewManager();
        const std::string cache = manager->CacheFolder();
        const Held held;
        DiskBudget::Script().Hold(uint64_t(1) << 30);
        if (c.entriesLeft == 0) {
            // 1000 inodes, 52 of them free besides the cache's own: two
            // more leave the 5 % margin.
            const auto entries = [cache] {
                return std::distance(fs::recursive_directory_iterator(cache), fs::recursive_directory_iterator());
            };
            const uint64_t before = static_cast<uint64_t>(entries());
            DiskBudget::Script().SetSpaceReader([=](const std::string&, DiskBudget::Space& space) {
                space.available = uint64_t(1) << 40;
                space.blockSize = 4096;
                space.inodes = 1000;
                space.freeInodes = 52 + before - static_cast<uint64_t>(entries());
                return true;
            });
        }
        for (uint64_t i = 0; c.entriesLeft && i < DiskBudget::kMaxEntries - c.entriesLeft; ++i) {
            DiskBudget::FileCharge file(DiskBudget::Script(), cache + "none/" + std::to_string(i));
            ASSERT_TRUE(file.Begin());
            file.Keep([] { return true; });
        }
        manager->CopyOrUnpack(base + "many.zip", "many.zip", true);
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
        EXPECT_EQ(manager->MessageText(),
                  "Download Manager: Cannot unpak the file: '" + base + "many.zip:" + c.failing + "'.");
        EXPECT_TRUE(fs::exists(cache + "m1"));
        EXPECT_EQ(ReadFile(cache + "m2"), "two");
        EXPECT_EQ(fs::exists(cache + "m3"), c.entriesLeft > 2);
        EXPECT_FALSE(fs::exists(cache + "sub"));
    }
}

TEST_F(DownloadManagerTest, SkipsWhatIsNoRegularFile) {
    const std::string fifo = base + "pipe.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto manager = NewManager();
    manager->Enqueue(nullptr, "pipe.bin", 0, 0);
    manager->Start();
    // Retried and failed like a missing file, never waiting on the pipe.
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    // Nor is a pipe under an archive's name opened as one.
    ASSERT_EQ(mkfifo((base + "pipe.zip").c_str(), 0600), 0);
    EXPECT_FALSE(manager->UnpackInto(base + "pipe.zip", "pipe.zip", manager->CacheFolder()));
}

TEST_F(DownloadManagerTest, AnswersAnOutsideHost) {
    auto manager = NewManager();
    manager->Enqueue(nullptr, "a.txt", 0, 0);
    EXPECT_EQ(manager->Notify(1, 0, 0, "host label"), 0);
    EXPECT_EQ(manager->HostLabel(), "host label");
    EXPECT_EQ(manager->Rate(), 0.0f);
    // Progress, finish, failure and creation reports need a request in
    // hand, which exists only inside Start: they change nothing.
    for (int code : {2, 3, 5, 6, 99}) EXPECT_EQ(manager->Notify(code, 50, 100, "x"), 0);
    EXPECT_EQ(manager->CountPending(), 1);
    EXPECT_EQ(manager->Failed(), 0);
    EXPECT_EQ(manager->Notify(4, 0, 0, ""), 0);
    window.Drain([&](const WindowMessage& m) { seen.push_back(m); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, kMsgDownloadStopped);
}

class DownloadManagerHttpTest : public DownloadManagerTest {
protected:
    qemtest::HttpTestServer server;
};

TEST_F(DownloadManagerHttpTest, TransfersUrlsByteForByte) {
    const std::string body = RandomBytes(300000);
    server.Serve("/files/blob.bin", body);
    ASSERT_TRUE(qemtest::WriteZip(base + "remote.zip", {{"r1.txt", "one"}, {"deep/r2.txt", "two"}}));
    server.Serve("/remote.zip", ReadFile(base + "remote.zip"));

    auto manager = NewManager();
    manager->Enqueue(nullptr, server.Url("/files/blob.bin"), 0, 0);
    manager->Enqueue(nullptr, server.Url("/remote.zip"), 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 2)));
    const std::string cache = manager->CacheFolder();
    EXPECT_TRUE(ReadFile(cache + "blob.bin") == body);
    EXPECT_EQ(ReadFile(cache + "r1.txt"), "one");
    EXPECT_EQ(ReadFile(cache + "deep/r2.txt"), "two");
    EXPECT_FALSE(fs::exists(cache + "remote.zip"));
}

TEST_F(DownloadManagerHttpTest, RetriesANotFoundUrlAskingForFreshCopies) {
    auto manager = NewManager();
    const std::string url = server.Url("/gone.txt");
    const int32_t id = manager->Enqueue(nullptr, url, 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_EQ(server.Hits("/gone.txt"), 6);
    EXPECT_EQ(Params(kMsgDownloadRetry), std::vector<uintptr_t>(5, static_cast<uintptr_t>(id)));
    EXPECT_EQ(Params(kMsgDownloadFailed), std::vector<uintptr_t>{kMsgIdInvalidUrl});
    EXPECT_EQ(manager->MessageText(), "Download Manager: Invalid URL: '" + url + "'.");
    const auto heads = server.RequestHeads("/gone.txt");
    ASSERT_EQ(heads.size(), 6u);
    EXPECT_EQ(heads[0].find("Cache-Control: no-cache"), std::string::npos);
    for (size_t i = 1; i < heads.size(); ++i) EXPECT_NE(heads[i].find("Cache-Control: no-cache"), std::string::npos);
}

TEST_F(DownloadManagerHttpTest, PlacesNewRequestsBehindTheOneInProgress) {
    server.Hold("/slow.bin", RandomBytes(1000));
    auto manager = NewManager();
    const int32_t slow = manager->Enqueue(nullptr, server.Url("/slow.bin"), 0, 0);
    manager->Start();
    ASSERT_TRUE(server.WaitForHits("/slow.bin", 1, 10s));
    const int32_t low = manager->Enqueue(nullptr, "a.txt", 0, 0);
    const int32_t high = manager->Enqueue(nullptr, "b.txt", 5, 0);
    server.Release();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady, 3)));
    EXPECT_EQ(Params(kMsgDownloadReady), (std::vector<uintptr_t>{static_cast<uintptr_t>(slow),
                                                                 static_cast<uintptr_t>(high),
                                                                 static_cast<uintptr_t>(low)}));
}

TEST_F(DownloadManagerHttpTest, ForgetsARequestClearedWhileItIsTransferred) {
    server.Hold("/slow.bin", RandomBytes(1000));
    auto manager = NewManager();
    manager->Enqueue(nullptr, server.Url("/slow.bin"), 0, 0);
    manager->Start();
    ASSERT_TRUE(server.WaitForHits("/slow.bin", 1, 10s));
    manager->Clear();
    const int32_t next = manager->Enqueue(nullptr, "a.txt", 0, 0);
    manager->Start();
    server.Release();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, static_cast<uintptr_t>(next));
    EXPECT_EQ(ReadFile(manager->CacheFolder() + "a.txt"), "alpha");
}

TEST_F(DownloadManagerHttpTest, AnEndlessTransferStopsAtItsLimitAndLeavesNothing) {
    server.Endless("/endless.bin");
    auto manager = NewManager();
    manager->SetSizeLimit(1 << 20);
    const std::string url = server.Url("/endless.bin");
    manager->Enqueue(nullptr, url, 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    // Each attempt ends at the limit; the specified six attempts, then 1036.
    EXPECT_EQ(server.Hits("/endless.bin"), 6);
    EXPECT_EQ(Params(kMsgDownloadFailed), std::vector<uintptr_t>{kMsgIdInvalidUrl});
    EXPECT_EQ(manager->MessageText(), "Download Manager: Invalid URL: '" + url + "'.");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(manager->CacheFolder()))
        if (entry.path().filename().string().find(".part") != std::string::npos || entry.path().filename() == "endless.bin")
            left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    // The manager goes on serving.
    seen.clear();
    manager->Enqueue(nullptr, "a.txt", 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
}

// While a script from the web runs, nothing local comes into the cache: not
// by an absolute name, not by a file: URL; a redirect to a file: URL is
// refused for every script. Local scripts keep their file: URLs.
TEST_F(DownloadManagerHttpTest, AScriptFromTheWebFetchesOnlyFromOtherHosts) {
    const std::string secret = base + "a.txt";
    server.Redirect("/to-file", "file://" + secret);
    server.Serve("/remote.txt", "remote");
    const struct {
        std::string url;
        bool webOnly;
        bool ready;
    } cases[] = {
        {server.Url("/remote.txt"), true, true},
        {secret, true, false},
        {"file://" + secret, true, false},
        {"FILE://" + secret, true, false},
        {"file://" + secret, false, true},
        {server.Url("/to-file"), true, false},
        {server.Url("/to-file"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + (c.webOnly ? " (web)" : ""));
        seen.clear();
        auto manager = NewManager();
        manager->SetWebOnly(c.webOnly);
        manager->Enqueue("got.txt", c.url, 0, 0);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(c.ready ? kMsgDownloadReady : kMsgDownloadFailed)));
        EXPECT_EQ(fs::exists(manager->CacheFolder() + "got.txt"), c.ready);
        if (!c.ready) {
            EXPECT_EQ(manager->MessageText(), "Download Manager: Invalid URL: '" + c.url + "'.");
        }
    }
}

// A body that comes slower than the pace fails the attempt, however long it
// keeps sending; one that keeps up arrives.
TEST_F(DownloadManagerHttpTest, ATransferThatFallsBehindThePaceFails) {
    server.Trickle("/trickle.bin", std::string(100000, 't'), 20);
    server.Serve("/fast.bin", RandomBytes(200000));
    auto manager = NewManager();
    manager->SetTransferPace({std::chrono::milliseconds(1000), 1000});
    const int32_t slow = manager->Enqueue(nullptr, server.Url("/trickle.bin"), 0, kDownloadIgnoreFailure);
    const int32_t fast = manager->Enqueue(nullptr, server.Url("/fast.bin"), 0, 0);
    const auto before = std::chrono::steady_clock::now();
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);
    EXPECT_EQ(Params(kMsgDownloadRetry), std::vector<uintptr_t>{static_cast<uintptr_t>(slow)});
    EXPECT_EQ(Params(kMsgDownloadReady), std::vector<uintptr_t>{static_cast<uintptr_t>(fast)});
    EXPECT_FALSE(fs::exists(manager->CacheFolder() + "trickle.bin"));
}

TEST_F(DownloadManagerHttpTest, EndsPromptlyDuringATransfer) {
    server.Hold("/slow.bin", RandomBytes(1 << 20));
    auto manager = NewManager();
    manager->Enqueue(nullptr, server.Url("/slow.bin"), 0, 0);
    manager->Start();
    ASSERT_TRUE(server.WaitForHits("/slow.bin", 1, 10s));
    const std::string cache = manager->CacheFolder();
    const auto before = std::chrono::steady_clock::now();
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_FALSE(fs::exists(cache));
    window.Drain([&](const WindowMessage& m) { seen.push_back(m); });
    EXPECT_TRUE(seen.empty());
}

// While a script from the web runs, its downloads share its disk budget:
// what the cache keeps counts (a file fetched again only for what it grows
// by), and so does the transfer's own file while it grows; a transfer, file
// or member that would pass the total fails its request, a transfer at once
// and for good (trying again would bring the same bytes), a body that never
// ends included.
TEST_F(DownloadManagerHttpTest, AScriptsDownloadsShareItsDiskBudget) {
    server.Serve("/one.bin", RandomBytes(150000));
    server.Serve("/two.bin", RandomBytes(150000));
    server.Endless("/endless.bin");
    // A small transfer of a large member.
    ASSERT_TRUE(qemtest::WriteZip(base + "big.zip", {{"m1.bin", std::string(150000, '\0')}}));
    server.Serve("/big.zip", ReadFile(base + "big.zip"));
    struct Held {
        Held() { DiskBudget::Script().Hold(250000); }
        ~Held() { DiskBudget::Script().Lift(); }
    } held;
    auto manager = NewManager();
    manager->SetWebOnly(true);
    const struct {
        const char* path;
        uint32_t flags;
        uint32_t outcome;
        int hits;
    } steps[] = {
        {"/one.bin", 0, kMsgDownloadReady, 1},
        {"/two.bin", 0, kMsgDownloadFailed, 1},
        {"/two.bin", kDownloadIgnoreFailure, kMsgDownloadRetry, 2},  // an optional file is dropped
        {"/one.bin", 0, kMsgDownloadReady, 2},
        {"/endless.bin", 0, kMsgDownloadFailed, 1},
        {"/big.zip", 0, kMsgDownloadFailed, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path);
        seen.clear();
        manager->Enqueue(nullptr, server.Url(step.path), 0, step.flags);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(step.outcome)));
        EXPECT_EQ(Count(kMsgDownloadFailed), step.outcome == kMsgDownloadFailed ? 1 : 0);
        EXPECT_EQ(server.Hits(step.path), step.hits);
        if (step.outcome == kMsgDownloadFailed && step.path != std::string("/big.zip")) {
            EXPECT_EQ(manager->MessageText(), "Download Manager: Invalid URL: '" + server.Url(step.path) + "'.");
        }
    }
    EXPECT_EQ(manager->MessageText(),
              "Download Manager: Cannot unpak the file: '" + server.Url("/big.zip") + ":m1.bin'.");
    const std::string cache = manager->CacheFolder();
    EXPECT_EQ(fs::file_size(cache + "one.bin"), 150000u);
    EXPECT_FALSE(fs::exists(cache + "two.bin"));
    EXPECT_FALSE(fs::exists(cache + "m1.bin"));
    // The file's blocks and its entry, once the worker let the transfer's
    // file go (it reports a member's failure from within the unpack).
    struct statvfs disk;
    ASSERT_EQ(statvfs(cache.c_str(), &disk), 0);
    const uint64_t block = disk.f_frsize;
    manager.reset();
    EXPECT_EQ(DiskBudget::Script().Used(), (150000 + block - 1) / block * block + DiskBudget::kEntryCost);
}

// A transfer's own file that the engine holds open when the transfer drops
// it (cut short, to be tried again; an archive, once unpacked) keeps its
// cost and entry in the script's disk budget until it is let go.
TEST_F(DownloadManagerHttpTest, ATransfersFileDroppedWhileHeldKeepsItsCostUntilLetGo) {
    const std::string song = RandomBytes(300000);
    ASSERT_TRUE(qemtest::WriteZip(base + "pack.zip", {{"m.bin", RandomBytes(200000)}}));
    const std::string pack = ReadFile(base + "pack.zip");
    struct Lifted {
        ~Lifted() { DiskBudget::Script().Lift(); }
    } lifted;
    const struct {
        const char* path;
        const std::string& body;
        bool cut;
        const char* kept;  // what the cache holds in the end
        uint64_t keptBytes;
    } cases[] = {{"/song.bin", song, true, "song.bin", 1000}, {"/pack.zip", pack, false, "m.bin", 200000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        seen.clear();
        server.Hold(c.path, c.body, c.cut);
        auto manager = NewManager();
        manager->SetWebOnly(true);
        DiskBudget::Script().Hold(uint64_t(1) << 30);
        const int32_t id = manager->Enqueue(nullptr, server.Url(c.path), 0, 0);
        manager->Start();
        // Held once the held half is coming (what the retry gets is served
        // only then).
        const std::string part = manager->CacheFolder() + "__Velmar__.dat." + std::to_string(id) + ".part";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::error_code error;
        while ((fs::file_size(part, error) < 65536 || error) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        DiskBudget::HeldFile holder(DiskBudget::Script(), fd);
        server.Serve(c.path, std::string(1000, 's'));  // what the retry gets
        server.Release();
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady))) << manager->MessageText();
        EXPECT_EQ(server.Hits(c.path), c.cut ? 2 : 1);
        EXPECT_EQ(fs::file_size(manager->CacheFolder() + c.kept), c.keptBytes);
        struct statvfs disk;
        ASSERT_EQ(statvfs(manager->CacheFolder().c_str(), &disk), 0);
        const auto cost = [block = uint64_t(disk.f_frsize)](uint64_t bytes) {
            return (bytes + block - 1) / block * block + DiskBudget::kEntryCost;
        };
        const uint64_t heldBytes = c.cut ? c.body.size() / 2 : c.body.size();
        EXPECT_EQ(DiskBudget::Script().Used(), cost(heldBytes) + cost(c.keptBytes));
        EXPECT_EQ(DiskBudget::Script().Entries(), 2u);
        holder.LetGo();
        close(fd);
        EXPECT_EQ(DiskBudget::Script().Used(), cost(c.keptBytes));
        EXPECT_EQ(DiskBudget::Script().Entries(), 1u);
    }
}

// The cache's own names are no folder of a member or a local name, at any
// depth: members so named are left out while the others come, a local name
// so named fails its request, and the transfers that follow land in their
// own files and arrive.
TEST_F(DownloadManagerHttpTest, TheCachesOwnNamesAreNoFolderOfAMemberOrALocalName) {
    std::vector<qemtest::ZipMember> members;
    for (int k = 1; k <= 9; ++k) members.push_back({"__Velmar__.dat." + std::to_string(k) + ".part/x", "in the way"});
    members.push_back({"__VELMAR__.DAT.MARK/", ""});
    members.push_back({"sub/__velmar__.dat.2.part/y", "in the way"});
    members.push_back({"kept.txt", "kept"});
    ASSERT_TRUE(qemtest::WriteZip(base + "folders.zip", members));
    server.Serve("/folders.zip", ReadFile(base + "folders.zip"));
    server.Serve("/one.bin", RandomBytes(100000));
    server.Serve("/two.bin", RandomBytes(100000));
    auto manager = NewManager();
    const std::string cache = manager->CacheFolder();
    for (const char* path : {"/folders.zip", "/one.bin", "/two.bin"}) {
        SCOPED_TRACE(path);
        seen.clear();
        manager->Enqueue(nullptr, server.Url(path), 0, 0);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadReady))) << manager->MessageText();
        EXPECT_EQ(server.Hits(path), 1);
    }
    EXPECT_EQ(ReadFile(cache + "kept.txt"), "kept");
    EXPECT_EQ(fs::file_size(cache + "two.bin"), 100000u);
    EXPECT_EQ(FilesIn(cache), (std::vector<std::string>{"__Velmar__.dat", "__Velmar__.dat.mark", "kept.txt",
                                                        "one.bin", "two.bin"}));
    seen.clear();
    manager->Enqueue("__velmar__.dat.7.PART/x.txt", server.Url("/one.bin"), 0, 0);
    manager->Start();
    ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
    EXPECT_EQ(manager->MessageText(), "Download Manager: Cannot unpak the file: '__velmar__.dat.7.PART/x.txt'.");
    EXPECT_FALSE(fs::exists(cache + "__velmar__.dat.7.PART"));
}

// A web script's transfer fails at once and for good whichever of its
// limits a piece crosses first: the request's own, lying just past what the
// budget holds, or the disk's margin (on a tmpfs of 100 MB, root only).
TEST_F(DownloadManagerHttpTest, AWebScriptsTransferPastItsBudgetIsNotTriedAgain) {
    server.Endless("/endless.bin");
    struct Held {
        ~Held() { DiskBudget::Script().Lift(); }
    };
    const struct {
        const char* what;
        bool smallDisk;
    } cases[] = {{"the request's limit", false}, {"the disk's margin", true}};
    int hits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        const bool mounted = c.smallDisk && qemtest::MountTmpfs(temp, 0, 100);
        if (c.smallDisk && !mounted) continue;
        const qemtest::Unmount unmount{mounted ? temp : std::string()};
        auto manager = NewManager();
        manager->SetWebOnly(true);
        const Held held;
        DiskBudget::Script().Hold(c.smallDisk ? uint64_t(1) << 30 : 250000);
        struct statvfs disk;
        ASSERT_EQ(statvfs(manager->CacheFolder().c_str(), &disk), 0);
        // The most the transfer's file may hold within the budget.
        const uint64_t block = disk.f_frsize;
        const uint64_t fits = (250000 - DiskBudget::kEntryCost) / block * block;
        manager->Enqueue(nullptr, server.Url("/endless.bin"), 0, 0, c.smallDisk ? 0 : fits + 1);
        manager->Start();
        ASSERT_TRUE(Pump(*manager, Seen(kMsgDownloadFailed)));
        EXPECT_EQ(server.Hits("/endless.bin"), ++hits);
        EXPECT_EQ(manager->MessageText(), "Download Manager: Invalid URL: '" + server.Url("/endless.bin") + "'.");
    }
}

}  // namespace

}  // namespace QEM_UNITY_ID
}  // namespace
