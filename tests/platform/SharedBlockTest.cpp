// Named shared blocks between two processes: the test forks a child that
// attaches to the same name. Each test uses names of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/SharedBlock.h"
#include "platform/WindowMessageQueue.h"
#include "support/ForkedChild.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kFirstRegisteredId = 0xC000;

std::string UniqueName(const char* what) {
    static int counter = 0;
    return std::string("qem-test/") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool ObjectExists(const std::string& object) {
    const int fd = shm_open(object.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Removes every object of the name when the test ends, whatever happened.
struct Cleanup {
    std::string name;
    ~Cleanup() { SharedBlock::Remove(name); }
};

std::shared_ptr<SharedBlock> Attach(const std::string& name, int32_t size, SharedBlock::Outcome& outcome) {
    return SharedBlock::Attach(name, size, outcome);
}

}  // namespace

TEST(SharedBlock, ProcessesShareTheBlockAndTheLastToLeaveRemovesIt) {
    const std::string name = UniqueName("life");
    const Cleanup cleanup{name};
    const std::string object = SharedBlock::ObjectName(name);
    EXPECT_EQ(object.find('/', 1), std::string::npos);

    // A child makes the block, writes into it and dies without letting go.
    ForkedChild child([&](const ForkedChild::Channel& parent) {
        SharedBlock::Outcome outcome;
        std::shared_ptr<SharedBlock> block = Attach(name, 64, outcome);
        if (!block || outcome != SharedBlock::Created) return 1;
        std::memcpy(block->Data(), "kept", 4);
        parent.Tell('w');
        _exit(0);
    });
    ASSERT_TRUE(child.Await('w'));
    EXPECT_EQ(child.Wait(), 0);

    // Its data stays for the next process, which sees the block's own size.
    SharedBlock::Outcome outcome;
    std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
    ASSERT_TRUE(block);
    EXPECT_EQ(outcome, SharedBlock::Connected);
    EXPECT_EQ(block->Size(), 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->Data()), 4), "kept");
    // A second block of the name in this process is the same attachment.
    std::shared_ptr<SharedBlock> again = Attach(name, 64, outcome);
    EXPECT_EQ(outcome, SharedBlock::Connected);
    EXPECT_EQ(again.get(), block.get());
    EXPECT_NE(block->MessageId(), 0u);
    EXPECT_EQ(block->MessageId(), SharedBlock::RegisterMessage(name + "_msgid"));
    EXPECT_GE(block->MessageId(), 0xC000u);
    EXPECT_LE(block->MessageId(), 0xFFFFu);

    again.reset();
    block.reset();
    for (const char* suffix : {"", "_mutex", "_mutexhi", "_msgid"})
        EXPECT_FALSE(ObjectExists(object + suffix)) << suffix;

    EXPECT_FALSE(Attach(name, 3, outcome));
    EXPECT_EQ(outcome, SharedBlock::CreateFailed);
    EXPECT_FALSE(ObjectExists(object));
}

TEST(SharedBlock, TheLowMutexIsHeldAcrossProcessesAndPassesOnWhenItsHolderDies) {
    const std::string name = UniqueName("lock");
    const Cleanup cleanup{name};
    ForkedChild child([&](const ForkedChild::Channel& parent) {
        SharedBlock::Outcome outcome;
        std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
        if (!block || !block->Low().Lock()) return 1;
        parent.Tell('l');
        parent.Await('x');  // dies holding it
        return 0;
    });
    ASSERT_TRUE(child.Await('l'));
    SharedBlock::Outcome outcome;
    std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->Low().Existed() && block->High().Existed());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(block->Low().TryLock(100));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 2s);
    // The high mutex is another one.
    ASSERT_TRUE(block->High().TryLock(100));
    EXPECT_TRUE(block->High().TryLock(0));  // the holder takes it again
    EXPECT_TRUE(block->High().Unlock());
    EXPECT_TRUE(block->High().Unlock());
    EXPECT_FALSE(block->High().Unlock());  // no longer held

    child.Tell('x');
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(block->Low().TryLock(1000));
    EXPECT_TRUE(block->Low().Unlock());
}

TEST(SharedBlock, NotifyPostsTheMessageInEveryAttachedProcess) {
    const std::string name = UniqueName("notify");
    const Cleanup cleanup{name};
    const uint32_t id = SharedBlock::RegisterMessage(name + "_msgid");
    ASSERT_NE(id, 0u);
    ForkedChild child([&](const ForkedChild::Channel& parent) {
        if (!parent.Await('a')) return 1;
        SharedBlock::Outcome outcome;
        std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
        // The id is the same in every process.
        if (!block || outcome != SharedBlock::Connected || block->MessageId() != id) return 2;
        block->Notify();
        parent.Tell('n');
        parent.Await('x');
        return 0;
    });
    WindowMessageQueue& queue = WindowMessageQueue::EngineWindow();
    queue.Discard();
    SharedBlock::Outcome outcome;
    std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->MessageId(), id);
    child.Tell('a');
    ASSERT_TRUE(child.Await('n'));
    ASSERT_TRUE(queue.WaitForMessage(5s));
    std::this_thread::sleep_for(50ms);  // nothing more comes
    std::vector<WindowMessage> got;
    queue.Drain([&](const WindowMessage& m) { got.push_back(m); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, id);
    EXPECT_EQ(got[0].wParam, 0u);
    EXPECT_EQ(got[0].lParam, 0);

    // This process's own notification reaches it too.
    block->Notify();
    ASSERT_TRUE(queue.WaitForMessage(5s));
    queue.Drain([&](const WindowMessage& m) { EXPECT_EQ(m.message, id); });
    child.Tell('x');
    EXPECT_EQ(child.Wait(), 0);
}

// Other processes fill the message registry, fill a name's attachment table
// or keep the registry's lock for ever: this one is refused each time, at
// once or after the registry's wait, and never blocks.
TEST(SharedBlock, FullOrKeptTablesOfOtherProcessesRefuseWithoutBlocking) {
    const std::string registry = "/qem-test-registry-" + std::to_string(getpid());
    SharedBlock::UseRegistry(registry);
    struct RegistryCleanup {
        std::string object;
        ~RegistryCleanup() { shm_unlink(object.c_str()); }
    } registryCleanup{registry};
    const std::string crowded = UniqueName("crowded"), later = UniqueName("later");
    const Cleanup cleanup1{crowded}, cleanup2{later};
    ASSERT_NE(SharedBlock::RegisterMessage("first"), 0u);

    ForkedChild child([&](const ForkedChild::Channel& parent) {
        SharedBlock::Outcome outcome;
        std::shared_ptr<SharedBlock> block = Attach(crowded, 16, outcome);
        if (!block) return 1;
        auto map = [](const std::string& object, size_t size) -> uint32_t* {
            const int fd = shm_open(object.c_str(), O_RDWR, 0);
            void* m = fd < 0 ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            return m == MAP_FAILED ? nullptr : static_cast<uint32_t*>(m);
        };
        uint32_t* words = map(registry, 12);
        uint32_t* control = map(SharedBlock::ObjectName(crowded) + "_msgid", 8 + 64 * 8);
        if (!words || !control) return 2;
        words[2] = 0x4000;  // every id taken
        for (int i = 0; i < 64; ++i) {
            control[2 + 2 * i] = 1;  // init: alive, and never going
            control[3 + 2 * i] = 1;
        }
        parent.Tell('f');
        if (!parent.Await('k')) return 3;
        words[1] = static_cast<uint32_t>(getpid());  // the registry's lock, kept
        parent.Tell('k');
        parent.Await('x');
        words[1] = 0;
        return 0;
    });
    ASSERT_TRUE(child.Await('f')) << "child: " << child.Wait();
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    EXPECT_EQ(SharedBlock::RegisterMessage("second"), 0u);
    EXPECT_EQ(SharedBlock::RegisterMessage("first"), kFirstRegisteredId);  // still known
    SharedBlock::Outcome outcome;
    EXPECT_FALSE(Attach(crowded, 16, outcome));
    EXPECT_EQ(outcome, SharedBlock::CreateFailed);
    // Well short of the 2 s the registry's lock is waited for (a busy
    // machine runs the test slowly).
    EXPECT_LT(Clock::now() - start, 1500ms);

    child.Tell('k');
    ASSERT_TRUE(child.Await('k'));
    start = Clock::now();
    EXPECT_FALSE(Attach(later, 16, outcome));
    EXPECT_EQ(outcome, SharedBlock::CreateFailed);
    EXPECT_LT(Clock::now() - start, 5s);

    child.Tell('x');
    EXPECT_EQ(child.Wait(), 0);
    // A block of a full registry works without a message of its own.
    std::shared_ptr<SharedBlock> block = Attach(later, 16, outcome);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->MessageId(), 0u);
}

// Each user has a registry of its own, and another user's objects under the
// names of the user's registry or block are passed over for the user's
// alternatives, which every process of the user finds alike.
TEST(SharedBlock, AnotherUsersObjectsNeverStandInTheUsersWay) {
    EXPECT_EQ(SharedBlock::UserRegistry(), "/qem_message_registry." + std::to_string(geteuid()));
    EXPECT_EQ(SharedBlock::ObjectName("a/b"), "/a_b.u" + std::to_string(geteuid()));
    if (geteuid() != 0) GTEST_SKIP() << "another user's objects are made as root";

    // Another user's 0600 objects, the first filled with what a registry
    // of theirs would hold.
    const auto foreign = [](const std::string& object) {
        const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << object;
        if (fd < 0) return;
        EXPECT_EQ(ftruncate(fd, 4096), 0);
        EXPECT_EQ(pwrite(fd, "theirs", 6, 0), 6);
        EXPECT_EQ(fchown(fd, 65534, 65534), 0);
        close(fd);
    };
    const auto content = [](const std::string& object) {
        char bytes[6] = {};
        const int fd = shm_open(object.c_str(), O_RDONLY, 0);
        if (fd < 0) return std::string("(none)");
        const ssize_t n = pread(fd, bytes, sizeof bytes, 0);
        close(fd);
        return std::string(bytes, n > 0 ? size_t(n) : 0);
    };
    const std::string registry = "/qem-test-registry-" + std::to_string(getpid());
    const std::string name = UniqueName("foreign");
    const std::string object = SharedBlock::ObjectName(name);
    struct ObjectsCleanup {
        std::vector<std::string> objects;
        ~ObjectsCleanup() {
            for (const std::string& o : objects) shm_unlink(o.c_str());
        }
    } objects{{registry, registry + ".2", object + "_mutex"}};
    const Cleanup cleanup{name};
    foreign(registry);
    foreign(object + "_mutex");
    SharedBlock::UseRegistry(registry);

    const uint32_t id = SharedBlock::RegisterMessage(name + "_msgid");
    EXPECT_NE(id, 0u);
    ForkedChild child([&](const ForkedChild::Channel& parent) {
        SharedBlock::Outcome outcome;
        std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
        if (!block || outcome != SharedBlock::Created || block->MessageId() != id) return 1;
        std::memcpy(block->Data(), "ours", 4);
        parent.Tell('w');
        parent.Await('x');
        return 0;
    });
    ASSERT_TRUE(child.Await('w')) << "child: " << child.Wait();
    SharedBlock::Outcome outcome;
    std::shared_ptr<SharedBlock> block = Attach(name, 16, outcome);
    ASSERT_TRUE(block);
    EXPECT_EQ(outcome, SharedBlock::Connected);
    EXPECT_EQ(block->MessageId(), id);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->Data()), 4), "ours");
    // The block's objects are the alternatives; the other user's are as
    // they were.
    EXPECT_TRUE(ObjectExists(object + ".2"));
    EXPECT_TRUE(ObjectExists(object + ".2_mutex"));
    EXPECT_FALSE(ObjectExists(object));
    EXPECT_EQ(content(object + "_mutex"), "theirs");
    EXPECT_EQ(content(registry), "theirs");
    child.Tell('x');
    EXPECT_EQ(child.Wait(), 0);
    block.reset();
    SharedBlock::UseRegistry(SharedBlock::UserRegistry());
}

// A FIFO that another user makes under the names of the user's registry and
// of a block's mutex (mode 0600 stops no root, 0644 no second user) would
// hold every blocking open for ever: the user's block is made under the
// alternatives at once, and the FIFOs stay as they were.
TEST(SharedBlock, AnotherUsersFifoUnderTheUsersNamesHoldsNothingUp) {
    if (geteuid() != 0) GTEST_SKIP() << "another user's FIFOs are made as root";
    constexpr uid_t kOther = 4242, kSecond = 4243;
    const struct {
        uid_t user;
        mode_t mode;
    } cases[] = {{0, 0600}, {kSecond, 0644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const std::string name = UniqueName("fifo");
        const std::string registry = "/qem-test-registry-" + std::to_string(getpid()) + "-" + std::to_string(c.user);
        // The object name as the user sees it.
        std::string object = SharedBlock::ObjectName(name);
        object = object.substr(0, object.rfind(".u")) + ".u" + std::to_string(c.user);
        std::vector<std::string> fifos = {"/dev/shm" + registry, "/dev/shm" + object + "_mutex"};
        struct FifosCleanup {
            std::vector<std::string> paths;
            std::string registry;
            ~FifosCleanup() {
                for (const std::string& p : paths) unlink(p.c_str());
                shm_unlink((registry + ".2").c_str());
            }
        } cleanup{fifos, registry};
        for (const std::string& fifo : fifos) {
            ASSERT_EQ(mkfifo(fifo.c_str(), c.mode), 0) << fifo;
            ASSERT_EQ(chmod(fifo.c_str(), c.mode), 0);
            ASSERT_EQ(chown(fifo.c_str(), kOther, kOther), 0);
        }
        ForkedChild child([&](const ForkedChild::Channel&) {
            if (c.user != 0 && (setgid(c.user) != 0 || setuid(c.user) != 0)) return 1;
            SharedBlock::UseRegistry(registry);
            SharedBlock::Outcome outcome;
            std::shared_ptr<SharedBlock> block = Attach(name, 64, outcome);
            if (!block || outcome != SharedBlock::Created || block->MessageId() == 0) return 2;
            block.reset();  // the last to leave removes the objects
            return 0;
        });
        // The child's answer within 10 s.
        EXPECT_EQ(child.Wait(), 0);
        for (const std::string& fifo : fifos) {
            struct stat st;
            ASSERT_EQ(lstat(fifo.c_str(), &st), 0) << fifo;
            EXPECT_TRUE(S_ISFIFO(st.st_mode) && st.st_uid == kOther) << fifo;
        }
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
