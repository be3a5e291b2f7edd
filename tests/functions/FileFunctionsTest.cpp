// Files, folders, downloads and the cookie store, on a machine whose engine
// state is a stand-in that records what the functions ask of the engine.
// Through qem: tests/host/FileFunctionsScriptProgramTest.cpp.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "state/EngineState.h"
#include "state/MachineServices.h"
#include "functions/CVmFunction.h"
#include "functions/CookieStore.h"
#include "platform/DiskBudget.h"
#include "platform/ScriptFile.h"
#include "support/GlobalCalls.h"
#include "support/ScratchFolder.h"
#include "support/StandInEngine.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
namespace fs = std::filesystem;

namespace {

// The engine as the file functions see it.
class FakeEngine : public StandInEngine {
public:
    // Each queued download is recorded as "url|local name|priority", with "(none)" for a missing
    // local name. The id returned is the count of downloads so far, so the first call gets 1 and
    // the second gets 2, matching what the script sees.
    int32_t QueueDownload(const std::string& url, const char* localName, int32_t priority) override {
        downloads.push_back(url + "|" + (localName ? localName : "(none)") + "|" + std::to_string(priority));
        return static_cast<int32_t>(downloads.size());
    }
    // Only records that a refresh was asked for; EraseCache is checked through this flag.
    void RefreshDownloads() override { refresh = true; }
    // Fixed answers (42, and 3 below) let the tests see that the script functions pass the
    // engine's numbers through unchanged.
    int32_t DownloadProgress() override { return 42; }
    int32_t PendingDownloads() override { return 3; }
    // Records each module name and always reports success, so the test can see which calls reached
    // the engine.
    bool LoadExternModule(const std::string& name) override {
        modules.push_back(name);
        return true;
    }
    // The "set:" prefix marks a folder that arrived through the engine, so it can be told apart
    // from one the test wrote into the paths directly.
    void SetWorkingFolder(const std::string& folder) override { Paths().workingFolder = "set:" + folder; }
    // Turning this on makes the functions apply their rules for a script from the web.
    bool IsWebScript() const override { return web; }

    std::vector<std::string> downloads;
    std::vector<std::string> modules;
    bool refresh = false;
    bool web = false;
};

// Each test gets a fresh scratch folder as the working folder, so relative names the script passes
// resolve inside it.
class FileFunctions : public ::testing::Test {
protected:
    FileFunctions() {
        // Without registering CVmFunction, the global calls below would find no functions to run.
        vm.RegisterFunctions(new CVmFunction());
        engine.Paths().workingFolder = scratch.Path();
        engine.Paths().scriptFolder = "/scripts/here/";
        // This location is also the key the cookie tests store under, and the text CookieNumber
        // hashes into the cookie folder's name.
        engine.Paths().scriptLocation = "file:///scripts/here/s.bin";
    }

    ScratchFolder scratch;
    FakeEngine engine;
    CVirtualMachine vm;
};

// TMPDIR set for a test, and put back as it was.
class TempFolderSet {
public:
    // Records whether TMPDIR existed and its old value before changing it, so the destructor can
    // tell restoring from removing.
    explicit TempFolderSet(const std::string& folder) {
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (old) m_saved = old;
        Set(folder);
    }
    // Restores the old value, or unsets TMPDIR if there was none, so later tests see the
    // environment they started with.
    ~TempFolderSet() { m_had ? setenv("TMPDIR", m_saved.c_str(), 1) : unsetenv("TMPDIR"); }
    // Can be called again to move TMPDIR while the value saved at construction stays the one
    // restored.
    void Set(const std::string& folder) { setenv("TMPDIR", folder.c_str(), 1); }

private:
    bool m_had = false;
    std::string m_saved;
};

}  // namespace

TEST_F(FileFunctions, LoadFileGivesTheLinesOfTheFile) {
    // "\n", "\r\n" and a lone "\r" each end a line, so "a\r\r\nb" gives a, an empty line, b. A
    // final "\n" leaves an empty last line. The "\xFF" literal is split from "c" so that c is not
    // read as a hex digit.
    struct Case {
        std::string content;
        const char* lines;
    } cases[] = {
        {"a\nb\n", "{ a , b ,  }"},      {"a\r\nb", "{ a , b }"}, {"", "{  }"},
        {"a\rb\xFF" "c", "{ a , b , c }"}, {"a\r\r\nb", "{ a ,  , b }"},
    };
    for (const Case& c : cases) {
        // The file is written as "Lines.txt" but asked for as "lines.TXT", so each case also
        // checks that the name is matched without regard to case.
        WriteFile(scratch.Path() + "Lines.txt", c.content);
        const CallOutcome o = CallGlobal(vm, "LoadFile", {VStr("lines.TXT")});
        EXPECT_FALSE(o.error) << o.output;
        EXPECT_EQ(o.result, c.lines) << c.content;
    }
    // A missing name and a folder both give Void without an error; only an argument that is not
    // text is an error.
    scratch.Make("folder/");
    for (const char* name : {"missing.txt", "folder"}) {
        const CallOutcome o = CallGlobal(vm, "LoadFile", {VStr(name)});
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.type, VmValueType::Void) << name;
    }
    EXPECT_TRUE(CallGlobal(vm, "LoadFile", {VInt(1)}).error);
}

TEST_F(FileFunctions, FileReadTakesTheLastPartOfTheName) {
    // FileRead keeps only what follows the last '/', '\\' or ':' of the name, so every case reads
    // x.txt from the working folder. A true second argument turns "\r\n" into "\n".
    WriteFile(scratch.Path() + "x.txt", "a\r\nb");
    CVmValue yes;
    yes.SetBool(true);
    struct Case {
        std::vector<Opnd> args;
        const char* result;
    } cases[] = {
        {{VStr("data/sub/x.txt")}, "a\r\nb"},
        {{VStr("c:x.txt")}, "a\r\nb"},
        {{VStr("data\\x.txt"), VValue(yes)}, "a\nb"},
    };
    for (const Case& c : cases) {
        const CallOutcome o = CallGlobal(vm, "FileRead", c.args);
        EXPECT_FALSE(o.error) << o.output;
        EXPECT_EQ(o.result, c.result);
    }
    // Unlike LoadFile, a missing file here is an error.
    const CallOutcome o = CallGlobal(vm, "FileRead", {VStr("dir/none.txt")});
    EXPECT_TRUE(o.error);
    EXPECT_EQ(o.type, VmValueType::Void);
    EXPECT_TRUE(CallGlobal(vm, "FileRead", {}).error) << "the name is mandatory";
}

TEST_F(FileFunctions, FileExistAnswersForFilesOnly) {
    // Written as "Here.txt" and asked for as "here.txt", so this answer is True only if the name
    // matches regardless of case. A folder of the right name still answers False.
    WriteFile(scratch.Path() + "Here.txt", "");
    scratch.Make("folder/");
    EXPECT_EQ(CallGlobal(vm, "FileExist", {VStr("here.txt")}).result, "True");
    EXPECT_EQ(CallGlobal(vm, "FileExist", {VStr("gone.txt")}).result, "False");
    EXPECT_EQ(CallGlobal(vm, "FileExist", {VStr("folder")}).result, "False");
    const CallOutcome o = CallGlobal(vm, "FileExist", {VInt(3)});
    EXPECT_TRUE(o.error);
    EXPECT_EQ(o.type, VmValueType::Void);
}

TEST_F(FileFunctions, DownloadsAndModulesGoToTheEngine) {
    // Traced: no local name and no priority give "(none)" and 0, and id 1. The three-argument call
    // gets id 2. A call with no arguments returns Void and queues nothing, so only two records
    // exist.
    EXPECT_EQ(CallGlobal(vm, "FileDownload", {VStr("http://h/a.zip")}).result, "1");
    EXPECT_EQ(CallGlobal(vm, "FileDownload", {VStr("b.txt"), VStr("c.txt"), VInt(5)}).result, "2");
    EXPECT_EQ(CallGlobal(vm, "FileDownload", {}).type, VmValueType::Void);
    EXPECT_EQ(engine.downloads, (std::vector<std::string>{"http://h/a.zip|(none)|0", "b.txt|c.txt|5"}));
    EXPECT_FALSE(CallGlobal(vm, "EraseCache").error);
    EXPECT_TRUE(engine.refresh);
    EXPECT_EQ(CallGlobal(vm, "ProgressDownload").result, "42");
    EXPECT_EQ(CallGlobal(vm, "PendingDownload").result, "3");
    // The integer name is not forwarded, so only "m.so" reaches the engine.
    CallGlobal(vm, "LoadModule", {VStr("m.so")});
    CallGlobal(vm, "LoadModule", {VInt(1)});
    EXPECT_EQ(engine.modules, std::vector<std::string>{"m.so"});
}

// A script from the web downloads from web servers into its cache, never a
// local file: each refusal warns why and queues nothing (id 0).
TEST_F(FileFunctions, AScriptFromTheWebDownloadsNoLocalFile) {
    // Relative names, http with a relative local name, and "HTTPS" in capitals are queued.
    // Absolute or drive paths, other schemes, any "..", and absolute local names are each refused
    // with their own reason.
    engine.web = true;
    const struct {
        std::vector<Opnd> args;
        const char* why;  // null: queued
    } cases[] = {
        {{VStr("data/a.txt")}, nullptr},
        {{VStr("http://h/a.zip"), VStr("sub/a.zip")}, nullptr},
        {{VStr("HTTPS://h/b.txt")}, nullptr},
        {{VStr("/etc/hostname"), VStr("h.txt")}, "it names a local file"},
        {{VStr("\\etc\\hostname")}, "it names a local file"},
        {{VStr("C:\\boot.ini")}, "it names a local file"},
        {{VStr("file:///etc/hostname"), VStr("h.txt")}, "only http and https URLs are fetched for it"},
        {{VStr("file:/etc/hostname")}, "only http and https URLs are fetched for it"},
        {{VStr("ftp://h/a.txt")}, "only http and https URLs are fetched for it"},
        {{VStr("../../etc/hostname"), VStr("h.txt")}, "'..' would climb out of the script's folder"},
        {{VStr("data\\..\\..\\x.txt")}, "'..' would climb out of the script's folder"},
        {{VStr("a.txt"), VStr("/tmp/a.txt")}, "the local name '/tmp/a.txt' is an absolute path"},
        {{VStr("a.txt"), VStr("sub/../../a.txt")}, "the local name 'sub/../../a.txt' would climb out of the cache"},
        {{VStr("http://h/..")}, "the local name '..' would climb out of the cache"},
    };
    for (const auto& c : cases) {
        // The first operand's text is used both to label the case and to build the expected
        // warning.
        const std::string url = c.args[0].value.asString->CStr();
        SCOPED_TRACE(url);
        engine.downloads.clear();
        const CallOutcome o = CallGlobal(vm, "FileDownload", c.args);
        EXPECT_FALSE(o.error) << o.output;
        // A refusal queues nothing, and an accepted name queues exactly one download.
        EXPECT_EQ(engine.downloads.size(), c.why ? 0u : 1u);
        if (c.why) {
            EXPECT_EQ(o.result, "0");
            // A refusal is not a script error: the result is id 0 and the reason appears only in
            // the warning text.
            EXPECT_NE(o.output.find("FILEDOWNLOAD: '" + url + "' is not fetched for a script from the web: " + c.why +
                                    "."),
                      std::string::npos)
                << o.output;
        }
    }
    // Control bytes of the name are shown escaped.
    const CallOutcome o = CallGlobal(vm, "FileDownload", {VStr("/x\x1B[2J")});
    // The expected text has the four characters "\x1B" where the escape byte was, so the output
    // carries no raw control byte.
    EXPECT_NE(o.output.find("'/x\\x1B[2J'"), std::string::npos) << o.output;
}

TEST_F(FileFunctions, LocationsAndTheWorkingFolder) {
    // Both values come straight from the fixture's paths, and DefaultDir gives the working folder
    // set there.
    EXPECT_EQ(CallGlobal(vm, "GetScriptUrl").result, "file:///scripts/here/s.bin");
    EXPECT_EQ(CallGlobal(vm, "GetScriptDir").result, "/scripts/here/");
    EXPECT_EQ(CallGlobal(vm, "DefaultDir").result, scratch.Path());
    // SetLocalDir with no text or empty text gives the script folder. A relative name has
    // backslashes turned to slashes and gets one trailing slash. SetCurrentDir passes its text on
    // as given. A non-text argument changes nothing.
    struct Case {
        const char* name;
        std::vector<Opnd> args;
        const char* folder;
    } cases[] = {
        {"SetLocalDir", {}, "set:/scripts/here/"},
        {"SetLocalDir", {VStr("")}, "set:/scripts/here/"},
        {"SetLocalDir", {VStr("data\\sub")}, "set:/scripts/here/data/sub/"},
        {"SetLocalDir", {VStr("data/")}, "set:/scripts/here/data/"},
        {"SetCurrentDir", {VStr("c:\\x")}, "set:c:\\x"},
        {"SetCurrentDir", {VInt(1)}, "unchanged"},
    };
    for (const Case& c : cases) {
        // Reset before each case, so "unchanged" proves the call left the folder alone.
        engine.Paths().workingFolder = "unchanged";
        EXPECT_FALSE(CallGlobal(vm, c.name, c.args).error);
        EXPECT_EQ(engine.Paths().workingFolder, c.folder);
        // GetCurrentDir reads back the folder the engine was given.
        EXPECT_EQ(CallGlobal(vm, "GetCurrentDir").result, c.folder);
    }
    // Long texts have no limit.
    const std::string deep(700, 'd');
    // A 700-character name comes back whole, with the script folder in front and a slash after.
    CallGlobal(vm, "SetLocalDir", {VStr(deep.c_str())});
    EXPECT_EQ(engine.Paths().workingFolder, "set:/scripts/here/" + deep + "/");

    engine.web = true;
    engine.Paths().workingFolder = "unchanged";
    struct Refusal {
        const char* name;
        const char* text;
    } refusals[] = {{"SetLocalDir", "SETLOCALDIR: Cannot use SETLOCALDIR in a web based script application.\n"},
                    {"SetCurrentDir", "SETCURRENTDIR: Cannot use SETCURRENTDIR in a web based script application\n"}};
    // For a script from the web, both calls are errors with these exact texts, and neither reaches
    // the engine.
    for (const Refusal& r : refusals) {
        const CallOutcome o = CallGlobal(vm, r.name, {VStr("x")});
        EXPECT_TRUE(o.error);
        EXPECT_NE(o.output.find(r.text), std::string::npos) << o.output;
    }
    EXPECT_EQ(engine.Paths().workingFolder, "unchanged");
}

TEST(CookieNumber, SumsSignedBytesTimes31Modulo101) {
    // Traced: (97+98+99)×31 = 9114, and 9114 mod 101 = 24. An empty text sums to 0.
    EXPECT_EQ(CookieNumber("abc"), 24);
    EXPECT_EQ(CookieNumber("\xE9"), 62);
    EXPECT_EQ(CookieNumber(""), 0);
    // The base is joined to the middle part, with its backslashes turned to slashes, and then to
    // "Cookie_" with the number padded to four digits.
    EXPECT_EQ(CookieFolder("/t/", "Orbanel\\QemClient\\", "abc"), "/t/Orbanel/QemClient/Cookie_0024/");
}

TEST(CookieStore, FilesAreFoundByKeyRewrittenAndNumbered) {
    ScratchFolder scratch;
    const std::string folder = scratch.Path();
    CVmValue value, read;
    // With no file kept, a read fails. A write into a folder that does not exist also fails, so
    // the store does not create it.
    EXPECT_FALSE(CookieStoreRun(folder, "k1", read, false, nullptr)) << "nothing kept yet";
    EXPECT_FALSE(CookieStoreRun(folder + "none/", "k1", read, true, nullptr)) << "no folder";

    value.SetString("abc");
    ASSERT_TRUE(CookieStoreRun(folder, "k1", value, true, nullptr));
    // The explicit length is needed because the expected bytes hold NUL characters, which would
    // otherwise end the literal.
    EXPECT_EQ(ReadFile(folder + "00000001.nfo"), std::string("\0\0\0\x02k1\x05\0\0\0\x03" "abc", 14));
    value.SetInteger(5);
    // Writing the same key again replaces the contents of 00000001.nfo rather than adding a file.
    ASSERT_TRUE(CookieStoreRun(folder, "k1", value, true, nullptr));
    EXPECT_EQ(ReadFile(folder + "00000001.nfo"), std::string("\0\0\0\x02k1\x02\0\0\0\x05", 11));
    // Another key in the same folder gets the next number.
    value.SetString("other");
    ASSERT_TRUE(CookieStoreRun(folder, "k2", value, true, nullptr));
    // Each key reads back with its own type: k1 an integer, k2 a string.
    ASSERT_TRUE(CookieStoreRun(folder, "k1", read, false, nullptr));
    EXPECT_EQ(read.type, VmValueType::Integer);
    EXPECT_EQ(read.asInt, 5);
    ASSERT_TRUE(CookieStoreRun(folder, "k2", read, false, nullptr));
    EXPECT_EQ(read.type, VmValueType::String);
    // "k" is a prefix of both stored keys yet matches neither, so the whole key is compared.
    EXPECT_FALSE(CookieStoreRun(folder, "k", read, false, nullptr));
}

TEST(CookieStore, ForeignAndDamagedFilesAreSkipped) {
    ScratchFolder scratch;
    const std::string folder = scratch.Path();
    // Numbers 7, 3, 4 and 5 are taken by files that are foreign or damaged, one of them (5) with
    // the key k1 and a type that does not exist.
    WriteFile(folder + "00000007.nfo", std::string("\x7F\xFF\xFF\xFFk1", 6));
    WriteFile(folder + "00000003.nfo", std::string("\xFF\xFF\xFF\xFE", 4));
    WriteFile(folder + "00000004.nfo", std::string("\0\0", 2));
    WriteFile(folder + "00000005.nfo", std::string("\0\0\0\x02k1\x09", 7));  // a type that does not exist
    CVmValue value, read;
    // The read reports a match, but the value is Void because the value could not be read.
    EXPECT_TRUE(CookieStoreRun(folder, "k1", read, false, nullptr));
    EXPECT_EQ(read.type, VmValueType::Void) << "the key matched, the value is unreadable";
    value.SetInteger(1);
    ASSERT_TRUE(CookieStoreRun(folder, "k2", value, true, nullptr));
    // The new key goes to 00000008.nfo, one past the highest number in use (7), even though that
    // file is damaged.
    EXPECT_EQ(ReadFile(folder + "00000008.nfo"), std::string("\0\0\0\x02k2\x02\0\0\0\x01", 11));
    ASSERT_TRUE(CookieStoreRun(folder, "k2", read, false, nullptr));
    EXPECT_EQ(read.asInt, 1);
}

TEST(CookieStore, AFailedRewriteKeepsTheOldCookie) {
    ScratchFolder scratch;
    const std::string folder = scratch.Path();
    CVmValue value;
    value.SetInteger(1);
    ASSERT_TRUE(CookieStoreRun(folder, "k", value, true, nullptr));
    const std::string before = ReadFile(folder + "00000001.nfo");
    // A folder in the way of the temporary file makes the rewrite fail, and the old file must be
    // left untouched.
    scratch.Make("00000001.nfo.tmp/");  // the rewrite's temporary file cannot be made
    value.SetInteger(2);
    EXPECT_FALSE(CookieStoreRun(folder, "k", value, true, nullptr));
    EXPECT_EQ(ReadFile(folder + "00000001.nfo"), before);
}

// A value whose encoding passes the store's limit (a script from the web's
// small one), or that the script's disk budget has no room for, is not
// written and the old cookie stays; without a limit any value is kept.
TEST(CookieStore, AValuePastTheLimitOrTheDiskBudgetIsNotWritten) {
    ScratchFolder scratch;
    const std::string folder = scratch.Path();
    CVmValue value;
    value.SetString("small");
    // The last argument is the limit on the encoding: "small" fits within 10 bytes, while 100
    // characters do not.
    ASSERT_TRUE(CookieStoreRun(folder, "k", value, true, nullptr, 10));  // 10 bytes: the type, length, text
    const std::string before = ReadFile(folder + "00000001.nfo");
    value.SetString(std::string(100, 'x').c_str());
    EXPECT_FALSE(CookieStoreRun(folder, "k", value, true, nullptr, 10));
    EXPECT_EQ(ReadFile(folder + "00000001.nfo"), before);
    {
        // The space reader reports 50 bytes above the margin. With 1 GiB held against the budget,
        // no room remains, so a write that has no limit is still refused.
        DiskBudget::Script().SetSpaceReader([](const std::string&, DiskBudget::Space& space) {
            space.available = DiskBudget::kDiskMargin + 50;
            return true;
        });
        DiskBudget::Script().Hold(uint64_t(1) << 30);
        EXPECT_FALSE(CookieStoreRun(folder, "k", value, true, nullptr));
        // Lifting the hold and clearing the reader puts the shared budget back for the tests that
        // follow.
        DiskBudget::Script().Lift();
        DiskBudget::Script().SetSpaceReader({});
    }
    EXPECT_EQ(ReadFile(folder + "00000001.nfo"), before);
    // Only the one cookie file is left, so the refused writes left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(CookieStoreRun(folder, "k", value, true, nullptr));
    // With no limit and no hold, the 100-character value is kept, and the file grows to 110 bytes.
    EXPECT_EQ(ReadFile(folder + "00000001.nfo").size(), 4u + 1 + 5 + 100);
}

TEST_F(FileFunctions, SaveAndLoadCookieKeepOneValuePerScript) {
    // Pointing TMPDIR at the scratch folder puts the cookie folder under it. Before any save,
    // LoadCookie gives Void.
    const TempFolderSet temp(scratch.Path());
    EXPECT_EQ(CallGlobal(vm, "LoadCookie").type, VmValueType::Void);
    EXPECT_FALSE(CallGlobal(vm, "SaveCookie", {VStr("abc")}).error);
    EXPECT_EQ(CallGlobal(vm, "LoadCookie").result, "abc");
    char number[16];
    snprintf(number, sizeof number, "Cookie_%04i/", CookieNumber(engine.Paths().scriptLocation));
    EXPECT_EQ(ReadFile(scratch.Path() + number + "00000001.nfo").substr(4, 26), engine.Paths().scriptLocation);
}

// Another user (uid 65534) made a level of the cookie folder first, open
// to all, with links under the cookie file's names to a file of this user,
// or a level is a link: the cookie goes to the user's own folder (the first
// level followed by the user id), the linked file keeps its bytes, and the
// cookie reads back. The user's own folders are taken, closed to others.
// Every level and file the cookie uses is the user's alone.
TEST_F(FileFunctions, CookiesNeverGoThroughAnotherUsersFoldersAndAreTheUsersAlone) {
    // Handing folders to uid 65534 with chown needs root, so the test skips otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "another user's folders are made as root";
    TempFolderSet temp(scratch.Path());
    // The machine's text with id 4 is the middle part of the cookie folder's name, or empty when
    // the machine has none.
    const char* localText = vm.StringForId(4);
    const std::string key = engine.Paths().scriptLocation;
    const std::string relative = CookieFolder("", localText ? localText : "", key);
    // The levels of the cookie folder: "A/", "A/B/", ...
    std::vector<std::string> levels;
    // For "A/B/C/" this collects "A/", "A/B/" and "A/B/C/", the levels from the top down.
    for (size_t at = relative.find('/'); at != std::string::npos; at = relative.find('/', at + 1))
        levels.push_back(relative.substr(0, at + 1));
    const std::string top = levels.front().substr(0, levels.front().size() - 1);
    // The user's own folder puts "." and the user id after the top level. For root, "A/B/C/"
    // becomes "A.0/B/C/".
    const std::string own = top + "." + std::to_string(geteuid()) + relative.substr(top.size());

    enum Kind { Fresh, OwnOpen, Foreign, Link };
    struct Case {
        const char* what;
        Kind kind;
        size_t level;  // the first level that is another user's (or a link)
    };
    std::vector<Case> cases = {{"no folder yet", Fresh, 0}, {"the user's own folders, open to all", OwnOpen, 0},
                               {"the top level a link to an open folder", Link, 0}};
    // One case per level, so every depth is tried as the first level that belongs to another user.
    for (size_t l = 0; l < levels.size(); ++l) cases.push_back({"another user's level", Foreign, l});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.level));
        // Each case gets its own base folder and TMPDIR, so folders made by one case do not affect
        // the next.
        const std::string base = scratch.Make("case" + std::to_string(++n) + "/");
        temp.Set(base);
        const std::string victim = base + "victim.txt";
        ASSERT_TRUE(WriteFile(victim, "mine"));
        if (c.kind == OwnOpen) {
            for (const std::string& level : levels) ASSERT_EQ(mkdir((base + level).c_str(), 0777), 0);
            // chmod follows mkdir because mkdir's mode is reduced by the umask, and these levels
            // must really be open to all.
            for (const std::string& level : levels) chmod((base + level).c_str(), 0777);
        } else if (c.kind == Link) {
            ASSERT_EQ(mkdir((base + "elsewhere").c_str(), 0777), 0);
            // The top level is a link to an open folder rather than a folder itself.
            ASSERT_EQ(symlink((base + "elsewhere").c_str(), (base + top).c_str()), 0);
        } else if (c.kind == Foreign) {
            for (size_t l = 0; l < levels.size(); ++l) {
                const std::string folder = base + levels[l];
                ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
                ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
                // Levels above c.level stay the user's, and that level and all below it belong to
                // uid 65534.
                if (l >= c.level) {
                    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
                }
            }
            // Links under the cookie file's name, its temporary name and the next number all point
            // at the user's file. A store that followed them would change "mine".
            for (const char* name : {"00000001.nfo", "00000001.nfo.tmp", "00000002.nfo"}) {
                const std::string link = base + relative + name;
                ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
                ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
            }
        }
        EXPECT_EQ(CallGlobal(vm, "LoadCookie").type, VmValueType::Void);
        EXPECT_FALSE(CallGlobal(vm, "SaveCookie", {VStr("abc")}).error);
        EXPECT_FALSE(CallGlobal(vm, "SaveCookie", {VStr("abcd")}).error);
        EXPECT_EQ(CallGlobal(vm, "LoadCookie").result, "abcd");
        EXPECT_EQ(ReadFile(victim), "mine");

        // Fresh and own-open cases use the expected folder. A link or a foreign level sends the
        // cookie to the user's own alternative instead.
        const bool taken = c.kind == Fresh || c.kind == OwnOpen;
        const std::string used = taken ? relative : own;
        const std::string file = base + used + "00000001.nfo";
        EXPECT_EQ(ReadFile(file).substr(4, key.size()), key);
        struct stat st;
        // lstat does not follow links, so a link here would fail S_ISREG.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        // Every level of the folder used is checked with lstat: a real folder, mode 0700, owned by
        // the user.
        for (size_t at = used.find('/'); at != std::string::npos; at = used.find('/', at + 1)) {
            ASSERT_EQ(lstat((base + used.substr(0, at)).c_str(), &st), 0) << used.substr(0, at);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u) << used.substr(0, at);
            EXPECT_EQ(st.st_uid, geteuid());
        }
    }
}

// Another user made the cookie folder's first level and each of its
// alternatives before the user's first cookie, open to all: SaveCookie
// writes nothing there and warns that another user holds the folder.
TEST_F(FileFunctions, ACookieStoreAnotherUserHoldsFailsSayingSo) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's folders are made as root";
    const TempFolderSet temp(scratch.Path());
    const char* localText = vm.StringForId(4);
    const std::string relative = CookieFolder("", localText ? localText : "", engine.Paths().scriptLocation);
    // The top level, the user's own alternative, and its numbered forms .2 through .8 are all
    // handed to uid 65534 before the first save.
    const std::string top = relative.substr(0, relative.find('/'));
    const std::string own = top + "." + std::to_string(geteuid());
    std::vector<std::string> squatted = {top, own};
    for (int k = 2; k <= 8; ++k) squatted.push_back(own + "." + std::to_string(k));
    for (const std::string& name : squatted) {
        const std::string folder = scratch.Path() + name;
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    const CallOutcome saved = CallGlobal(vm, "SaveCookie", {VStr("abc")});
    // The save is not a script error; the failure shows only as this warning.
    EXPECT_FALSE(saved.error);
    EXPECT_NE(saved.output.find("Cannot write cookie info: another user holds the cookie folder '" + scratch.Path() +
                                relative + "' and its alternatives."),
              std::string::npos)
        << saved.output;
    EXPECT_EQ(CallGlobal(vm, "LoadCookie").type, VmValueType::Void);
    // Nothing was written into any of the taken folders.
    for (const std::string& name : squatted) EXPECT_TRUE(fs::is_empty(scratch.Path() + name)) << name;
}

// Every function that reads a file the script names refuses what is no
// regular file (a FIFO would hold it for ever, /dev/zero never end) and,
// for a web script, whatever lies outside its folder, with a clear error.
TEST_F(FileFunctions, NamedFilesAreRegularFilesOfTheScriptsOwnFolder) {
    const std::string work = scratch.Make("work/");
    engine.Paths().workingFolder = work;
    WriteFile(scratch.Path() + "outside.txt", "secret");
    // A FIFO and a link to /dev/zero in the working folder stand for files a read could hang on or
    // never finish.
    ASSERT_EQ(mkfifo((work + "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (work + "zero.txt").c_str()), 0);
    // Outside the folder, FileRead's error names "outside.txt" because it keeps only the last part
    // of the name. GetAamType keeps the name as passed.
    struct Case {
        bool web;
        const char* function;
        const char* name;
        const char* error;  // null: no error, and no result but False (Void for LoadFile)
        const char* warning = nullptr;
    } cases[] = {
        {false, "LoadFile", "pipe.txt", "/work/pipe.txt' is not a regular file"},
        {false, "LoadFile", "zero.txt", "/work/zero.txt' is not a regular file"},
        {false, "FileRead", "pipe.txt", "/work/pipe.txt' is not a regular file"},
        {false, "GetAamType", "zero.txt", "/work/zero.txt' is not a regular file"},
        {false, "FileExist", "pipe.txt", nullptr},
        // Outside the folder, a file that is there answers as one that is not.
        {true, "LoadFile", "../outside.txt", nullptr,
         "/work/../outside.txt' lies outside the script's folder; it is taken for a missing file."},
        {true, "LoadFile", "../absent.txt", nullptr,
         "/work/../absent.txt' lies outside the script's folder; it is taken for a missing file."},
        {true, "GetAamType", "../outside.txt", "Cannot load the '../outside.txt' file.",
         "lies outside the script's folder"},
        {true, "FileRead", "../outside.txt", "Cannot load the 'outside.txt' file."},
        {true, "FileExist", "../outside.txt", nullptr},
        {true, "FileExist", "../absent.txt", nullptr},
    };
    // This machine carries the engine's message texts, which the expected errors and warnings are
    // matched against.
    EngineMessagesMachine machine;  // with the engine's message texts
    machine.RegisterFunctions(new CVmFunction());
    for (const Case& c : cases) {
        // Web cases confine named files to the work folder, and an empty text lifts the
        // confinement.
        ConfineScriptFiles(c.web ? work : std::string());
        const auto start = std::chrono::steady_clock::now();
        const CallOutcome o = CallGlobal(machine, c.function, {VStr(c.name)});
        // The two-second bound catches a read that blocked on the FIFO or kept reading /dev/zero.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.function << " " << c.name;
        if (c.error) {
            EXPECT_TRUE(o.error) << c.function << " " << c.name;
            EXPECT_NE(o.output.find(c.error), std::string::npos) << c.function << " " << c.name << ":\n" << o.output;
        } else {
            EXPECT_FALSE(o.error) << o.output;
            // With no error, LoadFile's result is "Void" and every other function's is "False".
            EXPECT_EQ(o.result, std::string(c.function) == "LoadFile" ? "Void" : "False")
                << c.function << " " << c.name;
        }
        if (c.warning) {
            EXPECT_NE(o.output.find(c.warning), std::string::npos) << c.function << " " << c.name << ":\n" << o.output;
        }
    }
    // Lifting the confinement keeps it from reaching the tests that follow.
    ConfineScriptFiles(std::string());
}

}  // namespace QEM_UNITY_ID
}  // namespace
