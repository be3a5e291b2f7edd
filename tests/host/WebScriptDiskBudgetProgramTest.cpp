// A script served over HTTP, as a hostile site would serve it, cannot fill
// the disk: on a small file system of its own (a 600 MB tmpfs holding the
// temporary folder), ten value files of 64 MB and a cookie of 128 MB leave
// the disk its margin, are refused with warnings, and the program goes on.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "support/HttpTestServer.h"
#include "support/MethodScript.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMb = uint64_t(1) << 20;

// A tmpfs of `megabytes` mounted on `folder` for the test's life (root
// only); Mounted() false where the test may not mount.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, int megabytes) : m_folder(folder) {
        const std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
        m_mounted = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted) umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    uint64_t Free() const {
        struct statvfs st;
        return statvfs(m_folder.c_str(), &st) == 0 ? uint64_t(st.f_bavail) * st.f_frsize : 0;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

}  // namespace

TEST(WebScriptDiskBudgetProgram, ValueFilesAndACookieLeaveTheDiskItsMargin) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/");
    SmallFileSystem disk(temp, 600);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root)";

    MethodScript s("ONINIT");
    const Opnd fm = s.New("CFILEMANAGER");
    const Opnd value = s.Blanks(int32_t(64 * kMb));
    // Files of its folder, the cache: WriteVar takes a relative name in the
    // process's folder.
    const Opnd folder = s.Global("GETCURRENTDIR");
    for (int i = 0; i < 10; ++i) {
        const std::string name = "big" + std::to_string(i) + ".var";
        const Opnd path = s.Local(VStr(""));
        s.Builder().Emit(OP_ADD, folder, VStr(name.c_str()), path);
        s.Call(fm, "WRITEVAR", {path, value});
        s.Print("wrote\n");
    }
    const Opnd cookie = s.Local(VStr(""));
    s.Builder().Emit(OP_ADD, value, value, cookie);  // 128 MB: more than one string of blanks may take
    s.Global("SAVECOOKIE", {cookie});
    s.Print("DONE\n");
    const std::vector<uint8_t> bytes = s.File();
    HttpTestServer server;
    server.Serve("/web/budget.bin", std::string(bytes.begin(), bytes.end()));

    // The least free space seen while the program runs.
    std::atomic<bool> watching{true};
    std::atomic<uint64_t> least{disk.Free()};
    std::thread watcher([&] {
        while (watching) {
            least = std::min<uint64_t>(least, disk.Free());
            std::this_thread::sleep_for(1ms);
        }
    });
    {
        QemProcess qem(QEM_PROGRAM, {server.Url("/web/budget.bin"), "-w", "160", "-h", "120"},
                       scratch.Make("out.txt"), {{"TMPDIR", temp}});
        EXPECT_TRUE(qem.Started());  // no ASSERT: the watcher must be joined
        EXPECT_TRUE(qem.WaitFor("DONE\n", 240s)) << qem.Output() << qem.Errors();
        EXPECT_TRUE(qem.Running()) << qem.Errors();
        const std::string log = qem.Output() + qem.Errors();
        EXPECT_NE(log.find("is not written: a script from the web adds at most 1024 MB to the disk and leaves its "
                           "last 64 MB free"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Cannot write cookie info."), std::string::npos) << log;
        // The files that fit were written whole.
        int written = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp))
            if (entry.path().extension() == ".var" && entry.file_size() > 64 * kMb) ++written;
        EXPECT_GE(written, 5);
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(30s), 0);
    }
    watching = false;
    watcher.join();
    EXPECT_GE(least.load(), 48 * kMb) << "the disk was left " << least / kMb << " MB";
    for (const auto& entry : fs::recursive_directory_iterator(temp))
        EXPECT_FALSE(entry.is_regular_file() && entry.file_size() > 2 * kMb) << entry.path();
}

}  // namespace QEM_UNITY_ID
}  // namespace
