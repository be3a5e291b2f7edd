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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ColladaDocument.h"
#include "ColladaModel.h"
#include "HelperFiles.h"
#include "HelperMain.h"
#include "ModelStream.h"
#include "ReaderProtocol.h"

namespace {

// Documents from this size on give their memory back when read.
constexpr uint64_t kTrimAfterBytes = uint64_t{16} << 20;

// The model's bytes as the reader hands them over: written into one memory
// file, kept with its room (as the buffer is) from one document to the
// next, so that later documents write into memory already there.
class ModelOutput {
public:
    std::string bytes;

    // The memory file holding the bytes; -1 when it cannot be written.
    int Write() { return m_file.Write(bytes.data(), bytes.size()); }

    // Lets the room of a large model go.
    void Trim() {
        if (bytes.capacity() < kTrimAfterBytes) return;
        std::string().swap(bytes);
    }

private:
    KeptMemoryFile m_file{"qem-collada-model", kTrimAfterBytes};
};

// The next document's descriptor; -1 when the plug-in has gone (its end of
// the socket closed) or broke the protocol.
int ReceiveDocument() {
    char tag = 0;
    int fd = -1;
    if (ReceiveHelperRequest(&tag, 1, fd) == 1 && tag == kReaderRequest && fd >= 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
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
    const HelperLimits limits(ReaderMemory(std::min(size, kMaxColladaDocumentBytes)), ReaderSeconds(size));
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
    return SendHelperReply(&reply, sizeof reply, model);
}

}  // namespace

int main(int argc, char** argv) {
    StartHelper(argc, argv);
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
