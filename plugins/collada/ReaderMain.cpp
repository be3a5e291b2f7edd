// QemColladaReader: the process the plug-in reads COLLADA documents in.
// Debian's build of assimp keeps its assertions, which end the process on
// malformed documents, and some such documents make it read through null
// pointers or allocate without end: all of that ends this process and
// nothing else. Each document is read under limits on memory and processor
// time; the plug-in starts a new reader when one ends.
//
//   QemColladaReader [parent pid]
//
// The reader never outlives the program that started it: it ends as soon
// as its input (the program's end of the socket) closes, even in the middle
// of a document; and given the pid of its parent, it is killed as the
// thread that started it ends.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ColladaDocument.h"
#include "ColladaModel.h"
#include "ModelStream.h"
#include "ReaderProtocol.h"

namespace {

// The socket to the plug-in.
constexpr int kChannel = 0;

// Documents from this size on give their memory back when read.
constexpr uint64_t kTrimAfterBytes = uint64_t{16} << 20;

uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t ProcessorSecondsUsed() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Rounded up: a limit set from it never falls short of what is given.
    return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
}

// Sets the soft limit (held to the hard one); answers the soft limit it had.
rlim_t Limit(int resource, rlim_t value) {
    rlimit limit;
    if (getrlimit(resource, &limit) != 0) return RLIM_INFINITY;
    const rlim_t before = limit.rlim_cur;
    if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max) value = limit.rlim_max;
    limit.rlim_cur = value;
    setrlimit(resource, &limit);
    return before;
}

// The reply, with the descriptor `fd` when there is one.
bool SendReply(const ScanReply& reply, int fd) {
    iovec part{const_cast<ScanReply*>(&reply), sizeof reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    while ((n = sendmsg(kChannel, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof reply);
}

// The model's bytes as the reader hands them over: written into one memory
// file, kept with its room (as the buffer is) from one document to the
// next, so that later documents write into memory already there.
class ModelOutput {
public:
    std::string bytes;

    // The memory file holding the bytes; -1 when it cannot be written.
    int Write() {
        if (m_fd < 0) m_fd = memfd_create("qem-collada-model", MFD_CLOEXEC);
        if (m_fd < 0) return -1;
        // A file left much larger by a large model is cut down.
        if (m_size > kTrimAfterBytes && m_size / 2 > bytes.size()) {
            if (ftruncate(m_fd, static_cast<off_t>(bytes.size())) != 0) return -1;
            m_size = bytes.size();
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            done += static_cast<size_t>(n);
        }
        m_size = std::max<uint64_t>(m_size, bytes.size());
        return m_fd;
    }

    // Lets the room of a large model go.
    void Trim() {
        if (bytes.capacity() < kTrimAfterBytes) return;
        std::string().swap(bytes);
    }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};

// The next document's descriptor; -1 when the plug-in has gone (its end of
// the socket closed) or broke the protocol.
int ReceiveDocument() {
    char tag = 0;
    iovec part{&tag, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(kChannel, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    int fd = -1;
    for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    if (n != 1 || tag != kReaderRequest || (message.msg_flags & MSG_CTRUNC)) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// Reads the document (of `size` bytes) and answers; false when the
// plug-in can no longer be answered.
bool Serve(int fd, uint64_t& size, ModelOutput& output) {
    ColladaDocument document;
    ScanReply reply;
    struct stat info;
    size = fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    // The limits hold from the scan on: the XML tree of a large document is
    // large as well.
    const rlim_t memory = Limit(RLIMIT_AS, AddressSpaceInUse() + ReaderMemory(std::min(size, kMaxColladaDocumentBytes)));
    const rlim_t seconds = Limit(RLIMIT_CPU, ProcessorSecondsUsed() + ReaderSeconds(size));
    int model = -1;
    if (ReadColladaDocument(fd, document)) {
        reply.status = kReplyCollada;
        reply.upAxis = document.upAxis;
        // The size of the document as read: the limit of its model.
        const uint64_t largest = daeLargestModelSize(document.bytes.size());
        // The nodes alone may pass it: assimp is not let make them.
        if (document.readable && DAE_NODE_SIZE * document.expandedNodes > largest) {
            reply.status = kReplyTooLarge;
        } else if (document.readable) {
            const std::unique_ptr<ColladaModel> read = ImportColladaModel(document);
            if (read->Size() <= largest) WriteModel(*read, output.bytes);
            // Nor does the plug-in take bytes past the document's budget.
            if (read->Size() > largest || output.bytes.size() > ReplyBudget(size)) {
                reply.status = kReplyTooLarge;
            } else {
                model = output.Write();
                // A model that cannot be handed over is a read that failed.
                if (model < 0) return false;
                reply.readable = 1;
                reply.modelBytes = output.bytes.size();
            }
        }
    }
    if (!SendReply(reply, model)) return false;
    Limit(RLIMIT_AS, memory);
    Limit(RLIMIT_CPU, seconds);
    return true;
}

// Ends the reader when the plug-in's end of the socket closes: the program
// ended (its descriptors closed with it) or let the reader go.
void EndWithTheInput() {
    std::thread([] {
        pollfd channel{kChannel, 0, 0};
        for (;;) {
            // Only the hang-up is asked for: the documents are the main
            // thread's to read.
            const int ready = poll(&channel, 1, -1);
            if (ready > 0 && (channel.revents & (POLLHUP | POLLERR | POLLNVAL))) _exit(0);
            if (ready < 0 && errno != EINTR) _exit(0);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // Killed with the thread of the parent that started it; a parent that
    // ended before this was asked for is not waited for.
    if (argc > 1) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) _exit(0);
    }
    EndWithTheInput();
    // No core files of documents that break assimp; a signal meant for the
    // engine's terminal is the engine's to act on.
    Limit(RLIMIT_CORE, 0);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Blocks of any size come from the heap and stay there between
    // documents: fresh memory costs a page fault a page, which would take
    // longer than reading a small document.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kTrimAfterBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimAfterBytes));
    ModelOutput output;
    for (;;) {
        const int fd = ReceiveDocument();
        if (fd < 0) break;
        bool served = false;
        uint64_t size = 0;
        try {
            served = Serve(fd, size, output);
        } catch (...) {
            // Out of memory under the limit, or any other failure: the
            // reader ends, as it would on a crash.
        }
        close(fd);
        if (!served) break;
        // What a large document took goes back to the system before the
        // next one; small ones leave the heap to the next.
        if (size >= kTrimAfterBytes) {
            output.Trim();
            malloc_trim(0);
        }
    }
    // Nothing is run on the way out: the reader holds nothing to flush.
    _exit(0);
}
