// A script served over HTTP, as a hostile site would serve it, cannot fill
// the disk, nor use up its inodes: on small file systems of their own (a
// tmpfs holding the temporary folder), value files and a cookie too large,
// a zip of many empty members and files written while they are unpacked,
// leave the disk its margins, are refused with a warning or fail the
// download, and the program goes on.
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
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/DiskBudget.h"
#include "support/FrameSteps.h"
#include "support/HttpTestServer.h"
#include "support/MediaFiles.h"
#include "support/MethodScript.h"
#include "support/ProgramBuilder.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/SoundFiles.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMb = uint64_t(1) << 20;

// A tmpfs of `megabytes` (and `inodes`, when given) mounted on `folder` for
// the test's life (root only); Mounted() false where the test may not mount.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, int megabytes, int inodes = 0) : m_folder(folder) {
        std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
        if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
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
    uint64_t FreeInodes() const {
        struct statvfs st;
        return statvfs(m_folder.c_str(), &st) == 0 ? uint64_t(st.f_favail) : 0;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// The least a figure (free space, free inodes) is seen at while it lives.
class LeastSeen {
public:
    explicit LeastSeen(std::function<uint64_t()> figure) : m_figure(std::move(figure)), m_least(m_figure()) {
        m_thread = std::thread([this] {
            while (m_watching) {
                m_least = std::min<uint64_t>(m_least, m_figure());
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~LeastSeen() { Stop(); }
    uint64_t Stop() {
        m_watching = false;
        if (m_thread.joinable()) m_thread.join();
        m_least = std::min<uint64_t>(m_least, m_figure());
        return m_least;
    }

private:
    std::function<uint64_t()> m_figure;
    std::atomic<uint64_t> m_least;
    std::atomic<bool> m_watching{true};
    std::thread m_thread;
};

// What the test does while the program runs (the program given).
using Meanwhile = std::function<void(const QemProcess& qem)>;

// Runs the script served at `path`, with the temporary folder `temp`, until
// `until` is in its log (`meanwhile` done first); then `check` sees the log
// (and the files, which go when the program ends) and the program ends on
// SIGTERM.
void RunWebScript(const HttpTestServer& server, const std::string& path, const ScratchFolder& scratch,
                  const std::string& temp, const std::string& until,
                  const std::function<void(const std::string& log)>& check, const Meanwhile& meanwhile = {}) {
    QemProcess qem(QEM_PROGRAM, {server.Url(path), "-w", "160", "-h", "120"}, scratch.Make("out.txt"),
                   {{"TMPDIR", temp}});
    EXPECT_TRUE(qem.Started());
    if (meanwhile) meanwhile(qem);
    EXPECT_TRUE(qem.WaitFor(until, 240s)) << qem.Output() << qem.Errors();
    EXPECT_TRUE(qem.Running()) << qem.Errors();
    check(qem.Output() + qem.Errors());
    qem.Signal(SIGTERM);
    EXPECT_EQ(qem.WaitExit(30s), 0);
}

// RunWebScript with the temporary folder on `disk`: at no moment does the
// folder hold more than the budget and what is in flight.
void RunWithinBudget(const SmallFileSystem& disk, const HttpTestServer& server, const std::string& path,
                     const ScratchFolder& scratch, const std::string& temp, const std::string& until,
                     const std::function<void(const std::string& log)>& check, const Meanwhile& meanwhile = {}) {
    const uint64_t before = disk.Free();
    LeastSeen least([&disk] { return disk.Free(); });
    RunWebScript(server, path, scratch, temp, until, check, meanwhile);
    const uint64_t most = before - least.Stop();
    EXPECT_LE(most, DiskBudget::kScriptTotal + 128 * kMb) << "the folder held " << most / kMb << " MB";
}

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
    LeastSeen least([&disk] { return disk.Free(); });
    RunWebScript(server, "/web/budget.bin", scratch, temp, "DONE\n", [&](const std::string& log) {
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
    });
    const uint64_t leastFree = least.Stop();
    EXPECT_GE(leastFree, 48 * kMb) << "the disk was left " << leastFree / kMb << " MB";
    for (const auto& entry : fs::recursive_directory_iterator(temp))
        EXPECT_FALSE(entry.is_regular_file() && entry.file_size() > 2 * kMb) << entry.path();
}

// A zip of 150,000 empty members fails its download where the run's count of
// files ends, on a file system of 100,000 inodes, leaving it most of them.
TEST(WebScriptDiskBudgetProgram, AZipOfManyEmptyMembersLeavesTheDiskItsInodes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/");
    SmallFileSystem disk(temp, 300, 100000);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root)";

    std::vector<ZipMember> members(150000);
    for (size_t i = 0; i < members.size(); ++i) members[i].name = std::to_string(i);
    ASSERT_TRUE(WriteZip(scratch.Path() + "many.zip", members, true));
    HttpTestServer server;
    server.Serve("/web/many.zip", ReadFile(scratch.Path() + "many.zip"));
    MethodScript s("ONDOWNLOAD");
    s.Global("FILEDOWNLOAD", {VStr("many.zip")});
    s.Then("ONINIT");
    s.Print("UNPACKED\n");
    const std::vector<uint8_t> bytes = s.File();
    server.Serve("/web/zip.bin", std::string(bytes.begin(), bytes.end()));

    LeastSeen least([&disk] { return disk.FreeInodes(); });
    RunWebScript(server, "/web/zip.bin", scratch, temp, "Cannot unpak the file: '", [&](const std::string& log) {
        EXPECT_NE(log.find("Cannot unpak the file: 'many.zip:"), std::string::npos) << log;
        EXPECT_EQ(log.find("UNPACKED"), std::string::npos) << log;
    });
    const uint64_t leastFree = least.Stop();
    EXPECT_GE(leastFree, 10000u) << "the disk was left " << leastFree << " inodes";
}

namespace {

// One zip of a member of `megabytes` of zeros (deflated to a thousandth)
// under each name "x10" to "x<last>", as `prefix` + the number + ".zip".
// Made once and the name patched in: the names are of one length.
void ServeZerosZips(HttpTestServer& server, const ScratchFolder& scratch, const std::string& prefix, int last,
                    int megabytes) {
    const std::string path = scratch.Path() + "zeros.zip";
    ASSERT_TRUE(WriteZip(path, {{"x00", std::string(size_t(megabytes) * kMb, '\0')}}));
    const std::string zip = ReadFile(path);
    const size_t central = zip.find("PK\x01\x02");
    ASSERT_EQ(zip.compare(30, 3, "x00"), 0);
    ASSERT_EQ(zip.compare(central + 46, 3, "x00"), 0);
    for (int k = 10; k <= last; ++k) {
        std::string named = zip;
        named.replace(31, 2, std::to_string(k));
        named.replace(central + 47, 2, std::to_string(k));
        server.Serve("/web/" + prefix + std::to_string(k) + ".zip", named);
    }
}

}  // namespace

// Round k downloads a<k>.zip and b<k>.zip, each one member x<k> of 96 MB of
// zeros, and once a's is ready the script writes x<k> empty, while b's
// download and unpack run: whichever of the two renames last, the run is
// charged for the file x<k> holds. The folder holds no more than the budget
// and what is in flight, and the member past the budget fails the download
// with the unpack error.
TEST(WebScriptDiskBudgetProgram, AFileReplacedWhileItIsUnpackedIsChargedOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/");
    SmallFileSystem disk(temp, 3000);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    HttpTestServer server;
    ServeZerosZips(server, scratch, "a", 40, 96);
    ServeZerosZips(server, scratch, "b", 40, 96);

    MethodScript s("ONINIT");
    ProgramBuilder& b = s.Builder();
    const Opnd round = G(b.AddGlobal()), aId = G(b.AddGlobal()), bId = G(b.AddGlobal());
    const Opnd state = G(b.AddGlobal());  // 0: a coming, 1: a ready, 2: x<k> written, 3: b ready
    const Opnd name = G(b.AddGlobal()), fm = G(b.AddGlobal()), folder = G(b.AddGlobal());
    b.Emit(OP_COPY, s.New("CFILEMANAGER"), None(), fm);
    b.Emit(OP_COPY, s.Global("GETCURRENTDIR"), None(), folder);
    b.Emit(OP_COPY, VInt(9), None(), round);
    b.Emit(OP_COPY, VInt(3), None(), state);
    s.Then("ONFRAME");
    const Label write = b.NewLabel(), end = b.NewLabel();
    b.Emit(OP_JUMP_NE, state, VInt(3), At(write));
    b.Emit(OP_INC, round);
    const Opnd k = s.Local(VStr(""));
    b.Emit(OP_STR, round, None(), k);
    const Opnd a = s.Local(VStr("a")), bName = s.Local(VStr("b"));
    for (const Opnd& zip : {a, bName}) {
        b.Emit(OP_ADD_TO, k, None(), zip);
        b.Emit(OP_ADD_TO, VStr(".zip"), None(), zip);
    }
    b.Emit(OP_COPY, s.Global("FILEDOWNLOAD", {a}), None(), aId);
    b.Emit(OP_COPY, s.Global("FILEDOWNLOAD", {bName}), None(), bId);
    b.Emit(OP_ADD, folder, VStr("x"), name);
    b.Emit(OP_ADD_TO, k, None(), name);
    b.Emit(OP_COPY, VInt(0), None(), state);
    b.Bind(write);
    b.Emit(OP_JUMP_NE, state, VInt(1), At(end));
    s.Call(fm, "WRITEVAR", {name, VStr("")});
    b.Emit(OP_COPY, VInt(2), None(), state);
    b.Bind(end);
    s.Then("DOWNLOADREADY", 1);
    const Label notA = b.NewLabel(), notB = b.NewLabel();
    b.Emit(OP_JUMP_NE, L(-1), aId, At(notA));
    b.Emit(OP_COPY, VInt(1), None(), state);
    b.Bind(notA);
    b.Emit(OP_JUMP_NE, L(-1), bId, At(notB));
    b.Emit(OP_COPY, VInt(3), None(), state);
    b.Bind(notB);
    const std::vector<uint8_t> bytes = s.File();
    server.Serve("/web/race.bin", std::string(bytes.begin(), bytes.end()));

    RunWithinBudget(disk, server, "/web/race.bin", scratch, temp, "Cannot unpak the file: '",
                    [&](const std::string& log) { EXPECT_NE(log.find(".zip:x"), std::string::npos) << log; });
}

namespace {

// A short song or video padded with zeros to `bytes` in all, in a way its
// reader passes over without reading them: an MP3 file behind ID3 tags of
// zeros, an AVI file before a JUNK chunk of zeros.
ZipMember PaddedMedia(const std::string& name, const std::string& media, uint64_t bytes) {
    ZipMember member{name, "", {}};
    const auto le32 = [](uint64_t n) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
        return out;
    };
    uint64_t left = bytes - media.size();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".avi") == 0) {
        member.data = media;
        member.more.push_back({"JUNK" + le32(left - 8), left - 8});
        return member;
    }
    // Tag sizes are 28 bits, seven to a byte.
    constexpr uint64_t kMostTag = (uint64_t(1) << 28) - 1;
    while (left > 0) {
        const uint64_t tag = std::min(left - 10, kMostTag);
        std::string header = std::string("ID3\x04\0\0", 6);
        for (int shift = 21; shift >= 0; shift -= 7) header += static_cast<char>((tag >> shift) & 0x7F);
        member.more.push_back({header, tag});
        left -= tag + 10;
    }
    member.more.push_back({media, 0});
    return member;
}

}  // namespace

// A player keeps its file open: a web script loads a song or a video of
// 1000 MB (a short one padded) from its zip, plays it and writes its name
// empty. The file the player holds keeps its cost, so a value file
// of 64 MB is refused; once the player has loaded another file, the cost of
// the one it let go comes back and the same value file is written.
TEST(WebScriptDiskBudgetProgram, AFileAPlayerHoldsKeepsItsCostUntilThePlayerLetsItGo) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/");
    SmallFileSystem disk(temp, 2000);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    SoundCapture::Process();
    ASSERT_TRUE(WriteMp3Tone(scratch.Path() + "tone.mp3", 1.0));
    ASSERT_TRUE(WriteVideo(scratch.Path() + "red.avi", VideoSpec()));
    HttpTestServer server;
    const struct {
        const char* player;
        const char* file;  // the small file, and the large one as "big" + its name
    } cases[] = {{"NEWMMMP3", "tone.mp3"}, {"NEWMMAVI", "red.avi"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player);
        const std::string small = ReadFile(scratch.Path() + c.file), big = std::string("big") + c.file;
        ASSERT_TRUE(WriteZip(scratch.Path() + "big.zip", {PaddedMedia(big, small, 1000 * kMb)}));
        server.Serve("/web/big.zip", ReadFile(scratch.Path() + "big.zip"));
        server.Serve(std::string("/web/") + c.file, small);

        FrameSteps f;
        MethodScript& s = f.s;
        const Opnd fm = G(2), player = G(3), folder = G(4), value = G(5);
        f.Do([&] {
            f.Keep(2, s.New("CFILEMANAGER"));
            f.Keep(3, s.Global(c.player));
            f.Keep(4, s.Global("GETCURRENTDIR"));
            f.Keep(5, s.Blanks(int32_t(64 * kMb)));
            s.Call(player, "LOAD", {VStr(big.c_str())});
            s.Call(player, "PLAY", {VBool(false)});
        });
        const auto playing = [&] { return s.Call(player, "ISPLAYING", {}); };
        f.WaitFor("playing", playing, true, 60000);
        const auto write = [&](const Opnd& name, const Opnd& v) {
            const Opnd path = s.Local(VStr(""));
            f.b.Emit(OP_ADD, folder, name, path);
            s.Call(fm, "WRITEVAR", {path, v});
        };
        f.Do([&] {
            s.Call(player, "STOP", {});
            write(VStr(big.c_str()), VStr(""));
            write(VStr("value.var"), value);
            s.Print("held\n");
            s.Call(player, "LOAD", {VStr(c.file)});
            s.Call(player, "PLAY", {VBool(false)});
        });
        f.WaitFor("another", playing, true, 60000);
        f.Do([&] {
            write(VStr("value.var"), value);
            s.Print("DONE\n");
        });
        s.Then("ONDOWNLOAD");
        s.Global("FILEDOWNLOAD", {VStr("big.zip")});
        s.Global("FILEDOWNLOAD", {VStr(c.file)});
        const std::vector<uint8_t> bytes = s.File();
        server.Serve("/web/player.bin", std::string(bytes.begin(), bytes.end()));

        RunWithinBudget(disk, server, "/web/player.bin", scratch, temp, "DONE\n", [&](const std::string& log) {
            const std::string refused = "value.var' is not written: a script from the web adds at most 1024 MB";
            const size_t warned = log.find(refused), held = log.find("held\n");
            EXPECT_LT(warned, held) << log;
            EXPECT_EQ(log.find(refused, held), std::string::npos) << log;
            EXPECT_NE(log.find("another True\n"), std::string::npos) << log;
            uint64_t value = 0;
            for (const auto& entry : fs::recursive_directory_iterator(temp))
                if (entry.path().filename() == "value.var") value = entry.file_size();
            EXPECT_GT(value, 64 * kMb);
        });
    }
}

// A script may not read the cache's own files: an MP3 player told to load
// the file a transfer of a long song is writing, by its name made of the id
// FileDownload gave, while the server holds half the song back, finds it
// missing, with no warning. The server then cuts the song short;
// the retry brings a short one, and an ordinary download after it arrives
// whole, the folder holding no more than the budget and what is in flight.
TEST(WebScriptDiskBudgetProgram, APlayerFindsATransfersOwnFileMissingAndTheDownloadsGoOn) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    constexpr uint64_t kSongBytes = 8 * kMb, kFileBytes = 8 * kMb;
    ScratchFolder scratch;
    const std::string temp = scratch.Make("tmp/");
    SmallFileSystem disk(temp, 1900);
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    SoundCapture::Process();
    // A song that plays for long from its first half: its sound, then zeros.
    ASSERT_TRUE(WriteMp3Tone(scratch.Path() + "long.mp3", 30.0));
    ASSERT_TRUE(WriteMp3Tone(scratch.Path() + "short.mp3", 1.0));
    ASSERT_TRUE(WriteVideo(scratch.Path() + "red.avi", VideoSpec()));
    std::string song = ReadFile(scratch.Path() + "long.mp3");
    song.resize(kSongBytes, '\0');
    HttpTestServer server;
    server.Hold("/web/song.mp3", std::move(song), true);
    server.Serve("/web/red.avi", ReadFile(scratch.Path() + "red.avi"));
    server.Serve("/web/big.bin", std::string(kFileBytes, 'b'));

    FrameSteps f;
    MethodScript& s = f.s;
    const Opnd mp3 = G(2), avi = G(3), part = G(4);
    f.Do([&] {
        f.Keep(2, s.Global("NEWMMMP3"));
        f.Keep(3, s.Global("NEWMMAVI"));
        const Opnd id = s.Global("FILEDOWNLOAD", {VStr("song.mp3")});
        f.Keep(4, VStr("__Velmar__.dat."));
        const Opnd number = s.Local(VStr(""));
        f.b.Emit(OP_STR, id, None(), number);
        f.b.Emit(OP_ADD_TO, number, None(), part);
        f.b.Emit(OP_ADD_TO, VStr(".part"), None(), part);
    });
    const auto exists = [&](const char* name) { return [&s, name] { return s.Global("FILEEXIST", {VStr(name)}); }; };
    f.WaitFor("transfer", exists("go.txt"), true, 120000);
    // The video after the song, in the players' one order: once it plays,
    // the song's load is done.
    f.Do([&] {
        s.Call(mp3, "LOAD", {part});
        s.Call(mp3, "PLAY", {VBool(false)});
        s.Call(avi, "LOAD", {VStr("red.avi")});
        s.Call(avi, "PLAY", {VBool(false)});
    });
    f.WaitFor("video", [&] { return s.Call(avi, "ISPLAYING", {}); }, true, 60000);
    f.Check("part", [&] { return s.Call(mp3, "ISPLAYING", {}); });
    f.Do([&] { s.Print("loaded\n"); });
    f.WaitFor("song", exists("song.mp3"), true, 120000);
    f.Do([&] { s.Global("FILEDOWNLOAD", {VStr("big.bin")}); });
    f.WaitFor("file", exists("big.bin"), true, 120000);
    f.Do([&] { s.Print("DONE\n"); });
    s.Then("ONDOWNLOAD");
    s.Global("FILEDOWNLOAD", {VStr("red.avi")});
    const std::vector<uint8_t> bytes = s.File();
    server.Serve("/web/part.bin", std::string(bytes.begin(), bytes.end()));

    // The script goes on once the transfer's file holds the song's sound.
    const auto meanwhile = [&](const QemProcess& qem) {
        ASSERT_TRUE(server.WaitForHits("/web/song.mp3", 1, 240s));
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        for (std::error_code error; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            for (const auto& entry : fs::recursive_directory_iterator(temp))
                if (entry.path().extension() == ".part") received = entry.path().string();
            if (!received.empty() && fs::file_size(received, error) >= kMb && !error) break;
        }
        ASSERT_TRUE(WriteFile(fs::path(received).parent_path().string() + "/go.txt", "go"));
        ASSERT_TRUE(qem.WaitFor("loaded\n", 240s)) << qem.Output() << qem.Errors();
        server.Serve("/web/song.mp3", ReadFile(scratch.Path() + "short.mp3"));
        server.Release();
    };
    RunWithinBudget(disk, server, "/web/part.bin", scratch, temp, "DONE\n", [&](const std::string& log) {
        EXPECT_NE(log.find("video True\npart False\nloaded\nsong True\nfile True\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Cannot load the '"), std::string::npos) << log;
        EXPECT_EQ(server.Hits("/web/song.mp3"), 2);
        uint64_t file = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp))
            if (entry.path().filename() == "big.bin") file = entry.file_size();
        EXPECT_EQ(file, kFileBytes);
    }, meanwhile);
}

}  // namespace QEM_UNITY_ID
}  // namespace
