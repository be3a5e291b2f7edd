#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/FileSystem.h"
#include "platform/FolderLock.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace fs = std::filesystem;

TEST(FileSystem, TempFolderComesFromTheEnvironment) {
    const char* saved = std::getenv("TMPDIR");
    const std::string keep = saved ? saved : "";
    setenv("TMPDIR", "/some/where", 1);
    EXPECT_EQ(TempFolder(), "/some/where/");
    setenv("TMPDIR", "", 1);
    EXPECT_EQ(TempFolder(), "/tmp/");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempFolder(), "/tmp/");
    if (saved) setenv("TMPDIR", keep.c_str(), 1);
}

TEST(FileSystem, MakeFoldersMakesEveryFolderFollowedByASeparator) {
    qemtest::ScratchFolder scratch;
    const std::string root = scratch.Path();
    MakeFolders(root + "a\\b/file.txt");
    EXPECT_TRUE(fs::is_directory(root + "a/b"));
    EXPECT_FALSE(fs::exists(root + "a/b/file.txt"));
    MakeFolders(root + "c/d/");
    EXPECT_TRUE(fs::is_directory(root + "c/d"));
}

TEST(FileSystem, EraseFolderRemovesTheTreeButNotWhatLinksPointTo) {
    qemtest::ScratchFolder scratch;
    const std::string root = scratch.Path();
    ASSERT_TRUE(qemtest::WriteFile(scratch.Make("cache/sub/deep/f.txt"), "x"));
    ASSERT_TRUE(qemtest::WriteFile(scratch.Make("outside/keep.txt"), "keep"));
    fs::create_directory_symlink(root + "outside", root + "cache/link");
    fs::permissions(root + "cache/sub/deep", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_FALSE(EraseFolder(""));
    EXPECT_FALSE(EraseFolder("/"));
    EXPECT_TRUE(EraseFolder(root + "cache/"));
    EXPECT_FALSE(fs::exists(root + "cache"));
    EXPECT_EQ(qemtest::ReadFile(root + "outside/keep.txt"), "keep");
}

TEST(FileSystem, OnlyARealFolderOfOursIsOwn) {
    qemtest::ScratchFolder scratch;
    const std::string root = scratch.Path();
    scratch.Make("real/");
    fs::create_directory_symlink(root + "real", root + "link");
    EXPECT_TRUE(IsOwnFolder(root + "real"));
    EXPECT_FALSE(IsOwnFolder(root + "link"));
    EXPECT_FALSE(IsOwnFolder(root + "missing"));
}

TEST(FolderLock, TwoHoldersConflictEvenInOneProcess) {
    qemtest::ScratchFolder scratch;
    const std::string file = scratch.Path() + "lock.dat";
    FolderLock first, second;
    ASSERT_TRUE(first.Acquire(file));
    EXPECT_FALSE(second.Acquire(file));
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_TRUE(second.Acquire(file));
    EXPECT_FALSE(FolderLock().Acquire(scratch.Path() + "no/such/folder/lock.dat"));
}

TEST(PathResolver, FindsNamesWithoutRegardToCase) {
    qemtest::ScratchFolder scratch;
    const std::string root = scratch.Path();
    ASSERT_TRUE(qemtest::WriteFile(scratch.Make("Data/Sub/File.txt"), "x"));
    PathResolver resolver;
    struct Row {
        std::string asked, found;
    };
    const Row rows[] = {
        {root + "Data/Sub/File.txt", root + "Data/Sub/File.txt"},
        {root + "data\\sub\\FILE.TXT", root + "Data/Sub/File.txt"},
        {root + "DATA/SUB/", root + "Data/Sub/"},
        {root + "data\\sub\\missing.txt", root + "data/sub/missing.txt"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(resolver.Resolve(r.asked), r.found) << r.asked;
        EXPECT_EQ(resolver.Resolve(r.asked), r.found) << r.asked << " (remembered)";
    }
}

// While script files are kept to a folder, a name outside it comes back as
// written and no folder outside is listed, however the name gets there
// (climbing, another case, a link on the way): an outside folder sees no
// open, so what it holds cannot show in the time a lookup takes. Inside, names
// are still found without regard to case; unconfined, outside ones too.
TEST(PathResolver, AConfinedLookupListsNoFolderOutside) {
    qemtest::ScratchFolder scratch;
    const std::string cache = scratch.Make("cache/"), outside = scratch.Make("outside/");
    ASSERT_TRUE(qemtest::WriteFile(scratch.Make("cache/Sub/File.txt"), "in"));
    ASSERT_TRUE(qemtest::WriteFile(outside + "Secret.txt", "out"));
    ASSERT_EQ(symlink(outside.c_str(), (cache + "link").c_str()), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int outsideWatch = inotify_add_watch(watch, outside.c_str(), IN_OPEN | IN_ACCESS);
    const int rootWatch = inotify_add_watch(watch, scratch.Path().c_str(), IN_OPEN | IN_ACCESS);
    ASSERT_GE(outsideWatch, 0);
    ASSERT_GE(rootWatch, 0);
    // Whether the outside folder, anything in it or the folder above the
    // cache was opened or listed since last asked (the cache itself, a child
    // of that folder, may be).
    auto listed = [&] {
        alignas(inotify_event) char events[4096];
        bool any = false;
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                any = any || event->wd == outsideWatch || event->len == 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return any;
    };
    PathResolver resolver;
    ConfineScriptFiles(cache);
    const std::string names[] = {
        cache + "../outside/secret.txt",  // there, in another case
        cache + "../outside/missing.txt",
        cache + "../OUTSIDE/Secret.txt",
        cache + "..\\outside\\MISSING",
        cache + "link/secret.txt",  // a link inside that leads out
        cache + "LINK/secret.txt",  // the same, found only by its case
        cache + "Sub/../../outside/x.txt",
    };
    listed();
    for (const std::string& name : names) {
        EXPECT_EQ(resolver.Resolve(name), ToSlashes(name)) << name;
        EXPECT_FALSE(listed()) << name << " had a folder outside listed";
    }
    EXPECT_EQ(resolver.Resolve(cache + "SUB/file.TXT"), cache + "Sub/File.txt");
    ConfineScriptFiles(std::string());
    // The watch sees a listing when there is one.
    EXPECT_EQ(resolver.Resolve(cache + "../outside/secret.txt"), cache + "../outside/Secret.txt");
    EXPECT_TRUE(listed());
    close(watch);
}
