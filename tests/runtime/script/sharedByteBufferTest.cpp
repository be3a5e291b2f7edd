// sharedByteBuffer: the block layout on plain memory, and scripts of two
// processes exchanging values through blocks of one name. The program end
// to end (events, TryLock): tests/host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SharedBlock.h"
#include "runtime/script/sharedByteBuffer.h"
#include "support/ForkedChild.h"
#include "support/MethodScript.h"
#include "support/StandInEngine.h"
#include "support/TestObjects.h"
#include "vm/VirtualMachine.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

using Block = std::vector<uint8_t>;

// Renders a value through its stream operator; the tests compare decoded values as these texts, so
// two values match when they print alike.
std::string Text(const CVmValue& v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

CVmValue Bool(bool b) {
    CVmValue v;
    v.SetBool(b);
    return v;
}

// Builds an array value with the items appended in order; passing another ArrayOf as an item gives
// the nested case that the codec drops.
CVmValue ArrayOf(const std::vector<CVmValue>& items) {
    CVmValue v;
    v.SetArray(new CVmArray());
    for (const CVmValue& item : items) v.asArray->Append(item);
    return v;
}

// Each int is cut to its low byte, so the tables can write byte values such as 0xFF as plain ints.
Block Bytes(std::initializer_list<int> bytes) {
    Block b;
    for (int x : bytes) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// The block after encoding the values one after the other, and whether the
// last one was written.
Block Encoded(const std::vector<CVmValue>& values, size_t size = 32, bool* written = nullptr) {
    // A zeroed block of the given size. As the "second single" case shows, each Encode starts
    // again at the block's start, so only the last value's bytes remain, and written reports only
    // that last call.
    Block block(size, 0);
    SharedBlockCodec codec(block.data(), static_cast<int32_t>(size));
    for (const CVmValue& v : values) {
        const bool ok = codec.Encode(v);
        if (written) *written = ok;
    }
    return block;
}

// What decoding the bytes (the block's start, the rest zero) gives, or
// "(no result)".
std::string Decoded(Block block, size_t size = 32) {
    // Pads with zeros up to the codec's size, so the codec sees exactly size bytes: the given
    // start and a zero tail.
    block.resize(size, 0);
    SharedBlockCodec codec(block.data(), static_cast<int32_t>(size));
    CVmValue v;
    return codec.Decode(v) ? Text(v) : "(no result)";
}

// Takes the first n bytes so that comparisons ignore the block's zero tail; n must not exceed the
// block's size.
Block Prefix(const Block& b, size_t n) { return Block(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

}  // namespace

// As the cases show, the layout is a 4-byte big-endian item count, then for each item a one-byte
// tag (2 integer, 3 real, 4 bool, 5 string, 8 vector) and its payload. Integers, string lengths
// and vector counts are big-endian, so 258 = 0x0102 gives 0, 0, 1, 2.
TEST(SharedBlockCodec, ValuesHaveTheirExactLayout) {
    float f = 1.5f;
    uint8_t fb[4];
    // Takes the float's bytes straight from memory, in host order, so the expected real and vector
    // bytes hold on either byte order.
    std::memcpy(fb, &f, 4);
    CVmValue vector;
    const float two[2] = {1.5f, 1.5f};
    vector.SetVector(two, 2);
    CVmValue real;
    real.SetReal(1.5f);
    // An array inside an array has no layout of its own: it is dropped, leaving an item count of
    // 2.
    const CVmValue nested = ArrayOf({Int(1), ArrayOf({Int(2)}), Bool(true)});
    const struct {
        const char* name;
        std::vector<CVmValue> values;
        Block bytes;
        std::string decoded;
    } cases[] = {
        {"integer", {Int(258)}, Bytes({0, 0, 0, 1, 2, 0, 0, 1, 2}), "258"},
        {"array",
         {ArrayOf({Int(1), Str("ab"), Bool(true)})},
         Bytes({0, 0, 0, 3, 2, 0, 0, 0, 1, 5, 0, 0, 0, 2, 0x61, 0x62, 4, 1}),
         Text(ArrayOf({Int(1), Str("ab"), Bool(true)}))},
        {"nested skipped", {nested}, Bytes({0, 0, 0, 2, 2, 0, 0, 0, 1, 4, 1}), Text(ArrayOf({Int(1), Bool(true)}))},
        {"second single", {Int(7), Str("x")}, Bytes({0, 0, 0, 1, 5, 0, 0, 0, 1, 'x'}), "x"},
        {"real", {real}, Bytes({0, 0, 0, 1, 3, fb[0], fb[1], fb[2], fb[3]}), "1.5"},
        {"vector",
         {vector},
         Bytes({0, 0, 0, 1, 8, 0, 0, 0, 2, fb[0], fb[1], fb[2], fb[3], fb[0], fb[1], fb[2], fb[3]}),
         Text(vector)},
    };
    for (const auto& c : cases) {
        const Block block = Encoded(c.values);
        EXPECT_EQ(Prefix(block, c.bytes.size()), c.bytes) << c.name;
        EXPECT_EQ(Decoded(block), c.decoded) << c.name;
    }
    // A block of zeros has an item count of 0, which decodes to no result.
    EXPECT_EQ(Decoded(Block()), "(no result)");  // a fresh block
}

TEST(SharedBlockCodec, ValuesThatDoNotFitOrHaveNoLayoutWriteNothing) {
    // Int(5) takes 4 + 1 + 4 = 9 of the 12 bytes. Each refused value must leave exactly these
    // bytes and report false: "abcdefgh" needs 4 + 1 + 4 + 8 = 17 bytes, the array 4 + 5 + 1 + 4 +
    // 3 = 17, and Void has no tag.
    const Block before = Encoded({Int(5)}, 12);
    CVmValue object;  // Void: no layout
    const std::vector<CVmValue> refused = {Str("abcdefgh"), ArrayOf({Int(1), Str("abc")}), object};
    for (const CVmValue& v : refused) {
        bool written = true;
        EXPECT_EQ(Encoded({Int(5), v}, 12, &written), before) << Text(v);
        EXPECT_FALSE(written) << Text(v);
    }
    bool written = false;
    // 4 + 1 + 4 + 3 = 12 bytes, so a value that ends exactly at the block's end is still written.
    Encoded({Str("abc")}, 12, &written);  // exactly fills the block
    EXPECT_TRUE(written);
}

TEST(SharedBlockCodec, BadBlocksDecodeToNoResult) {
    const struct {
        const char* name;
        Block bytes;
        size_t size;
    } cases[] = {
        {"lying string length", Bytes({0, 0, 0, 1, 5, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}), 32},
        {"string past the end", Bytes({0, 0, 0, 1, 5, 0, 0, 0, 6, 'a'}), 10},
        {"negative vector count", Bytes({0, 0, 0, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF}), 32},
        {"unknown type", Bytes({0, 0, 0, 1, 9, 0, 0, 0, 1}), 32},
        {"huge count", Bytes({0x7F, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 1}), 32},
        {"items run out", Bytes({0, 0, 0, 2, 4, 1, 2, 0}), 8},
        {"integer cut", Bytes({0, 0, 0, 1, 2, 0, 0}), 7},
    };
    // Each case breaks one bound. "String past the end" needs 9 + 6 = 15 of 10 bytes. In "items
    // run out" the bool uses bytes 4 and 5, and the integer tagged at byte 6 has one byte left for
    // its four. "Integer cut" leaves two.
    for (const auto& c : cases) EXPECT_EQ(Decoded(c.bytes, c.size), "(no result)") << c.name;
}

// A child process's script writes values into blocks; this process reads
// their bytes and its own script decodes them.
TEST(sharedByteBuffer, ScriptsOfTwoProcessesExchangeValues) {
    // The pid in the names keeps runs in other processes from sharing these blocks.
    const std::string base = "qem-test-sbb-" + std::to_string(getpid());
    const std::vector<std::string> names = {base + "-int", base + "/array", base + "-twice", base + "-fresh"};
    // The destructor removes all four blocks, even when an ASSERT leaves the test early.
    struct Cleanup {
        const std::vector<std::string>& names;
        ~Cleanup() {
            for (const std::string& n : names) SharedBlock::Remove(n);
        }
    } cleanup{names};

    // The lambda runs in a forked process, and its return value becomes that process's exit code.
    ForkedChild child([&](const ForkedChild::Channel& parent) {
        // Its own attachments keep the blocks until the parent has them too.
        std::vector<std::shared_ptr<SharedBlock>> keep;
        for (const std::string& n : names) {
            SharedBlock::Outcome outcome;
            // The size is 64, the same as the scripts' buffers ask for.
            keep.push_back(SharedBlock::Attach(n, 64, outcome));
        }
        RunMain(
            [&](MethodScript& s) {
                std::vector<Opnd> buffers;
                for (const std::string& n : names)
                    buffers.push_back(s.New("SHAREDBYTEBUFFER", {VStr(n.c_str()), VInt(64)}));
                s.Call(buffers[0], "VARENCODE", {VInt(258)});
                // The expected bytes for this block match the codec's "array" case above.
                s.Call(buffers[1], "VARENCODE", {VValue(ArrayOf({Int(1), Str("ab"), Bool(true)}))});
                // Two encodes into one buffer: the string overwrites the integer, so the parent
                // decodes "second". buffers[3] is never written, so it decodes Void.
                s.Call(buffers[2], "VARENCODE", {VInt(1)});
                s.Call(buffers[2], "VARENCODE", {VStr("second")});
            },
            {new sharedByteBuffer::CRegister()});
        // 'w' says all values are written. Waiting for 'x' keeps this process's attachments alive
        // until the parent has read them.
        parent.Tell('w');
        parent.Await('x');
        return 0;
    });
    ASSERT_TRUE(child.Await('w'));

    SharedBlock::Outcome outcome;
    // Connected is expected because the child already made the block.
    std::shared_ptr<SharedBlock> raw = SharedBlock::Attach(names[0], 64, outcome);
    ASSERT_TRUE(raw);
    EXPECT_EQ(outcome, SharedBlock::Connected);
    EXPECT_EQ(Block(raw->Data(), raw->Data() + 9), Bytes({0, 0, 0, 1, 2, 0, 0, 1, 2}));
    raw = SharedBlock::Attach(names[1], 64, outcome);
    EXPECT_EQ(Block(raw->Data(), raw->Data() + 18),
              Bytes({0, 0, 0, 3, 2, 0, 0, 0, 1, 5, 0, 0, 0, 2, 0x61, 0x62, 4, 1}));
    // Drops the parent's raw attachment before its script makes its own buffers.
    raw.reset();

    // Each buffer's constructor prints its connect message and event id. The script then prints
    // the decoded value and the id again, and releasing the buffer prints the destroy message.
    const std::string out = RunMain(
        [&](MethodScript& s) {
            for (const std::string& n : names) {
                const Opnd b = s.New("SHAREDBYTEBUFFER", {VStr(n.c_str()), VInt(64)});
                s.Print("decoded ");
                s.Record(s.Call(b, "VARDECODE", {}));
                s.Print("id ");
                s.Record(s.Call(b, "GETEVENTID", {}));
            }
        },
        {new sharedByteBuffer::CRegister()});
    // Lets the child exit only after the parent's script is done with the blocks.
    child.Tell('x');
    EXPECT_EQ(child.Wait(), 0);

    const std::string array = Text(ArrayOf({Int(1), Str("ab"), Bool(true)}));
    const std::string decoded[] = {"258", array, "second", "Void"};
    for (size_t i = 0; i < names.size(); ++i) {
        // The id a buffer reports must equal the message registered under its name plus "_msgid".
        const std::string id = std::to_string(SharedBlock::RegisterMessage(names[i] + "_msgid"));
        const std::string expected = "Shared memory " + names[i] + " has been successfully connected....\n" + id +
                                     "\ndecoded " + decoded[i] + "\nid " + id + "\n";
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\nin:\n" << out;
        EXPECT_NE(out.find("Shared memory " + names[i] + " has been successfully destroyed....\n"), std::string::npos);
    }
}

// A buffer whose block cannot be made (too small for its count), or which a
// script from the web asks for (it shares no memory with other programs),
// answers nothing; the web script's makes no block at all.
TEST(sharedByteBuffer, AFailedBufferAnswersNothing) {
    // An engine that reports its script as coming from the web, which the buffer refuses.
    struct WebEngine : StandInEngine {
        bool IsWebScript() const override { return true; }
    };
    const std::string name = "qem-test-web-" + std::to_string(getpid());
    // A size of 3 is below the 4-byte item count, so that block cannot be made.
    const struct {
        bool web;
        std::string name;
        int32_t size;
        std::string before;
    } cases[] = {
        {false, "qem-test-small", 3, ""},
        {true, name, 64, "SHAREDBYTEBUFFER: a script from the web may not share memory with other programs."},
    };
    for (const auto& c : cases) {
        std::unique_ptr<StandInEngine> engine(c.web ? new WebEngine() : new StandInEngine());
        const std::string out = RunMain(
            [&](MethodScript& s) {
                const Opnd b = s.New("SHAREDBYTEBUFFER", {VStr(c.name.c_str()), VInt(c.size)});
                s.Print("encode ");
                s.Record(s.Call(b, "VARENCODE", {VInt(1)}));
                s.Print("decode ");
                s.Record(s.Call(b, "VARDECODE", {}));
                s.Print("trylock ");
                s.Record(s.Call(b, "TRYLOCK", {}));
                s.Call(b, "LOCK", {});
                s.Call(b, "UNLOCK", {});
                s.Print("id ");
                s.Record(s.Call(b, "GETEVENTID", {}));
            },
            {new sharedByteBuffer::CRegister()});
        // Every call on a failed buffer answers a neutral value: encode False, decode Void,
        // trylock False, id 0. LOCK and UNLOCK add nothing between the trylock and id lines.
        EXPECT_NE(out.find(c.before + " Unable to create a shared memory file.\nencode False\ndecode Void\n"
                           "trylock False\nid 0\nCould not unmap view of shared memoryfile.\n"
                           "Shared memory " + c.name + " has been successfully destroyed....\n"),
                  std::string::npos)
            << out;
        // shm_unlink fails only if no object of that name exists, which shows the buffer made
        // none; POSIX object names take the leading slash.
        EXPECT_NE(shm_unlink(("/" + c.name).c_str()), 0) << c.name << " was made";
    }
}

// Another process keeps the low mutex, forges it in a live thread's name,
// or cuts the block or its mutex short: Lock, VarDecode and VarEncode each
// end with an error that says so (the mutexes wait for the lock limit, here
// shortened), and the machine goes on.
TEST(sharedByteBuffer, AnotherProcessThatKeepsForgesOrCutsTheBlockGetsAnError) {
    // Shortens the mutexes' wait so the Keeps and Forges cases end quickly; the limit is set back
    // to 5000 at the end.
    PbmMemoryMutex::SetLockLimitMs(200);
    enum Peer { Keeps, Forges, CutsBlock, CutsMutex };
    const char* const kKept = "Timed out waiting for the lock of shared memory";
    const char* const kCut = "cannot be used: another process cut it short.";
    const struct {
        Peer peer;
        const char* error;
    } peers[] = {{Keeps, kKept}, {Forges, kKept}, {CutsBlock, kCut}, {CutsMutex, kCut}};
    for (const auto& p : peers) {
        // The peer number in the name gives each case its own block and mutex objects.
        const std::string name = "qem-test-peer-" + std::to_string(getpid()) + "-" + std::to_string(p.peer);
        struct Cleanup {
            std::string name;
            ~Cleanup() { SharedBlock::Remove(name); }
        } cleanup{name};
        // The handshake runs 'a' (child attached), 'g' (parent attached), 'r' (harm done), 'x'
        // (parent finished). Each failing step exits with its own nonzero code.
        ForkedChild child([&](const ForkedChild::Channel& parent) {
            SharedBlock::Outcome outcome;
            std::shared_ptr<SharedBlock> block = SharedBlock::Attach(name, 64, outcome);
            if (!block) return 1;
            parent.Tell('a');
            if (!parent.Await('g')) return 6;  // the parent is attached too
            const std::string object = SharedBlock::ObjectName(name);
            // CutsBlock opens the block's own object; the other peers open its mutex object.
            const int fd = shm_open((object + (p.peer == CutsBlock ? "" : "_mutex")).c_str(), O_RDWR, 0);
            if (fd < 0) return 2;
            // The low mutex stays held until the child exits, so every wait in the parent reaches
            // the limit.
            if (p.peer == Keeps && !block->Low().Lock()) return 3;
            if (p.peer == Forges) {
                // The holder's word says this process's main thread, which
                // never took the mutex.
                void* m = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (m == MAP_FAILED) return 4;
                const uint32_t me = static_cast<uint32_t>(getpid());
                // Bytes 4 to 7 of the mutex object receive the child's pid, which on Linux is also
                // its main thread's id.
                std::memcpy(static_cast<uint8_t*>(m) + 4, &me, 4);
            }
            // Truncating to 0 shrinks the object under the parent's mapping, which already exists.
            if ((p.peer == CutsBlock || p.peer == CutsMutex) && ftruncate(fd, 0) != 0) return 5;
            parent.Tell('r');
            parent.Await('x');
            return 0;
        });
        ASSERT_TRUE(child.Await('a')) << p.peer;
        // This process's attachment, which the scripts' buffers share, was
        // made before the other process did its worst.
        SharedBlock::Outcome outcome;
        // The parent attaches before sending 'g', so its mapping is made while the objects are
        // still whole.
        const std::shared_ptr<SharedBlock> attached = SharedBlock::Attach(name, 64, outcome);
        ASSERT_TRUE(attached);
        child.Tell('g');
        ASSERT_TRUE(child.Await('r')) << p.peer;
        // Each method runs in a fresh script, so each must meet the harm on its own.
        for (const char* method : {"LOCK", "VARDECODE", "VARENCODE"}) {
            const auto start = std::chrono::steady_clock::now();
            const std::string out = RunMain(
                [&](MethodScript& s) {
                    const Opnd b = s.New("SHAREDBYTEBUFFER", {VStr(name.c_str()), VInt(64)});
                    // Only VARENCODE takes an argument, one integer.
                    s.Record(s.Call(b, method, std::string(method) == "VARENCODE" ? std::vector<Opnd>{VInt(1)}
                                                                                    : std::vector<Opnd>{}));
                    s.Print("went on\n");
                },
                {new sharedByteBuffer::CRegister()});
            // Finishing in under 3 seconds shows the wait stops at the shortened limit.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << p.peer << method;
            EXPECT_NE(out.find(p.error), std::string::npos) << p.peer << " " << method << ":\n" << out;
            // The error must end the script before it can print "went on".
            EXPECT_EQ(out.find("went on"), std::string::npos) << "an error ends the call: " << out;
        }
        child.Tell('x');
        EXPECT_EQ(child.Wait(), 0) << p.peer;
    }
    PbmMemoryMutex::SetLockLimitMs(5000);
}

}  // namespace QEM_UNITY_ID
}  // namespace
