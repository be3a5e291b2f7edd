// sharedByteBuffer end to end: a script in qem exchanges values through
// shared blocks with itself, with a block this test wrote directly, and
// meets a lock this test holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/SharedBlock.h"
#include "support/MethodScript.h"
#include "support/PrivateMounts.h"
#include "support/QemProcess.h"
#include "support/ScratchFolder.h"
#include "support/ScriptRun.h"
#include "support/ZipWriter.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

// Another program's block: made and written without the engine's code.
void WriteBlockDirectly(const std::string& name, const std::string& bytes) {
    // SharedBlock::ObjectName gives the POSIX object that the engine uses for a block name, so the
    // script's SHAREDBYTEBUFFER with `other` opens this same object.
    const std::string object = SharedBlock::ObjectName(name);
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The object is 64 bytes, the size the script asks for.
    ASSERT_EQ(ftruncate(fd, 64), 0);
    // The bytes go at offset 0. The expected transcript shows the script's VARDECODE turning them
    // into "hello".
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

}  // namespace

TEST(SharedByteBufferScriptProgram, ScriptsExchangeValuesAndHearOfArrays) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ScratchFolder scratch;
    // The pid in the names keeps concurrent runs from sharing blocks.
    const std::string base = "qem-test-sbb-script-" + std::to_string(getpid());
    const std::string own = base + "-own", other = base + "-other", held = base + "-held";
    // The destructor removes all three blocks on every way out of the test, including an early
    // return from a failed ASSERT.
    struct Cleanup {
        std::string names[3];
        ~Cleanup() {
            for (const std::string& n : names) SharedBlock::Remove(n);
        }
    } cleanup{{own, other, held}};
    // The length of 14 keeps the embedded zero bytes, which a plain literal would end at.
    WriteBlockDirectly(other, std::string("\0\0\0\1\5\0\0\0\5hello", 14));
    SharedBlock::Outcome outcome;
    // The test attaches `held` and locks it before qem starts, so the script's TRYLOCK on it
    // answers False. The lock is released only after the run.
    std::shared_ptr<SharedBlock> locked = SharedBlock::Attach(held, 16, outcome);
    ASSERT_TRUE(locked && locked->Low().Lock());
    // The test registers the same message name that the script's own block uses, so `id` is the
    // number that the expected lines and the OnEvent line carry.
    const std::string id = std::to_string(SharedBlock::RegisterMessage(own + "_msgid"));

    MethodScript s("ONINIT");
    // A global slot outlives OnInit; `a` is copied into it so that the buffer is still there when
    // the event arrives.
    const int global = s.Builder().AddGlobal();
    s.Print("BEGIN\n");
    // As the expected text shows, each constructor prints a "connected" or "created" line followed
    // by the block's message id.
    const Opnd c = s.New("SHAREDBYTEBUFFER", {VStr(other.c_str()), VInt(64)});
    s.Record(s.Call(c, "VARDECODE", {}));
    const Opnd h = s.New("SHAREDBYTEBUFFER", {VStr(held.c_str()), VInt(16)});
    s.Record(s.Call(h, "TRYLOCK", {}));
    // The last buffer made gives the message that OnEvent hears of.
    const Opnd a = s.New("SHAREDBYTEBUFFER", {VStr(own.c_str()), VInt(64)});
    s.Builder().Emit(OP_COPY, a, None(), G(global));  // lives on for the event
    // `a` created the block and `b` connects to the same one, so values cross in both directions:
    // 258 from a to b, and "x" from b to a.
    const Opnd b = s.New("SHAREDBYTEBUFFER", {VStr(own.c_str()), VInt(64)});
    s.Call(a, "VARENCODE", {VInt(258)});
    s.Record(s.Call(b, "VARDECODE", {}));
    s.Call(b, "VARENCODE", {VStr("x")});
    s.Record(s.Call(a, "VARDECODE", {}));
    s.Record(s.Call(a, "GETEVENTID", {}));
    // After LOCK, a TRYLOCK on the same buffer is expected to answer True; the two UNLOCKs match
    // the two takes.
    s.Call(a, "LOCK", {});
    s.Record(s.Call(a, "TRYLOCK", {}));
    s.Call(a, "UNLOCK", {});
    s.Call(a, "UNLOCK", {});
    // Builds the array [1, "two"]; encoding it into `a` is expected to answer True, the last line
    // of the expected prefix.
    const Opnd array = s.Local(VInt(0));
    s.Builder().Emit(OP_ARRAY, I(0), None(), array);
    s.Builder().Emit(OP_ARRAY_APPEND, VInt(1), None(), array);
    s.Builder().Emit(OP_ARRAY_APPEND, VStr("two"), None(), array);
    s.Record(s.Call(a, "VARENCODE", {array}));
    s.Print("INIT DONE\n");
    // OnEvent prints its three parameters. The run ends when the line carrying this block's id and
    // two Void values arrives.
    s.Then("ONEVENT", 3);
    s.Builder().CallNative("OUTPUTLN", {VStr("event "), L(-1), VStr(" "), L(-2), VStr(" "), L(-3)}, None());

    const std::string event = "event " + id + " Void Void\n";
    const std::string out = AfterBegin(RunScript(QEM_PROGRAM, scratch, s, "shared", event));
    locked->Low().Unlock();
    const std::string expected = "Shared memory " + other + " has been successfully connected....\n" +
                                 std::to_string(SharedBlock::RegisterMessage(other + "_msgid")) + "\nhello\n" +
                                 "Shared memory " + held + " has been successfully connected....\n" +
                                 std::to_string(locked->MessageId()) + "\n" +
                                 "Acquiring TryLock...\nTryLock not acquired.\nFalse\n" +
                                 "Shared memory " + own + " has been successfully created....\n" + id + "\n" +
                                 "Shared memory " + own + " has been successfully connected....\n" + id + "\n" +
                                 "258\nx\n" + id + "\n" +
                                 "Acquiring TryLock...\nTryLock acquired...\nTrue\nTrue\n";
    // Only the prefix is compared exactly; the lines after INIT DONE are checked one by one below.
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    // The locals go when OnInit ends; the global's buffer stays for the event.
    const size_t done = out.find("INIT DONE\n");
    ASSERT_NE(done, std::string::npos) << out;
    // Once OnInit ends, its locals are released, so `held` is expected to be destroyed after INIT
    // DONE.
    EXPECT_NE(out.find("Shared memory " + held + " has been successfully destroyed....\n", done), std::string::npos);
    const std::string ownGone = "Shared memory " + own + " has been successfully destroyed....\n";
    const size_t first = out.find(ownGone, done);
    EXPECT_NE(first, std::string::npos) << out;
    // Only one "destroyed" line for `own` may follow INIT DONE, while the copy kept in the global
    // lives on for the event.
    EXPECT_EQ(out.find(ownGone, first + 1), std::string::npos) << out;
    EXPECT_NE(out.find(event, done), std::string::npos) << out;
}

// Another user's FIFO under the user's message registry or a buffer's mutex
// (mode 0600, which stops no root): the script's next line runs and SIGTERM
// ends the program, each in time. The test has a /dev/shm of its own.
TEST(SharedByteBufferScriptProgram, AnotherUsersFifoUnderItsNamesHoldsNothingUp) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // Giving a FIFO to another user needs root, and the private mounts keep the tmpfs over
    // /dev/shm away from the rest of the system.
    if (geteuid() != 0 || !UsePrivateMounts()) GTEST_SKIP() << "another user's FIFOs are made as root";
#if defined(__SANITIZE_ADDRESS__)
    // The time limit is longer when AddressSanitizer slows the program.
    constexpr auto kEnd = 20s;
#else
    constexpr auto kEnd = 5s;
#endif
    const std::string name = "qem-test-sbb-fifo";
    // Each pass mounts a new tmpfs on /dev/shm, which `unmount` removes when the pass ends, so the
    // first FIFO cannot affect the second.
    for (const std::string& object : {SharedBlock::UserRegistry(), SharedBlock::ObjectName(name) + "_mutex"}) {
        SCOPED_TRACE(object);
        ASSERT_TRUE(MountTmpfs("/dev/shm"));
        const Unmount unmount{"/dev/shm"};
        const std::string fifo = "/dev/shm" + object;
        // The FIFO gets mode 0600 and uid 4242, so it belongs to another user under the name that
        // the program will try to use.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        ASSERT_EQ(chown(fifo.c_str(), 4242, 4242), 0);

        ScratchFolder scratch;
        MethodScript s("ONINIT");
        s.Print("MAKING\n");
        // The constructor meets the FIFO. NEXT LINE must follow within 10 s, so the open may not
        // wait on it.
        s.New("SHAREDBYTEBUFFER", {VStr(name.c_str()), VInt(64)});
        s.Print("NEXT LINE\n");
        // ONEXIT prints EXITED, so its presence shows that SIGTERM ended the program through the
        // exit routine, with status 0 within kEnd.
        s.Then("ONEXIT");
        s.Print("EXITED\n");
        const std::vector<uint8_t> bytes = s.File();
        const std::string script = scratch.Make("fifo.bin");
        ASSERT_TRUE(WriteFile(script, std::string(bytes.begin(), bytes.end())));
        // TMPDIR points qem's temporary files into the scratch folder.
        QemProcess qem(QEM_PROGRAM, {script, "-w", "160", "-h", "120"}, script + ".out", {{"TMPDIR", scratch.Path()}});
        ASSERT_TRUE(qem.Started());
        // Starting takes its time on a busy machine; the buffer then is
        // made at once.
        ASSERT_TRUE(qem.WaitFor("MAKING\n", 60s)) << qem.Output() << qem.Errors();
        EXPECT_TRUE(qem.WaitFor("NEXT LINE\n", 10s)) << qem.Output();
        qem.Signal(SIGTERM);
        EXPECT_EQ(qem.WaitExit(kEnd), 0) << qem.Output() << qem.Errors();
        EXPECT_NE(qem.Output().find("EXITED\n"), std::string::npos) << qem.Output();
        struct stat st;
        // Afterwards the FIFO must still be there and still owned by 4242, so the program neither
        // removed nor replaced it.
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode) && st.st_uid == 4242u);
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
