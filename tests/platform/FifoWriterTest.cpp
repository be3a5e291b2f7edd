// Writing to a FIFO in a folder others share: the writer never waits for a
// reader that does not read, and writes only into the user's own FIFO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/FifoWriter.h"
#include "support/ScratchFolder.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

// The bytes waiting in the FIFO that `reader` holds (non-blocking).
std::string Waiting(int reader) {
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    return got;
}

}  // namespace

// A reader holds the FIFO open and never reads: a text far larger than the
// pipe holds, and texts after it, come back at once (dropped), on a thread
// that would otherwise wait for ever.
TEST(FifoWriter, AReaderThatNeverReadsDoesNotHoldUpTheWriter) {
    ScratchFolder scratch;
    const std::string fifo = scratch.Path() + "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string text(size_t{4} << 20, 'x');
    auto written = std::async(std::launch::async, [&] {
        const bool first = WriteToFifo(fifo, text.data(), text.size());
        const bool second = WriteToFifo(fifo, "more", 4);
        return !first && !second;
    });
    // Generous: only a writer that waits for the reader takes this long.
    const bool returned = written.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    close(reader);  // lets a writer that waits go, so that the test ends
    EXPECT_TRUE(returned) << "the writer waited for a reader that never reads";
    EXPECT_TRUE(written.get()) << "a text that did not fit is reported as not written";
}

// Only the user's own FIFO is written to: not one behind a link (even the
// user's own), not another user's, not a regular file of that name.
TEST(FifoWriter, WritesOnlyToTheUsersOwnFifo) {
    ScratchFolder scratch;
    const std::string target = scratch.Path() + "target";
    ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
    const int reader = open(target.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The user's own FIFO gets the bytes.
    EXPECT_TRUE(WriteToFifo(target, "own", 3));
    EXPECT_EQ(Waiting(reader), "own");

    const std::string link = scratch.Path() + "link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(WriteToFifo(link, "via link", 8));
    EXPECT_EQ(Waiting(reader), "");

    const std::string file = scratch.Path() + "file";
    ASSERT_EQ(close(open(file.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    EXPECT_FALSE(WriteToFifo(file, "file", 4));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    if (geteuid() == 0) {
        // Another user's FIFO, open to all, with a reader.
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(WriteToFifo(target, "foreign", 7));
        EXPECT_EQ(Waiting(reader), "");
    }
    close(reader);
}

}  // namespace QEM_UNITY_ID
}  // namespace
