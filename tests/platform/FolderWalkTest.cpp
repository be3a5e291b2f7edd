// Folders written into are reached level by level: the user's and root's
// folders and links pass, another user's never, wherever on the way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/FolderWalk.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

constexpr uid_t kUser = 65534;   // the user the walks run as
constexpr uid_t kOther = 4242;   // another user

// The process's effective ids set to the user's while the object lives.
class RunAsUser {
public:
    RunAsUser() { m_changed = setegid(kUser) == 0 && seteuid(kUser) == 0; }
    ~RunAsUser() {
        if (seteuid(0) != 0 || setegid(0) != 0) std::abort();
    }
    bool Changed() const { return m_changed; }

private:
    bool m_changed = false;
};

bool SameFolder(const HeldFolder& folder, const std::string& path) {
    struct stat held, named;
    return fstat(folder.Fd(), &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

// As a user other than root (the other user's files are made as root): a
// sticky folder of root's passes like /tmp, root's links are followed like
// /var/run, the user's own folders and links pass, and another user's
// folder or link refuses the walk wherever it stands.
TEST(FolderWalk, OnlyTheUsersAndRootsFoldersAndLinksArePassed) {
    if (geteuid() != 0) GTEST_SKIP() << "the users are made as root";
    ScratchFolder scratch;
    const std::string s = scratch.Path();
    const std::string sticky = scratch.Make("sticky/"), home = scratch.Make("home/");
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
    ASSERT_EQ(chmod(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((sticky + "mine").c_str(), 0700), 0);
    ASSERT_EQ(chown((sticky + "mine").c_str(), kUser, kUser), 0);
    ASSERT_EQ(mkdir((sticky + "theirs").c_str(), 0777), 0);
    ASSERT_EQ(chmod((sticky + "theirs").c_str(), 0777), 0);
    ASSERT_EQ(chown((sticky + "theirs").c_str(), kOther, kOther), 0);
    ASSERT_EQ(close(creat((home + "file").c_str(), 0600)), 0);
    const struct {
        const char* name;
        const char* target;
        uid_t owner;
    } links[] = {
        {"sticky/theirs/b", "home", kOther},    {"sticky/rootlink", "home", 0},
        {"sticky/rootrel", "../home", 0},       {"sticky/mylink", "home", kUser},
        {"sticky/theirlink", "home", kOther},   {"sticky/loop", "sticky/loop", 0},
    };
    for (const auto& l : links) {
        const std::string target = l.target[0] == '.' ? l.target : s + l.target;
        ASSERT_EQ(symlink(target.c_str(), (s + l.name).c_str()), 0) << l.name;
        ASSERT_EQ(lchown((s + l.name).c_str(), l.owner, l.owner), 0) << l.name;
    }

    WalkRules noLinks;
    noLinks.followLinks = false;
    const struct {
        std::string path;
        WalkResult result;
        std::string reached;
        WalkRules rules;
    } cases[] = {
        {s + "sticky", WalkResult::Opened, s + "sticky", {}},
        {s + "sticky/mine", WalkResult::Opened, s + "sticky/mine", {}},
        {s + "sticky/rootlink", WalkResult::Opened, s + "home", {}},
        {s + "sticky/rootrel", WalkResult::Opened, s + "home", {}},
        {s + "sticky/mylink", WalkResult::Opened, s + "home", {}},
        {s + "sticky/theirs", WalkResult::Foreign, "", {}},
        {s + "sticky/theirs/b", WalkResult::Foreign, "", {}},
        {s + "sticky/theirlink", WalkResult::Foreign, "", {}},
        {s + "sticky/mine/../theirs/b", WalkResult::Foreign, "", {}},
        {s + "sticky/theirlink", WalkResult::Foreign, "", noLinks},
        {s + "sticky/rootlink", WalkResult::Linked, "", noLinks},
        {s + "sticky/loop", WalkResult::Failed, "", {}},
        {s + "sticky/missing/deeper", WalkResult::Missing, "", {}},
        {s + "home/file", WalkResult::NotFolder, "", {}},
    };
    RunAsUser user;
    ASSERT_TRUE(user.Changed());
    for (const auto& c : cases) {
        HeldFolder folder;
        EXPECT_EQ(WalkToFolder(c.path, folder, c.rules), c.result) << c.path;
        EXPECT_EQ(folder.IsOpen(), c.result == WalkResult::Opened) << c.path;
        if (folder.IsOpen()) {
            EXPECT_TRUE(SameFolder(folder, c.reached)) << c.path;
        }
    }

    // From a folder held open; missing levels made the user's alone.
    HeldFolder held, made;
    ASSERT_EQ(WalkToFolder(sticky, held), WalkResult::Opened);
    WalkRules make;
    make.makeMissing = true;
    ASSERT_EQ(WalkToFolder("mine/new/deeper", made, make, held.Fd()), WalkResult::Opened);
    struct stat st;
    ASSERT_EQ(stat((sticky + "mine/new/deeper").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(WalkToFolder("theirs/new", made, make, held.Fd()), WalkResult::Foreign);
    EXPECT_NE(access((sticky + "theirs/new").c_str(), F_OK), 0);
    // Private levels are the user's own: root's is not, and a level of the
    // user's open to others is closed.
    ASSERT_EQ(chmod((sticky + "mine/new").c_str(), 0777), 0);
    WalkRules privately;
    privately.privateLevels = true;
    EXPECT_EQ(WalkToFolder("mine/new", made, privately, held.Fd()), WalkResult::Opened);
    ASSERT_EQ(stat((sticky + "mine/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    HeldFolder top;
    ASSERT_EQ(WalkToFolder(s, top), WalkResult::Opened);
    EXPECT_EQ(WalkToFolder("sticky/mine", made, privately, top.Fd()), WalkResult::Foreign);
    EXPECT_EQ(WalkToFolder("rootlink", made, privately, held.Fd()), WalkResult::Linked);
}

}  // namespace QEM_UNITY_ID
}  // namespace
