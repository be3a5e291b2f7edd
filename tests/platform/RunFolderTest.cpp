// The run's own folders in the temporary folder: made under names no one
// can foresee, removed through what the run holds of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/RunFolder.h"
#include "support/ScratchFolder.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace fs = std::filesystem;

// TMPDIR set to a folder while it lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& folder) {
        const char* saved = std::getenv("TMPDIR");
        m_had = saved != nullptr;
        if (saved) m_saved = saved;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt() {
        if (m_had)
            setenv("TMPDIR", m_saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool m_had = false;
    std::string m_saved;
};

// Two folders of one prefix differ and are the user's alone. At the end
// the first goes with everything in it, but not through the link it holds
// to a folder outside; the second, renamed away and another folder put
// under its name, leaves that folder as it is.
TEST(RunFolder, MadeUnforeseeablyAndRemovedThroughWhatItHolds) {
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/"), outside = scratch.Make("outside/");
    ASSERT_TRUE(WriteFile(outside + "kept.txt", "kept"));
    const TemporaryFolderAt at(temp);
    const std::string first = MakeRunFolder("qem-test-"), second = MakeRunFolder("qem-test-");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        EXPECT_EQ(folder.rfind(temp + "qem-test-", 0), 0u) << folder;
        EXPECT_EQ(folder.size(), temp.size() + 9 + 6 + 1) << folder;
        struct stat st;
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
    }
    ASSERT_TRUE(fs::create_directories(first + "a/b"));
    ASSERT_TRUE(WriteFile(first + "a/b/c.txt", "c"));
    ASSERT_TRUE(WriteFile(first + "d.txt", "d"));
    ASSERT_EQ(symlink(outside.c_str(), (first + "outside").c_str()), 0);
    const std::string name = second.substr(0, second.size() - 1);
    ASSERT_EQ(rename(name.c_str(), (name + ".moved").c_str()), 0);
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(second + "theirs.txt", "theirs"));

    RemoveRunFolders();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ReadFile(outside + "kept.txt"), "kept");
    EXPECT_EQ(ReadFile(second + "theirs.txt"), "theirs");
}

// Without a temporary folder none is made, and the folder given instead
// holds nothing ever.
TEST(RunFolder, WithoutATemporaryFolderNoneIsMade) {
    ScratchFolder scratch;
    const TemporaryFolderAt at(scratch.Path() + "absent/");
    std::string why;
    EXPECT_EQ(MakeRunFolder("qem-test-", &why), "");
    EXPECT_FALSE(why.empty());
    const std::string nowhere = RunFolderOrNowhere("qem-test-", "nothing is kept");
    EXPECT_EQ(nowhere, "/dev/null/");
    EXPECT_FALSE(WriteFile(nowhere + "file", "x"));
    EXPECT_FALSE(fs::exists(scratch.Path() + "absent"));
}

}  // namespace QEM_UNITY_ID
}  // namespace
