#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/FolderLock.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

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

// Only a regular file is opened, and nothing else under the name (a FIFO
// above all, which has no writer here) keeps the open waiting.
TEST(FileSystem, OpenRegularFileRefusesAtOnceWhatIsNoRegularFile) {
    qemtest::ScratchFolder scratch;
    ASSERT_TRUE(qemtest::WriteFile(scratch.Make("text.txt"), "twelve bytes"));
    const std::string fifo = scratch.Make("pipe.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    scratch.Make("folder/");
    const struct {
        std::string path;
        bool opened;
    } cases[] = {
        {scratch.Path() + "text.txt", true},
        {fifo, false},
        {"/dev/zero", false},
        {scratch.Path() + "folder", false},
        {scratch.Path() + "missing.txt", false},
    };
    for (const auto& c : cases) {
        std::future<std::pair<int, std::FILE*>> open = std::async(std::launch::async, [&] {
            const int fd = OpenRegularFile(c.path);
            return std::make_pair(fd, OpenRegularStdioFile(c.path));
        });
        if (open.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer lets the waiting opens go, so that the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            open.wait();
            if (writer >= 0) close(writer);
            ADD_FAILURE() << c.path << " kept the open waiting";
        }
        const auto [fd, file] = open.get();
        EXPECT_EQ(fd >= 0, c.opened) << c.path;
        EXPECT_EQ(file != nullptr, c.opened) << c.path;
        if (fd >= 0) close(fd);
        if (!file) continue;
        // A stream of the file reads it from its start, wherever stdio was.
        char head[6] = {};
        ASSERT_EQ(std::fread(head, 1, 5, file), 5u);
        std::unique_ptr<std::istream> in = StdioStream(file);
        ASSERT_TRUE(in);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), "twelve bytes");
    }
    EXPECT_FALSE(StdioStream(nullptr));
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

}  // namespace QEM_UNITY_ID
}  // namespace
